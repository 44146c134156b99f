// The samples of version 0.10 tapes, against a walk through the tone tables
// written out here: every piece a span of table entries, played at the exact
// step of its base frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TapeFixture.h"
#include "core/ToneGenerator.h"
#include "core/uef/TapeBitSource.h"
#include "core/uef/UefFile.h"

namespace {

const int zeroTable[36] = {0,  -20, -41, -60, -77, -91, -103, -112, -118, -119, -118, -112,
                           -103, -91, -77, -59, -41, -20, 0, 20, 41, 60, 77, 91,
                           103, 112, 118, 119, 118, 112, 103, 91, 77, 59, 41, 20};
const int oneTable[36] = {0,  -30, -57, -77, -88, -88, -77, -57, -30, 0, 30, 57, 77, 88, 88, 77, 57, 30,
                          0,  -30, -57, -77, -88, -88, -77, -57, -30, 0, 30, 57, 77, 88, 88, 77, 57, 30};

// 36 table entries of 65,536 phase units make a bit period; a bit period
// lasts 44,100 / f samples, so the step is f x 2,359,296 / 44,100, rounded.
int64_t exactStep(double frequency)
{
    return std::llround(frequency * 2359296.0 / 44100.0);
}

// Part of a tone table, or silence for a number of samples.
struct Span {
    const int* table;
    int first;
    int entries;
    int64_t step;
    bool inverted = false;
    int64_t silentSamples = 0;
};

Span slowCycle(int64_t step, bool inverted = false)
{
    return {zeroTable, 0, 36, step, inverted};
}

Span twoFastCycles(int64_t step, bool inverted = false)
{
    return {oneTable, 0, 36, step, inverted};
}

Span oneFastCycle(int64_t step, bool inverted = false)
{
    return {oneTable, 0, 18, step, inverted};
}

Span silence(int64_t samples)
{
    return {nullptr, 0, 0, 0, false, samples};
}

// Each piece starts where the phase of the one before ran past its end,
// with the remainder carried over; a silence leaves the phase as it was.
std::vector<uint8_t> walk(const std::vector<Span>& spans, size_t length)
{
    std::vector<uint8_t> samples;
    int64_t phase = 0;
    for (const Span& span : spans) {
        if (span.table == nullptr) {
            samples.insert(samples.end(), static_cast<size_t>(span.silentSamples), 127);
            continue;
        }
        for (; phase < span.entries * 65536; phase += span.step) {
            const int entry = span.table[span.first + (phase >> 16)];
            samples.push_back(static_cast<uint8_t>(span.inverted ? 127 - entry : 127 + entry));
        }
        phase -= span.entries * 65536;
    }
    samples.resize(length, 127);
    return samples;
}

std::vector<uint8_t> play(const std::vector<Chunk>& chunks, size_t length)
{
    const std::string path = makeTempDirectory() + "/tape.uef";
    writeCompressedUef(path, 10, 0, chunks);
    UefFile file;
    EXPECT_FALSE(file.open(path.c_str(), "r", 10, 0));
    TapeBitSource source;
    source.tape = &file;
    source.prime();
    ToneGenerator generator;
    buildToneTables(generator);
    std::vector<uint8_t> samples(length);
    // Odd buffer lengths, so that pieces straddle the buffer boundaries.
    for (size_t at = 0; at < length; at += 997)
        fillBuffer(generator, source, samples.data() + at, std::min<size_t>(997, length - at));
    return samples;
}

std::vector<uint8_t> floatBytes(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

}  // namespace

TEST(Version010Tone, CarrierPlaysAtExactlyItsBaseFrequency)
{
    // 2,400 cycles at twice 1200 Hz: 1,200 bit periods, one second of tone.
    const int64_t step = 64199;
    ASSERT_EQ(exactStep(1200), step);
    const size_t length = 50000;
    const std::vector<uint8_t> samples = play({{0x0110, {0x60, 0x09}}}, length);
    const std::vector<Span> spans(1200, twoFastCycles(step));
    EXPECT_EQ(firstDifference(samples, walk(spans, length)), length);
    // The tone ends after exactly one second.
    EXPECT_NE(samples[44099], 127);
    for (size_t k = 44100; k < length; ++k)
        ASSERT_EQ(samples[k], 127) << "sample " << k;
}

TEST(Version010Tone, EveryKindOfPieceInItsPlace)
{
    const float measured = 1236.146f;
    const int64_t at1200 = exactStep(1200);
    const int64_t atMeasured = exactStep(measured);
    std::vector<uint8_t> frequency = floatBytes(measured);
    // 0x0114: five cycles 0, 1, 1, 0, 1; the first only its high half, the
    // last only its low half.
    const std::vector<Chunk> chunks = {
        {0x0110, {3, 0}},
        {0x0113, frequency},
        {0x0114, {5, 0, 0, 'P', 'P', 0x68}},
        {0x0116, floatBytes(0.001f)},
        {0x0115, {0, 0}},
        {0x0117, {0x2C, 0x01}},
        {0x0100, {0xFF}},
        {0x0112, {10, 0}},
        {0x0110, {1, 0}},
    };
    std::vector<Span> spans = {twoFastCycles(at1200), oneFastCycle(at1200)};
    spans.push_back({zeroTable, 18, 18, atMeasured});
    spans.push_back(oneFastCycle(atMeasured));
    spans.push_back(oneFastCycle(atMeasured));
    spans.push_back(slowCycle(atMeasured));
    spans.push_back({oneTable, 0, 9, atMeasured});
    // 44.1 samples, rounded.
    spans.push_back(silence(44));
    // Upside down from here; 0xFF at 300 baud: start bit four slow cycles,
    // then nine 1 bits (data and stop) of eight fast cycles each.
    for (int i = 0; i < 4; ++i)
        spans.push_back(slowCycle(atMeasured, true));
    for (int i = 0; i < 9 * 4; ++i)
        spans.push_back(twoFastCycles(atMeasured, true));
    // 10 / (2 x 1236.146) seconds = 178.39 samples.
    spans.push_back(silence(178));
    spans.push_back(oneFastCycle(atMeasured, true));

    const size_t length = 6000;
    const std::vector<uint8_t> expected = walk(spans, length);
    const std::vector<uint8_t> samples = play(chunks, length);
    EXPECT_EQ(firstDifference(samples, expected), length);
}

TEST(Version010Tone, ShortPiecesAtTheHighestBaseFrequencyPassSeveralInOneSample)
{
    // At 65,535 Hz the step, 3,506,042, is longer than a whole bit period:
    // one sample passes over several cycles.
    const int64_t step = exactStep(65535);
    ASSERT_EQ(step, 3506042);
    std::vector<uint8_t> cycles = {200, 0, 0, 'W', 'W'};
    cycles.insert(cycles.end(), 25, 0xA5);
    const std::vector<Chunk> chunks = {{0x0113, floatBytes(65535)}, {0x0114, cycles}, {0x0110, {0x10, 0x27}}};
    std::vector<Span> spans;
    for (int i = 0; i < 200; ++i) {
        const bool fast = (0xA5 >> (7 - i % 8)) & 1;
        spans.push_back(fast ? oneFastCycle(step) : slowCycle(step));
    }
    for (int i = 0; i < 5000; ++i)
        spans.push_back(twoFastCycles(step));
    const size_t length = 4000;
    EXPECT_EQ(firstDifference(play(chunks, length), walk(spans, length)), length);
}
