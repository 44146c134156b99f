// Writes the demonstration tape: a leader tone, a short message as framed
// data, a trailing carrier and a gap.
#include <cstdio>
#include <cstring>

#include "tape/UefFile.h"

namespace {

bool writeCount(UefFile& tape, uint16_t id, uint16_t count)
{
    const uint8_t data[2] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
    return tape.writeChunk(id, sizeof data, data);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-demo-tape OUTPUT.uef\n");
        return 1;
    }
    const char message[] = "tonecast demonstration tape\r";
    UefFile tape;
    const bool failed = tape.open(argv[1], "w", 9, 0)
        || writeCount(tape, 0x0110, 1500)
        || tape.writeChunk(0x0100, std::strlen(message), message)
        || writeCount(tape, 0x0110, 300)
        || writeCount(tape, 0x0112, 600)
        || tape.close();
    if (failed) {
        std::fprintf(stderr, "make-demo-tape: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
