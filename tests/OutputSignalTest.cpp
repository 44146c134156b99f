// The signal turned over and played at a level: the rule for one sample, the
// whole output of tapes of tones and of recordings held to it sample by
// sample, a change in the middle of a tape, and files at levels of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "SignalRule.h"
#include "TapeFixture.h"
#include "core/TapeDeck.h"
#include "core/TapeSession.h"

namespace {

// Plays tapes built in memory plain, then turned over or at a level, and judges the second run
// from the first, sample by sample, by the rule in SignalRule.h. played opens a new session for
// each run, so two runs of a tape start at the same sample and line up by index. firstOffTheRule
// gives the index of the first sample that breaks the rule, or the length when none does. The
// first test checks the one-sample rule by itself, against figures worked out by hand and then
// across its range.
const Chunk origin = {0x0000, {'t', 'e', 's', 't', 0}};

// The bytes are the float's own in the machine's order; on a little-endian machine 2400 becomes 00
// 00 16 45.
std::vector<uint8_t> floatChunkData(float value)
{
    std::vector<uint8_t> data(4);
    std::memcpy(data.data(), &value, 4);
    return data;
}

// Carrier, a block, a gap, the waves turned over by the tape's own phase,
// a faster base frequency, a gap in seconds and single cycles.
std::vector<uint8_t> toneTape()
{
    // The 0x0114 chunk holds 20 single cycles, one bit each, so the last four bits of its three
    // bytes are spare.
    return uefBytes(10, 0, {origin, countChunk(0x0110, 400), blockChunk("TONES", 0, 0x5A),
                            countChunk(0x0112, 300), countChunk(0x0115, 0), countChunk(0x0110, 200),
                            blockChunk("TONES", 1, 0xC3), {0x0113, floatChunkData(2400)},
                            countChunk(0x0110, 300), {0x0116, floatChunkData(0.25f)},
                            {0x0114, {20, 0, 0, 'P', 'W', 0xF0, 0x0F, 0xA5}}, countChunk(0x0110, 100)});
}

// Pulses short and long at a rate that divides ours and at one that does
// not: gaps rest after their half cycle, some past a wide copy's length.
std::vector<uint8_t> recording(uint32_t rate)
{
    CswTape tape;
    tape.rate = rate;
    // The pulse of 100000 lasts over two seconds at either rate, so whole buffers pass with no
    // edge. At 48,000 a pulse of 20 lasts 18.375 output samples, so edges there can fall between
    // samples.
    tape.pulses = {11, 9, 20, 19, 10, 10, 40, 33, 2, 3, 500, 9, 21, 100000, 17, 13, 7, 45, 60, 36, 37, 12};
    for (int i = 0; i < 400; ++i)
        tape.pulses.push_back(i % 3 == 0 ? 20 : 10);
    return cswBytes(tape);
}

struct NamedTape {
    const char* what;
    std::vector<uint8_t> bytes;
};

std::vector<NamedTape> tapes()
{
    return {{"tones", toneTape()}, {"a recording at 44,100 Hz", recording(44100)},
            {"a recording at 48,000 Hz", recording(48000)}};
}

std::vector<uint8_t> played(const std::vector<uint8_t>& bytes, const TapeOptions& options, int buffers)
{
    TapeSession session;
    std::vector<uint8_t> samples(static_cast<size_t>(buffers) * samplesPerBuffer);
    // openBytes gives a result that counts as true when it refuses the tape, hence EXPECT_FALSE
    // with the reason printed. An ASSERT can't stand in a function that returns a value.
    EXPECT_FALSE(session.openBytes(bytes, options)) << session.refusal();
    for (int i = 0; i < buffers; ++i)
        session.fill(samples.data() + static_cast<size_t>(i) * samplesPerBuffer);
    return samples;
}

TapeOptions signalOptions(OutputSignal signal)
{
    TapeOptions options;
    options.inverted = signal.inverted;
    options.levelPercent = signal.levelPercent;
    return options;
}

}  // namespace

