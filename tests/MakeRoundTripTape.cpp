// Writes a version 0.10 tape that walks through the chunks a real transfer
// holds, with files in the filing-system block format at base frequencies
// off 1200, in both encodings, in both phases, between gaps and odd chunks.
// Every block must come back from an outside decoder of tonecast's audio.
//
//   make-roundtrip-tape OUTPUT.uef
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/TapeBlocks.h"
#include "core/uef/UefFile.h"

namespace {

class TapeWriter {
public:
    explicit TapeWriter(UefFile& tape) : tape(tape) {}

    // Failures stick, so a tape is written whole and checked once.
    bool failed() const { return failure; }

    void chunk(uint16_t id, const std::vector<uint8_t>& data)
    {
        failure = failure || tape.writeChunk(id, static_cast<uint32_t>(data.size()), data.data());
    }

    void value(uint16_t id, uint16_t count) { failure = failure || tape.writeValueChunk(id, count); }

    void floatValue(uint16_t id, float number)
    {
        static_assert(sizeof number == 4, "0.10 files store single-precision floats");
        uint32_t bits;
        std::memcpy(&bits, &number, sizeof bits);
        chunk(id, {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
                   static_cast<uint8_t>(bits >> 24)});
    }

    // A file's blocks, each after a carrier as the filing system leaves
    // between blocks.  With `splitFirst`, the first block spans two chunks.
    void file(const std::string& name, size_t size, uint16_t carrier, bool splitFirst = false)
    {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i * 37 + name.size() * 11 + (i >> 8));
        std::vector<std::vector<uint8_t>> blocks;
        if (!encodeFile(name, 0x1900, 0x8023, data.data(), size, blocks)) {
            failure = true;
            return;
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            value(0x0110, carrier);
            const std::vector<uint8_t>& block = blocks[i];
            if (splitFirst && i == 0) {
                const auto half = static_cast<std::ptrdiff_t>(block.size() / 2);
                chunk(0x0100, {block.begin(), block.begin() + half});
                chunk(0x0100, {block.begin() + half, block.end()});
            } else {
                chunk(0x0100, block);
            }
        }
    }

private:
    UefFile& tape;
    bool failure = false;
};

void writeTape(TapeWriter& out)
{
    const std::string origin = "tonecast round-trip tape";
    out.chunk(0x0000, std::vector<uint8_t>(origin.begin(), origin.end() + 1));
    out.floatValue(0x0116, 0.5f);

    // At the base frequency a file opens with, a long leader of odd length.
    out.value(0x0110, 4801);
    out.file("FIRST", 700, 600, true);
    out.value(0x0110, 1200);

    // A fast cassette, recorded upside down, behind a dummy byte.
    out.value(0x0115, 0);
    out.floatValue(0x0113, 1236.1f);
    out.chunk(0x0111, {0xDC, 0x05, 0x2C, 0x01});
    out.file("Second", 1000, 601);
    out.value(0x0115, 180);
    out.value(0x0110, 600);

    // A slow one, after a gap counted in cycles, with a cycle chunk as a
    // protection loader writes it: 'P' first and last, so half cycles.
    out.value(0x0112, 2400);
    out.floatValue(0x0113, 1190.0f);
    out.value(0x0110, 2000);
    out.chunk(0x0114, {20, 0, 0, 'P', 'P', 0xF0, 0x0F, 0xA5});
    out.file("THIRD", 300, 1800);

    // The slow encoding, four times as long a bit.
    out.floatValue(0x0113, 1200.0f);
    out.chunk(0x0117, {0x2C, 0x01});
    out.value(0x0110, 1200);
    out.file("Slow", 400, 1200);
    out.value(0x0110, 1200);
    out.chunk(0x0117, {0xB0, 0x04});

    // Packets of 7 data bits, even parity and a stop bit with an extra
    // cycle, then a file of no data at all: one empty block.
    out.floatValue(0x0116, 0.25f);
    out.value(0x0110, 1500);
    out.chunk(0x0104, {7, 'E', 0xFF, 'P', 'A', 'C', 'K', 'E', 'T', 'S'});
    out.file("EMPTY", 0, 1500);
    out.value(0x0110, 1000);
    out.file("LAST", 513, 900);
    out.value(0x0110, 600);
    out.floatValue(0x0116, 0.5f);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-roundtrip-tape OUTPUT.uef\n");
        return 1;
    }
    UefFile tape;
    bool failed = tape.open(argv[1], "w", 10, 0);
    if (!failed) {
        TapeWriter writer(tape);
        writeTape(writer);
        failed = writer.failed();
    }
    if (tape.close() || failed) {
        std::fprintf(stderr, "make-roundtrip-tape: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
