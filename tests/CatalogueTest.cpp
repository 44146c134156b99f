// tonecast --list: what a tape holds, file by file, and what is wrong with it
// where it lies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TapeFixture.h"
#include "core/TapeBlocks.h"

namespace {

const std::string program = TONECAST_PROGRAM;

std::string listing(const std::string& tape, int* exitCode = nullptr)
{
    const ProgramRun run = runShell(shellQuoted(program) + " --list " + shellQuoted(tape) + " 2>&1");
    if (exitCode != nullptr)
        *exitCode = run.exitCode;
    return run.output;
}

Chunk blockChunk(const std::string& name, uint16_t number, uint8_t flag, uint16_t length, bool damaged = false)
{
    BlockHeader header;
    header.name = name;
    header.loadAddress = 0x1900;
    header.execAddress = 0x8023;
    header.number = number;
    header.length = length;
    header.flag = flag;
    const std::vector<uint8_t> data(length, static_cast<uint8_t>(number + 1));
    Chunk chunk{0x0100, {}};
    EXPECT_TRUE(encodeBlock(header, data.data(), chunk.data));
    if (damaged)
        chunk.data[40] ^= 0x01;
    return chunk;
}

// Version 0.10 timing, exact: carrier counts are cycles at 2400 Hz, framed
// bytes ten bit periods at 1200 a second.
double secondsOf(const Chunk& chunk)
{
    if (chunk.id == 0x0110)
        return (chunk.data[0] | chunk.data[1] << 8) / 2400.0;
    if (chunk.id == 0x0100)
        return chunk.data.size() * 10 / 1200.0;
    return 0;
}

std::string playTime(double seconds)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
    return text;
}

}  // namespace

TEST(Catalogue, ListsEachFileAndWhatIsWrongWhereItLies)
{
    // GAME: blocks 0 to 3 of 256 bytes, block 1 damaged, block 2 lost; then
    // 30 s of a loader's own format (0x0104); then LOCKED, one short block
    // with the lock flag.
    const Chunk carrier = countChunk(0x0110, 4800);
    std::vector<uint8_t> ownFormat = {8, 'N', 1};
    ownFormat.resize(3 + 3600, 0x55);
    const std::vector<Chunk> chunks = {
        carrier, blockChunk("GAME", 0, 0, 256),
        carrier, blockChunk("GAME", 1, 0, 256, true),
        carrier, blockChunk("GAME", 3, lastBlockFlag, 256),
        carrier, {0x0104, ownFormat},
        carrier, blockChunk("LOCKED", 0, lastBlockFlag | 0x01, 16),
        carrier,
    };
    // Where each chunk starts.
    std::vector<double> starts;
    double time = 0;
    for (const Chunk& chunk : chunks) {
        starts.push_back(time);
        time += chunk.id == 0x0104 ? 3600 * 10 / 1200.0 : secondsOf(chunk);
    }
    const std::string path = makeTempDirectory() + "/tape.uef";
    writePlainUef(path, 10, 0, chunks);

    int exitCode = -1;
    const std::string text = listing(path, &exitCode);
    EXPECT_EQ(exitCode, 0);
    // Three blocks of 256 bytes, one of 16; a file starts at the carrier
    // before its first block; problems stand where their block is heard.
    const std::string expected =
        "File        Load      Exec      Length  Blocks   Start  Locked\n"
        "GAME        00001900  00008023  000300       3    " + playTime(starts[0]) + "  -\n"
        "  ! " + playTime(starts[3]) + "  block 01 of GAME: its data is damaged (CRC wrong, or cut short)\n"
        "  ! " + playTime(starts[4]) + "  block 02 of GAME is missing\n"
        "  ! " + playTime(starts[7]) + "  to " + playTime(starts[8]) + ": 30.0 s of data in no block: a protected loader's own format, or damage\n"
        "LOCKED      00001900  00008023  000010       1    " + playTime(starts[8]) + "  locked\n"
        // The end is found where the last carrier ends; that half-second
        // buffer is played whole.
        "Tape  " + playTime((std::floor(time * 2) + 1) / 2) + "  4 blocks\n";
    EXPECT_EQ(text, expected);
}

TEST(Catalogue, RecordingsAndArchivesAreListedAndRefusalsSaySo)
{
    const std::string directory = makeTempDirectory();
    // A recording with no blocks: only the tape's length, 2 s of carrier at
    // 44,100 Hz, in whole buffers of half a second.
    CswTape csw;
    csw.pulses.assign(2 * 4800, 9);
    writeBytes(directory + "/carrier.csw", cswBytes(csw));
    EXPECT_EQ(listing(directory + "/carrier.csw"),
              "File        Load      Exec      Length  Blocks   Start  Locked\n"
              "Tape  0:02  0 blocks\n");

    int exitCode = -1;
    EXPECT_EQ(listing(directory + "/missing.uef", &exitCode),
              "ERROR : cannot open UEF\ntonecast: " + directory + "/missing.uef: No such file or directory\n");
    EXPECT_EQ(exitCode, 2);
    const ProgramRun usage = runShell(shellQuoted(program) + " -l");
    EXPECT_EQ(usage.exitCode, 1);
}
