// Writes a long tape for the file-mode benchmarks: blocks of a short carrier
// and 256 bytes of framed data, with a gap and a longer leader every eighth
// block, about 13 minutes and 34.4 million samples at the default rate.  The
// data bytes vary so that the gzip stream stays about as large as a real
// tape's.
//
// With --version 10 the tape is a version 0.10 file laid out as transfers
// from real cassettes are: the base frequency set again before every block,
// as the speed drifts, a cycle chunk before each leader and each gap, and
// every fourth block as packets with parity.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/uef/UefFile.h"

namespace {

constexpr int blockCount = 280;
constexpr int blocksPerFile = 8;
constexpr int blocksPerPacketBlock = 4;
constexpr uint16_t leader = 600;
constexpr uint16_t gap = 600;
constexpr uint16_t interBlockCarrier = 600;
constexpr uint32_t blockBytes = 256;

void fillBlock(uint32_t& state, uint8_t* block)
{
    for (uint32_t i = 0; i < blockBytes; ++i) {
        state = state * 1103515245u + 12345u;
        block[i] = static_cast<uint8_t>(state >> 16);
    }
}

bool writeBlocks(UefFile& tape)
{
    uint32_t state = 1;
    uint8_t block[blockBytes];
    for (int i = 0; i < blockCount; ++i) {
        if (i % blocksPerFile == 0 && (tape.writeValueChunk(0x0112, gap) || tape.writeValueChunk(0x0110, leader)))
            return true;
        fillBlock(state, block);
        if (tape.writeChunk(0x0100, blockBytes, block) || tape.writeValueChunk(0x0110, interBlockCarrier))
            return true;
    }
    return false;
}

bool writeFloat(UefFile& tape, uint16_t id, float value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    return tape.writeChunk(id, sizeof bytes, bytes);
}

bool writeBlocks010(UefFile& tape)
{
    // The pulse before a gap, and the cycles a leader starts with.
    const uint8_t tail[] = {1, 0, 0, 'W', 'P', 0x00};
    const uint8_t leaderStart[] = {22, 0, 0, 'W', 'W', 0x98, 0x98, 0x24};
    const uint8_t dummyLeader[] = {static_cast<uint8_t>(leader), leader >> 8, 0x58, 0x02};
    // Eight data bits, odd parity, one stop bit, ahead of the data.
    uint8_t packets[3 + blockBytes] = {8, 'O', 1};
    uint32_t state = 1;
    uint8_t block[blockBytes];
    for (int i = 0; i < blockCount; ++i) {
        // Drifts by a few hertz around a cassette running 2.5% fast.
        const auto frequency = static_cast<float>(1230 + 6 * std::sin(i * 0.3));
        if (i % blocksPerFile == 0
            && (tape.writeChunk(0x0114, sizeof tail, tail) || writeFloat(tape, 0x0116, gap / 2400.0f)
                || tape.writeChunk(0x0114, sizeof leaderStart, leaderStart)
                || tape.writeChunk(0x0111, sizeof dummyLeader, dummyLeader)))
            return true;
        fillBlock(state, block);
        bool failed = writeFloat(tape, 0x0113, frequency);
        if (i % blocksPerPacketBlock == blocksPerPacketBlock - 1) {
            std::memcpy(packets + 3, block, blockBytes);
            failed = failed || tape.writeChunk(0x0104, sizeof packets, packets);
        } else {
            failed = failed || tape.writeChunk(0x0100, blockBytes, block);
        }
        if (failed || tape.writeValueChunk(0x0110, interBlockCarrier))
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool version010 = argc == 4 && std::strcmp(argv[1], "--version") == 0 && std::strcmp(argv[2], "10") == 0;
    if (argc != 2 && !version010) {
        std::fprintf(stderr, "usage: make-long-tape [--version 10] OUTPUT.uef\n");
        return 1;
    }
    const char* path = argv[argc - 1];
    UefFile tape;
    const bool failed = version010 ? tape.open(path, "w", 10, 0) || writeBlocks010(tape)
                                   : tape.open(path, "w", 9, 0) || writeBlocks(tape);
    if (tape.close() || failed) {
        std::fprintf(stderr, "make-long-tape: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
