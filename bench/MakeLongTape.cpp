// Writes a long tape for the file-mode benchmarks: blocks of a short carrier
// and 256 bytes of framed data, with a gap and a longer leader every eighth
// block, about 13 minutes and 34.4 million samples at the default rate.  The
// data bytes vary so that the gzip stream stays about as large as a real
// tape's.
#include <cstdint>
#include <cstdio>

#include "tape/UefFile.h"

namespace {

constexpr int blockCount = 280;
constexpr int blocksPerFile = 8;
constexpr uint16_t leader = 600;
constexpr uint16_t gap = 600;
constexpr uint16_t interBlockCarrier = 600;
constexpr uint32_t blockBytes = 256;

bool writeBlocks(UefFile& tape)
{
    uint32_t state = 1;
    uint8_t block[blockBytes];
    for (int i = 0; i < blockCount; ++i) {
        if (i % blocksPerFile == 0 && (tape.writeValueChunk(0x0112, gap) || tape.writeValueChunk(0x0110, leader)))
            return true;
        for (uint8_t& byte : block) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(state >> 16);
        }
        if (tape.writeChunk(0x0100, blockBytes, block) || tape.writeValueChunk(0x0110, interBlockCarrier))
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-long-tape OUTPUT.uef\n");
        return 1;
    }
    UefFile tape;
    if (tape.open(argv[1], "w", 9, 0) || writeBlocks(tape) || tape.close()) {
        std::fprintf(stderr, "make-long-tape: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
