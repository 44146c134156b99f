#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TapeFixture.h"
#include "core/ToneGenerator.h"
#include "core/uef/TapeBitSource.h"
#include "core/uef/UefFile.h"

namespace {

const std::vector<int> expectedZeroTable = {
    0, -20, -41, -60, -77, -91, -103, -112, -118, -119, -118, -112, -103, -91, -77, -59, -41, -20,
    0, 20, 41, 60, 77, 91, 103, 112, 118, 119, 118, 112, 103, 91, 77, 59, 41, 20};
const std::vector<int> expectedOneTable = {
    0, -30, -57, -77, -88, -88, -77, -57, -30, 0, 30, 57, 77, 88, 88, 77, 57, 30,
    0, -30, -57, -77, -88, -88, -77, -57, -30, 0, 30, 57, 77, 88, 88, 77, 57, 30};

const int32_t fullPeriod = 0x240000;

TEST(ToneGenerator, TablesHoldTheTruncatedSineValues)
{
    ToneGenerator generator;
    buildToneTables(generator);
    EXPECT_EQ(std::vector<int>(generator.zeroTable, generator.zeroTable + 36), expectedZeroTable);
    EXPECT_EQ(std::vector<int>(generator.oneTable, generator.oneTable + 36), expectedOneTable);
    EXPECT_EQ(generator.phase, fullPeriod);
}

// An opened tape, its bit source and a generator, ready to fill buffers.
struct Rig {
    UefFile file;
    TapeBitSource source;
    ToneGenerator generator;

    Rig(const std::vector<Chunk>& chunks)
    {
        const std::string path = makeTempDirectory() + "/tape.uef";
        writeCompressedUef(path, 9, 0, chunks);
        EXPECT_FALSE(file.open(path.c_str(), "r", 9, 0));
        source.tape = &file;
        source.prime();
        buildToneTables(generator);
    }

    std::vector<uint8_t> fill(size_t length)
    {
        std::vector<uint8_t> samples(length);
        fillBuffer(generator, source, samples.data(), length);
        return samples;
    }
};

// At a fixed step the phase at sample k, after any fetch, is
// (k x step) mod one bit period, and bit period n starts at the first sample
// where k x step reaches n bit periods.
int expectedOneToneSample(int64_t k, int64_t step)
{
    return expectedOneTable[static_cast<size_t>(((k * step) % fullPeriod) >> 16)] + 127;
}

TEST(ToneGenerator, FirstBitPeriodsAtTheDefaultBaseFrequency)
{
    Rig rig({countChunk(0x0110, 1000)});
    const std::vector<uint8_t> samples = rig.fill(300);

    const int firstPeriodIndices[38] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                        18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 32, 33, 34, 35};
    for (int k = 0; k < 38; ++k)
        EXPECT_EQ(samples[k], expectedOneTable[firstPeriodIndices[k]] + 127) << "sample " << k;

    const int64_t step = 1200 * 53;
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(samples[k], expectedOneToneSample(k, step)) << "sample " << k;

    // Periods start at samples 0, 38, 75, 112, 149, 186: 38 then 37 each.
    const int starts[] = {0, 38, 75, 112, 149, 186};
    for (int n = 0; n < 6; ++n) {
        EXPECT_GE(starts[n] * step, n * fullPeriod);
        EXPECT_LT((starts[n] - 1) * step, n * fullPeriod);
    }
    EXPECT_EQ(38 * step - fullPeriod, 57504);
    EXPECT_EQ(rig.source.tonePeriodsAfterNext, 1000 - 9) << "periods 0..8 fetched in 300 samples";
}

TEST(ToneGenerator, ZeroAndOneBitsSelectTheirTables)
{
    // Raw bits 1, 0 (16 - 8 - 6 of them): the second period (from sample 38, phase 57,504) is a 0.
    Rig rig({{0x0102, {6, 0x80}}, countChunk(0x0110, 100)});
    const std::vector<uint8_t> samples = rig.fill(80);
    EXPECT_EQ(samples[37], expectedOneTable[35] + 127);
    EXPECT_EQ(samples[38], expectedZeroTable[0] + 127);
    EXPECT_EQ(samples[39], expectedZeroTable[(57504 + 63600) >> 16] + 127);
    EXPECT_EQ(samples[74], expectedZeroTable[(74 * 63600 - fullPeriod) >> 16] + 127);
    EXPECT_EQ(samples[76], expectedOneTable[(76 * 63600 - 2 * fullPeriod) >> 16] + 127);
}