TEST(OutputSignal, HalfCycleSamplesMoveTowardTheCentreAndRoundAwayFromIt)
{
    // The centre, 127.5, lies between two sample values. 147 at 50 % is 127.5 + 19.5 / 2 = 137.25
    // and goes up to 138; 108 is 117.75 and goes down to 117. Inversion comes after the rounding:
    // 246 at 50 % is 186.75, so 187, and 255 - 187 = 68.
    const struct {
        uint8_t x;
        int percent;
        bool inverted;
        uint8_t expected;
    } cases[] = {
        {147, 50, false, 138},  // 137.25
        {108, 50, false, 117},  // 117.75
        {130, 20, false, 128},  // 128 exactly
        {125, 20, false, 127},  // 127 exactly
        {128, 1, false, 128},   // 127.505: still above the centre
        {127, 1, false, 127},   // 127.495
        {255, 1, false, 129},   // 128.775
        {0, 1, false, 126},     // 126.225
        {246, 71, false, 212},  // 211.635, the highest of a 0 bit
        {8, 71, false, 42},     // 42.655, the lowest
        {246, 9, false, 139},   // 138.165
        {8, 9, false, 116},     // 116.745
        {255, 100, false, 255},
        {0, 100, false, 0},
        {246, 100, true, 9},
        {246, 50, true, 68},  // 255 - 187
        {127, 100, true, 128},
        {127, 37, true, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(halfCycleSample(c.x, {c.inverted, c.percent}), c.expected)
            << int(c.x) << " at " << c.percent << (c.inverted ? "%, inverted" : "%");

    // Every sample at every level: on its own side, no further out, within
    // a level of the exact value.
    for (int percent = lowestLevelPercent; percent <= fullLevelPercent; ++percent) {
        for (int x = 0; x < 256; ++x) {
            const double exact = 127.5 + (x - 127.5) * percent / 100.0;
            const int got = halfCycleSample(static_cast<uint8_t>(x), {false, percent});
            // The edges of the waves are where the samples cross the centre, so a sample that
            // changed sides would move an edge.
            ASSERT_EQ(got > 127, x > 127) << x << " at " << percent;
            ASSERT_LE(std::abs(got - 127.5), std::abs(x - 127.5)) << x << " at " << percent;
            // Strictly less than 1, so an exact value is kept: 130 at 20 % is 128.0 and has to
            // stay 128, not go on to 129.
            ASSERT_LT(std::abs(got - exact), 1.0) << x << " at " << percent;
            ASSERT_EQ(halfCycleSample(static_cast<uint8_t>(x), {true, percent}), 255 - got);
        }
    }
}

TEST(OutputSignal, EverySampleOfTonesAndRecordingsFollowsTheRule)
{
    const int buffers = 12;
    // The last entry is the plain signal again. plain is played before the loop below chooses a
    // kernel, so this one holds each kernel used to the same samples.
    const OutputSignal signals[] = {{true, 100}, {false, 1}, {false, 9}, {false, 50}, {true, 50},
                                    {false, 71}, {true, 9},  {false, 100}};
    for (const NamedTape& tape : tapes()) {
        SCOPED_TRACE(tape.what);
        const std::vector<uint8_t> plain = played(tape.bytes, {}, buffers);
        ASSERT_TRUE(signalRuleApplies(plain));
        for (const ToneKernel kernel : {ToneKernel::portable, ToneKernel::ssse3, ToneKernel::avx2}) {
            if (!useToneKernel(kernel))
                continue;
            for (const OutputSignal signal : signals) {
                SCOPED_TRACE(std::to_string(signal.levelPercent) + (signal.inverted ? "%, inverted" : "%")
                             + ", tone kernel " + std::to_string(static_cast<int>(kernel)));
                const std::vector<uint8_t> actual = played(tape.bytes, signalOptions(signal), buffers);
                EXPECT_EQ(firstOffTheRule(plain, actual, signal), plain.size());
            }
        }
        // The kernel is chosen for the whole program, not for a session, so the fastest is set
        // again before the next tape's plain run and the tests after this one.
        useToneKernel(fastestToneKernel());
    }
}

TEST(OutputSignal, LevelsOutOfRangeAreTakenAsTheNearerEnd)
{
    const std::vector<uint8_t> bytes = toneTape();
    for (const auto& [asked, taken] : {std::pair{0, 1}, std::pair{-40, 1}, std::pair{101, 100}, std::pair{5000, 100}}) {
        TapeSession session;
        ASSERT_FALSE(session.openBytes(bytes, signalOptions({false, asked})));
        EXPECT_EQ(session.signal().levelPercent, taken) << asked;
        EXPECT_EQ(played(bytes, signalOptions({false, asked}), 2), played(bytes, signalOptions({false, taken}), 2))
            << asked;
    }
}

TEST(OutputSignal, AChangeTakesEffectAtTheNextBufferWithoutWinding)
{
    for (const NamedTape& tape : tapes()) {
        SCOPED_TRACE(tape.what);
        const int buffers = 6;
        const std::vector<uint8_t> plain = played(tape.bytes, {}, buffers);
        TapeSession session;
        ASSERT_FALSE(session.openBytes(tape.bytes, {}));
        // The first two entries set what is already in force; from the third on, the side, or both
        // side and level, change from one buffer to the next.
        const OutputSignal changes[] = {{false, 100}, {false, 100}, {true, 100}, {false, 35}, {true, 9}, {false, 100}};
        for (int i = 0; i < buffers; ++i) {
            session.setSignal(changes[i].inverted, changes[i].levelPercent);
            // Silence follows the side but not the level: 127 at 9 % is 127.455, rounded away from
            // the centre to 127, and 255 - 127 = 128.
            EXPECT_EQ(session.silence(), changes[i].inverted ? 128 : 127);
            std::vector<uint8_t> buffer(samplesPerBuffer);
            session.fill(buffer.data());
            EXPECT_EQ(session.position(), int64_t{i + 1} * samplesPerBuffer);
            const std::vector<uint8_t> expected(plain.begin() + i * samplesPerBuffer,
                                                plain.begin() + (i + 1) * samplesPerBuffer);
            // The slice is judged under this buffer's signal alone, so a change that came late
            // would show at the buffer's first samples.
            EXPECT_EQ(firstOffTheRule(expected, buffer, changes[i]), expected.size()) << "buffer " << i;
        }
    }
}

TEST(OutputSignal, FilesPlayAtTheirOwnLevelsFromTheirLeadIns)
{
    // Three files of two blocks, short enough that several boundaries fall
    // inside one buffer; the third file has no level of its own.
    std::vector<Chunk> chunks = {origin};
    for (const char* name : {"ONE", "TWO", "THREE"}) {
        for (uint16_t block = 0; block < 2; ++block) {
            chunks.push_back(countChunk(0x0110, block == 0 ? 700 : 150));
            // The second letter is used because TWO and THREE share the first; the blocks' data
            // bytes then differ from file to file.
            chunks.push_back(blockChunk(name, block, static_cast<uint8_t>(name[1] + block)));
        }
    }
    chunks.push_back(countChunk(0x0110, 200));
    for (const std::vector<uint8_t>& bytes : {uefBytes(9, 0, chunks), uefBytes(10, 0, chunks)}) {
        TapeOptions options;
        options.inverted = true;
        options.levelPercent = 71;
        // Two levels for three files: the third takes levelPercent, 71, as does whatever comes
        // before the first lead-in.
        options.fileLevels = {50, 9};
        TapeSession session;
        ASSERT_FALSE(session.openBytes(bytes, options));
        const TapeTimeline& timeline = session.timeline();
        ASSERT_EQ(timeline.blocks.size(), 6u);
        ASSERT_TRUE(timeline.lengthKnown);
        std::vector<int64_t> fileStarts;
        for (size_t i = 0; i < timeline.blocks.size(); ++i) {
            // leadInSample, since a file's level begins with the carrier before its first block.
            if (startsFile(timeline.blocks, i))
                fileStarts.push_back(timeline.blocks[i].leadInSample);
        }
        ASSERT_EQ(fileStarts.size(), 3u);
        const auto levelAt = [&](int64_t sample) {
            return sample >= fileStarts[2] ? 71 : sample >= fileStarts[1] ? 9 : sample >= fileStarts[0] ? 50 : 71;
        };
        const auto buffers = static_cast<int>(timeline.totalSamples / samplesPerBuffer);
        const std::vector<uint8_t> plain = played(bytes, {}, buffers);
        ASSERT_TRUE(signalRuleApplies(plain));
        const auto check = [&](int64_t from, const std::vector<uint8_t>& plainPart,
                               const std::vector<uint8_t>& samples) {
            for (size_t i = 0; i < samples.size(); ++i) {
                const int64_t at = from + static_cast<int64_t>(i);
                const OutputSignal signal = {true, levelAt(at)};
                ASSERT_EQ(samples[i], expectedSample(plainPart[i], signal)) << "sample " << at;
            }
        };
        std::vector<uint8_t> samples(static_cast<size_t>(buffers) * samplesPerBuffer);
        for (int i = 0; i < buffers; ++i)
            session.fill(samples.data() + static_cast<size_t>(i) * samplesPerBuffer);
        check(0, plain, samples);

        // Wound back to the second file, the tape plays at its level again,
        // from the first bit period afresh as without levels.
        TapeSession plainSession;
        // A slice of plain won't do after a wind: the tape starts a bit period afresh, so the
        // reference is a plain session wound the same way.
        ASSERT_FALSE(plainSession.openBytes(bytes, {}));
        const TapeWind wind = session.windToFile(1);
        ASSERT_EQ(wind.outcome, TapeWind::wound);
        // The two winds have to land on one sample, or the buffers would not line up.
        ASSERT_EQ(plainSession.windToFile(1).sample, wind.sample);
        std::vector<uint8_t> again(samplesPerBuffer);
        std::vector<uint8_t> plainAgain(samplesPerBuffer);
        session.fill(again.data());
        plainSession.fill(plainAgain.data());
        check(wind.sample, plainAgain, again);
    }
}
