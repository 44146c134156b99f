#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TapeFixture.h"
#include "core/TapeImage.h"
#include "core/TapeTimeline.h"
#include "core/TapeBlocks.h"

namespace {

const int bufferLength = 22050;
// One bit period in phase units, and the phase step per sample at 1200 bit
// periods per second (1200 × 53).
const int64_t bitPeriod = 0x240000;
const int64_t defaultStep = 63600;
const int64_t unlimited = int64_t{1} << 40;

// Nothing is played of a chunk that is not a tape chunk, so a fixture that
// starts with one means the same to every reader.
const Chunk origin = {0x0000, {'t', 0}};

// The sample at which fetch number `fetch` (0 for the very first) happens
// at a constant step: the first sample at which the phase, starting one bit
// period in, has covered `fetch` bit periods.
int64_t fetchSample(int64_t fetch, int64_t step)
{
    return (fetch * bitPeriod + step - 1) / step;
}

Chunk blockChunk(const std::string& name, uint16_t number, const std::vector<uint8_t>& data)
{
    BlockHeader header;
    header.name = name;
    header.number = number;
    header.length = static_cast<uint16_t>(data.size());
    Chunk chunk{0x0100, {}};
    EXPECT_TRUE(encodeBlock(header, data.data(), chunk.data));
    return chunk;
}

Chunk frequencyChunk(uint16_t frequency)
{
    return countChunk(0x0113, frequency);
}

// Plays the tape into sound.raw and returns its size.
int64_t samplesWritten(const std::string& directory, const std::string& tape)
{
    const std::string command = "cd " + shellQuoted(directory) + " && " + shellQuoted(TONECAST_PROGRAM) + " "
        + shellQuoted(tape) + " file </dev/null >/dev/null 2>&1";
    EXPECT_EQ(runShell(command).exitCode, 0) << tape;
    struct stat status;
    if (stat((directory + "/sound.raw").c_str(), &status) != 0)
        return -1;
    return status.st_size;
}

}  // namespace

TEST(TapeTimeline, TotalIsTheNumberOfSamplesThePlayerWrites)
{
    const std::vector<uint8_t> tenBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // A 0x0100 chunk that claims 100 bytes but is cut off after two.
    std::vector<uint8_t> cutOff = uefBytes(9, 0, {origin, countChunk(0x0110, 20), {0x0100, std::vector<uint8_t>(100, 0x55)}});
    cutOff.resize(cutOff.size() - 98);
    const struct {
        const char* what;
        uint8_t minor;
        std::vector<Chunk> chunks;
        // From the fetch arithmetic above, or -1 where only the player's own
        // output is compared.
        int64_t expected;
    } cases[] = {
        {"carrier, block, gap", 9, {origin, countChunk(0x0110, 100), blockChunk("GAME", 0, tenBytes), countChunk(0x0112, 50)}, -1},
        {"base frequency changes, raw bits, dummy byte", 9,
         {origin, frequencyChunk(2400), countChunk(0x0110, 300), {0x0102, {3, 0xA0, 0xFF}}, frequencyChunk(600),
          twoCountChunk(0x0111, 5, 7), twoCountChunk(0x0111, 3, 0), countChunk(0x0112, 10)}, -1},
        {"version 0.08 counts in milliseconds", 8,
         {origin, countChunk(0x0110, 1000), blockChunk("OLD", 1, tenBytes), countChunk(0x0112, 500)}, -1},
        {"several bit periods within one sample", 9,
         {origin, frequencyChunk(50000), countChunk(0x0110, 65535), countChunk(0x0110, 65535), frequencyChunk(1200),
          countChunk(0x0110, 10)}, -1},
        {"long tape", 9, {origin, countChunk(0x0110, 65535), countChunk(0x0112, 65535), countChunk(0x0110, 65535)}, -1},
        // At 1000 bit periods per second (step 53,000) the end-of-tape fetch
        // after a carrier of N + 1 bit periods happens at fetchSample(N + 1):
        // 1486 → 66,150, the first sample of the fourth buffer, and 2972 →
        // 132,299, the last sample of the sixth.
        {"tape ends on the first sample of a buffer", 9, {origin, frequencyChunk(1000), countChunk(0x0110, 1485)}, 4 * bufferLength},
        {"tape ends on the last sample of a buffer", 9, {origin, frequencyChunk(1000), countChunk(0x0110, 2971)}, 6 * bufferLength},
        {"no tape chunk at all", 9, {origin}, 0},
        {"version 0.10: encodings, packets, single cycles, gaps", 10,
         {origin, countChunk(0x0110, 301), {0x0113, {0x00, 0x80, 0x9A, 0x44}}, countChunk(0x0117, 300),
          blockChunk("SLOW", 0, tenBytes), {0x0104, {7, 'E', 0xFF, 1, 2, 3}}, {0x0114, {9, 0, 0, 'P', 'P', 0x5A, 0x80}},
          countChunk(0x0115, 0), twoCountChunk(0x0111, 7, 3), countChunk(0x0112, 99), {0x0116, {0, 0, 0x80, 0x3F}}},
         -1},
        // A gap of one second from the first sample: the end of the tape is
        // fetched at sample 44,100, in the third buffer.
        {"version 0.10 gap of exactly two buffers", 10, {origin, {0x0116, {0, 0, 0x80, 0x3F}}}, 3 * bufferLength},
    };
    EXPECT_EQ(fetchSample(1486, 53000), 3 * bufferLength);
    EXPECT_EQ(fetchSample(2972, 53000), 6 * bufferLength - 1);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string directory = makeTempDirectory();
        const std::string tape = directory + "/tape.uef";
        writeCompressedUef(tape, c.minor, 0, c.chunks);
        const TapeTimeline timeline = surveyTapeFile(tape.c_str(), bufferLength, unlimited);
        ASSERT_TRUE(timeline.lengthKnown);
        EXPECT_EQ(timeline.totalSamples, samplesWritten(directory, tape));
        if (c.expected >= 0) {
            EXPECT_EQ(timeline.totalSamples, c.expected);
        }
    }

    SCOPED_TRACE("plain file, framed data cut off by its end");
    const std::string directory = makeTempDirectory();
    const std::string tape = directory + "/cut.uef";
    writeBytes(tape, cutOff);
    const TapeTimeline timeline = surveyTapeFile(tape.c_str(), bufferLength, unlimited);
    ASSERT_TRUE(timeline.lengthKnown);
    EXPECT_EQ(timeline.totalSamples, samplesWritten(directory, tape));
}