TEST(ToneGenerator, SilentStretchIsFlatWhateverTheTable)
{
    Rig rig({{0x0100, {0x00}}, countChunk(0x0112, 100), countChunk(0x0110, 5)});
    const std::vector<uint8_t> samples = rig.fill(5000);
    // Ten bit periods of data end at the fetch of period 10.
    const int64_t step = 63600;
    const int64_t gapStart = (10 * fullPeriod + step - 1) / step;
    const int64_t gapEnd = (111 * fullPeriod + step - 1) / step;
    EXPECT_NE(samples[gapStart - 1], 127);
    for (int64_t k = gapStart; k < gapEnd; ++k)
        ASSERT_EQ(samples[k], 127) << "sample " << k;
    EXPECT_EQ(samples[gapEnd], 127) << "both tables start at 0";
    EXPECT_EQ(samples[gapEnd + 1], expectedOneToneSample(gapEnd + 1, step));
}

TEST(ToneGenerator, BaseFrequencyChangeTakesEffectAtItsFetch)
{
    // Two periods at 1200 (samples 0..74); the fetch at sample 75 reads the
    // 2400 chunk, so from sample 75 on the step is 127,200.  Phase after that
    // fetch: 75 x 63,600 - 2 x 0x240000 = 51,408.
    Rig rig({countChunk(0x0110, 1), {0x0113, {0x60, 0x09}}, countChunk(0x0110, 500)});
    const std::vector<uint8_t> samples = rig.fill(2000);
    EXPECT_EQ(samples[74], expectedOneToneSample(74, 63600));
    int64_t phase = 51408;
    for (int k = 75; k < 2000; ++k) {
        ASSERT_EQ(samples[k], expectedOneTable[phase >> 16] + 127) << "sample " << k;
        phase = (phase + 127200) % fullPeriod;
    }
    // About 18.5 samples per period at 2400.
    const int periodsAt2400 = 500 + 1 - (rig.source.tonePeriodsAfterNext + 1);
    EXPECT_NEAR((2000 - 75) / static_cast<double>(periodsAt2400), 18.5, 0.1);
}

TEST(ToneGenerator, BaseFrequencyAbove44515PassesSeveralPeriodsInOneSample)
{
    // 60,000 x 53 = 3,180,000 > 0x240000: every sample starts a period, and
    // some samples pass two.
    const int64_t step = 60000 * 53;
    Rig rig({{0x0113, {0x60, 0xEA}}, countChunk(0x0110, 60000)});
    const int length = 10000;
    const std::vector<uint8_t> samples = rig.fill(length);
    for (int k = 0; k < length; ++k)
        ASSERT_EQ(samples[k], expectedOneToneSample(k, step)) << "sample " << k;
    // Periods fetched by the last sample: those that start at or before it.
    const int64_t fetched = ((length - 1) * step) / fullPeriod + 1;
    EXPECT_EQ(rig.source.tonePeriodsAfterNext, 60000 - fetched);
}

TEST(ToneGenerator, BuffersJoinWithoutAGap)
{
    Rig whole({{0x0100, {0x12, 0x34, 0x56}}, countChunk(0x0110, 50), {0x0102, {1, 0xDE, 0xAD}}});
    Rig split({{0x0100, {0x12, 0x34, 0x56}}, countChunk(0x0110, 50), {0x0102, {1, 0xDE, 0xAD}}});
    const std::vector<uint8_t> expected = whole.fill(3000);
    std::vector<uint8_t> joined;
    for (size_t length : {1, 37, 500, 1, 1461, 1000}) {
        const std::vector<uint8_t> part = split.fill(length);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, expected);
}

}  // namespace