TEST(TapeTimeline, FindsEachBlockHeaderWhereItsFirstBitIsFetched)
{
    const Chunk first = blockChunk("FIRST", 0, {'a', 'b', 'c'});
    const Chunk second = blockChunk("SECOND", 7, {});
    Chunk damaged = blockChunk("BROKEN", 1, {'x'});
    damaged.data[3] ^= 0x20;
    const Chunk notABlock = {0x0100, {'h', 'e', 'l', 'l', 'o'}};
    const std::string tape = makeTempDirectory() + "/blocks.uef";
    writeCompressedUef(tape, 9, 0,
                       {origin, countChunk(0x0110, 99), first, countChunk(0x0110, 49), notABlock, damaged, second,
                        countChunk(0x0112, 10)});

    const TapeTimeline timeline = surveyTapeFile(tape.c_str(), bufferLength, unlimited);
    ASSERT_EQ(timeline.blocks.size(), 2u);
    // 100 bit periods of carrier, ten for every framed byte, 50 of carrier.
    const int64_t firstFetch = 100;
    const int64_t secondFetch = firstFetch + 10 * static_cast<int64_t>(first.data.size()) + 50
        + 10 * static_cast<int64_t>(notABlock.data.size() + damaged.data.size());
    EXPECT_EQ(timeline.blocks[0].name, "FIRST");
    EXPECT_EQ(timeline.blocks[0].number, 0);
    EXPECT_EQ(timeline.blocks[0].sample, fetchSample(firstFetch, defaultStep));
    EXPECT_EQ(timeline.blocks[1].name, "SECOND");
    EXPECT_EQ(timeline.blocks[1].number, 7);
    EXPECT_EQ(timeline.blocks[1].sample, fetchSample(secondFetch, defaultStep));
}

TEST(TapeTimeline, HearsEachBitOfASlowBlockOnce)
{
    const Chunk first = blockChunk("FIRST", 0, {'a', 'b', 'c'});
    const Chunk second = blockChunk("SECOND", 1, {'d'});
    const std::string tape = makeTempDirectory() + "/slow.uef";
    writeCompressedUef(tape, 10, 0,
                       {origin, countChunk(0x0110, 200), countChunk(0x0117, 300), first, countChunk(0x0110, 50),
                        second});

    const TapeTimeline timeline = surveyTapeFile(tape.c_str(), bufferLength, unlimited);
    ASSERT_EQ(timeline.blocks.size(), 2u);
    // 200 cycles of carrier are 100 bit periods; at 300 baud every framed
    // byte is 40; 50 more cycles are 25.  At exactly 1200 bit periods per
    // second the step is 2,359,296 × 1200 / 44,100, rounded: 64,199.
    const int64_t step = 64199;
    const int64_t firstFetch = 100;
    const int64_t secondFetch = firstFetch + 40 * static_cast<int64_t>(first.data.size()) + 25;
    EXPECT_EQ(timeline.blocks[0].name, "FIRST");
    EXPECT_EQ(timeline.blocks[0].sample, fetchSample(firstFetch, step));
    EXPECT_EQ(timeline.blocks[1].name, "SECOND");
    EXPECT_EQ(timeline.blocks[1].sample, fetchSample(secondFetch, step));
}

TEST(TapeTimeline, LeavesTheLengthUnknownWhenItCannotOrMayNotLookToTheEnd)
{
    const std::string directory = makeTempDirectory();
    const std::string tape = directory + "/tape.uef";
    writeCompressedUef(tape, 9, 0, {origin, countChunk(0x0110, 1000)});
    EXPECT_FALSE(surveyTapeFile(tape.c_str(), bufferLength, 500).lengthKnown);
    EXPECT_TRUE(surveyTapeFile(tape.c_str(), bufferLength, 2000).lengthKnown);

    EXPECT_FALSE(surveyTapeFile((directory + "/missing.uef").c_str(), bufferLength, unlimited).lengthKnown);
}
