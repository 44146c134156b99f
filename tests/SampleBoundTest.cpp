// The worst tapes that can be built for their size stay within the bound
// stated in docs/bounds.md (fuzz/TapeBound.h).  The number of buffers is found by
// running the bit source and following the tone generator's phase; where that
// is affordable the real tone generator confirms it.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TapeFixture.h"
#include "fuzz/TapeBound.h"
#include "fuzz/TapeInputCheck.h"
#include "core/TapeImage.h"
#include "core/TapeTimeline.h"
#include "core/uef/TapeBitSource.h"
#include "core/uef/UefFile.h"

namespace {

const uint64_t bufferLength = 22050;
const int64_t bitPeriod = 36 << 16;

struct Measured {
    uint64_t bitPeriods = 0;
    uint64_t buffers = 0;
    uint32_t highestBaseFrequency = 1200;
    bool countsInMilliseconds = false;
};

// Fetches bits as the tone generator does, one whenever the phase has passed
// a bit period, until the tape ends; the sample of that fetch lies in the
// last buffer played.
Measured measure(const std::string& path)
{
    Measured measured;
    UefFile tape;
    if (tape.open(path.c_str(), "r", 9, 0))
        return measured;
    measured.countsInMilliseconds = tape.version() <= 8;
    TapeBitSource source;
    source.tape = &tape;
    source.prime();
    if (tape.wrapped())
        return measured;
    uint64_t sample = 0;
    int64_t phase = bitPeriod;
    for (;;) {
        source.nextPiece();
        if (tape.wrapped())
            break;
        ++measured.bitPeriods;
        measured.highestBaseFrequency = std::max(measured.highestBaseFrequency,
                                                 static_cast<uint32_t>(source.baseFrequency));
        phase -= bitPeriod;
        const int64_t step = static_cast<int64_t>(source.baseFrequency) * 53;
        if (phase >= bitPeriod)
            continue;
        const int64_t samples = (bitPeriod - phase + step - 1) / step;
        sample += static_cast<uint64_t>(samples);
        phase += samples * step;
    }
    measured.buffers = sample / bufferLength + 1;
    return measured;
}

uint64_t fileSize(const std::string& path)
{
    return readBytes(path).size();
}

Chunk filledChunk(uint16_t id, size_t length, uint8_t value)
{
    return {id, std::vector<uint8_t>(length, value)};
}

TEST(SampleBound, StatedFormula)
{
    // Ten chunk bytes, one 0x0111 chunk at its largest, at 1 bit period per
    // second: ceil(131,081 × 2,359,296 / 53) samples.
    EXPECT_EQ(maxEndSample(12 + 10), 5835073189u);
    EXPECT_EQ(maxBuffers(12 + 10), 5835073189u / 22050 + 1);
    EXPECT_EQ(maxBuffers(12), 0u);
    EXPECT_EQ(maxBitPeriods(12 + 10, false, 1200), 131081u);
    EXPECT_EQ(maxBitPeriods(12 + 10, true, 65535), 8589747u);
    EXPECT_EQ(maxDecompressedSize(1000), 1032000u);
}

TEST(SampleBound, WorstTapesStayWithinIt)
{
    const Chunk slowest = countChunk(0x0113, 1);
    const Chunk fastest = countChunk(0x0113, 65535);
    const Chunk longestDummy = twoCountChunk(0x0111, 65535, 65535);
    const Chunk longestCarrier = countChunk(0x0110, 65535);
    const Chunk longestGap = countChunk(0x0112, 65535);
    std::vector<uint8_t> cutOffFramed = uefBytes(8, 0, {slowest});
    const std::vector<uint8_t> framedHeader = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    cutOffFramed.insert(cutOffFramed.end(), framedHeader.begin(), framedHeader.end());
    cutOffFramed.insert(cutOffFramed.end(), 1000, 0x55);
    std::vector<uint8_t> cutOffRaw = uefBytes(9, 0, {slowest});
    const std::vector<uint8_t> rawHeader = {0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    cutOffRaw.insert(cutOffRaw.end(), rawHeader.begin(), rawHeader.end());
    cutOffRaw.insert(cutOffRaw.end(), 1000, 0xAA);

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // From the chunk rules: a + 11 + b for 0x0111, count + 1 for 0x0110
        // and 0x0112, f × ms / 1000 in files of version 0.08, ten bit
        // periods per framed byte, eight per raw byte.
        uint64_t bitPeriods;
        bool affordable;  // few enough samples for the real tone generator
    } tapes[] = {
        {"0.09, slowest, largest dummy-byte carriers", uefBytes(9, 0, {slowest, longestDummy, longestDummy, longestDummy}),
         3 * 131081, false},
        {"0.09, slowest, largest carriers and gap", uefBytes(9, 0, {slowest, longestCarrier, longestCarrier, longestGap}),
         3 * 65536, false},
        {"0.09, largest counts at the default rate", uefBytes(9, 0, {longestDummy, longestCarrier}),
         131081 + 65536, true},
        {"0.08, fastest, largest dummy-byte carriers", uefBytes(8, 0, {fastest, longestDummy, longestDummy}),
         2 * 8589747, true},
        {"0.08, fastest, largest carrier and gap", uefBytes(8, 0, {fastest, longestCarrier, longestGap}),
         2 * (4294836 + 1), true},
        {"0.08, slowest, long framed chunk", uefBytes(8, 0, {slowest, filledChunk(0x0100, 50000, 0x0F)}),
         10 * 50000, false},
        {"framed chunk of the longest length, cut off", cutOffFramed, 10 * 1000, false},
        {"raw chunk of the longest length, cut off", cutOffRaw, 8 * 1000, false},
    };
    const std::string directory = makeTempDirectory();
    for (const auto& worst : tapes) {
        SCOPED_TRACE(worst.name);
        const std::string path = directory + "/worst.uef";
        writeBytes(path, worst.bytes);
        const uint64_t size = worst.bytes.size();
        const Measured measured = measure(path);
        EXPECT_EQ(measured.bitPeriods, worst.bitPeriods);
        EXPECT_LE(measured.bitPeriods,
                  maxBitPeriods(size, measured.countsInMilliseconds, measured.highestBaseFrequency));
        EXPECT_LE(measured.buffers, maxBuffers(size));
        if (worst.affordable) {
            bool ended = false;
            EXPECT_EQ(playThroughToneGenerator(path, maxBuffers(size), ended), measured.buffers);
            EXPECT_TRUE(ended);
        }
    }
}

// A gzip stream expands at most 1032 times, so the bound also holds as a
// function of the compressed size.
TEST(SampleBound, GzipStreamThatExpandsGreatlyStaysWithinIt)
{
    const std::string path = makeTempDirectory() + "/bomb.uef.gz";
    writeCompressedUef(path, 9, 0, {countChunk(0x0113, 1), filledChunk(0x0100, 2000000, 0)});
    const uint64_t compressed = fileSize(path);
    const uint64_t decompressed = 12 + 8 + 6 + 2000000;
    EXPECT_GT(decompressed, 500 * compressed);
    EXPECT_LE(decompressed, maxDecompressedSize(compressed));
    const Measured measured = measure(path);
    EXPECT_EQ(measured.bitPeriods, 10u * 2000000);
    EXPECT_LE(measured.bitPeriods, maxBitPeriods(maxDecompressedSize(compressed), false, 1200));
    EXPECT_LE(measured.buffers, maxBuffers(maxDecompressedSize(compressed)));
}

}  // namespace

namespace {

// Version 0.10 files: pieces of a quarter, a half or a whole bit period,
// and gaps in seconds.
struct Measured010 {
    uint64_t quarterBitPeriods = 0;
    double silenceSeconds = 0;
};

Measured010 measure010(const std::string& path)
{
    Measured010 measured;
    UefFile tape;
    if (tape.open(path.c_str(), "r", 10, 0))
        return measured;
    TapeBitSource source;
    source.tape = &tape;
    source.prime();
    static const int quarters[] = {4, 4, 2, 2, 2, 1, 1, 0};
    while (!tape.wrapped()) {
        const int piece = source.nextPiece();
        if (tape.wrapped())
            break;
        measured.quarterBitPeriods += static_cast<uint64_t>(quarters[piece]);
        if (piece == timedSilence)
            measured.silenceSeconds += source.silenceSeconds;
    }
    return measured;
}

std::vector<uint8_t> floatBytes(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

}  // namespace

TEST(SampleBound, WorstVersion010TapesStayWithinIt)
{
    const Chunk slowest = {0x0113, floatBytes(1)};
    const Chunk slowBits = countChunk(0x0117, 300);
    const Chunk longestDummy = twoCountChunk(0x0111, 65535, 65535);
    std::vector<uint8_t> longestPackets = {1, 'E', 0x80};
    longestPackets.insert(longestPackets.end(), 1000, 0x55);

    const struct {
        const char* name;
        std::vector<Chunk> chunks;
        // In quarter bit periods, from the chunk meanings: 0x0111 at 300
        // baud (65,535 + 65,535) / 2 + 4 × 10 bit periods; a packet of one
        // data bit, parity, 128 stop bits and a cycle 4 × 131 + 1/2; a gap
        // 65,535 / (2 × 1) seconds, but at most an hour.
        uint64_t quarterBitPeriods;
        double silenceSeconds;
    } tapes[] = {
        {"slowest, largest dummy-byte carriers at 300 baud", {slowest, slowBits, longestDummy, longestDummy},
         2 * 4 * 65575, 0},
        {"slowest, longest packets at 300 baud", {slowest, slowBits, {0x0104, longestPackets}},
         1000 * (4 * 4 * 131 + 2), 0},
        {"slowest, largest gaps", {slowest, countChunk(0x0112, 65535), countChunk(0x0112, 65535)}, 0, 7200},
        {"gaps of a float beyond an hour", {{0x0116, floatBytes(1e30f)}, {0x0116, floatBytes(1e30f)}}, 0, 7200},
    };
    const std::string directory = makeTempDirectory();
    for (const auto& worst : tapes) {
        SCOPED_TRACE(worst.name);
        const std::string path = directory + "/worst.uef";
        const std::vector<uint8_t> bytes = uefBytes(10, 0, worst.chunks);
        writeBytes(path, bytes);
        const Measured010 measured = measure010(path);
        EXPECT_EQ(measured.quarterBitPeriods, worst.quarterBitPeriods);
        EXPECT_DOUBLE_EQ(measured.silenceSeconds, worst.silenceSeconds);
        EXPECT_LE(measured.quarterBitPeriods, 4 * maxBitPeriods(bytes.size(), false, 1200));
        EXPECT_LE(measured.silenceSeconds, maxSilenceSeconds(bytes.size()));
        // At the step of one bit period per second, 53, and 44,100 samples
        // a second of gap.
        const double samples = measured.quarterBitPeriods / 4.0 * 2359296 / 53 + measured.silenceSeconds * 44100;
        EXPECT_LE(samples, static_cast<double>(maxEndSample(bytes.size())));
    }
}

// A recording plays at most an hour for each five bytes of RLE data (a long
// pulse), however slow its rate, and Z-RLE data expands as a gzip stream
// does.
TEST(SampleBound, WorstRecordingsStayWithinIt)
{
    CswTape hours;
    hours.rate = 1;
    hours.pulses.assign(3, 0xFFFFFFFF);
    CswTape slowBytes;
    slowBytes.rate = 1;
    slowBytes.pulses.assign(20, 255);
    CswTape bomb;
    bomb.compression = 2;
    bomb.pulses.assign(3000000, 255);
    const struct {
        const char* name;
        CswTape tape;
        uint64_t endSample;
    } recordings[] = {
        {"long pulses at 1 Hz, each capped at an hour", hours, 3 * 3600 * 44100},
        {"bytes of 255 at 1 Hz", slowBytes, 20 * 255 * 44100},
        {"Z-RLE that expands greatly", bomb, 3000000 * 255},
    };
    for (const auto& worst : recordings) {
        SCOPED_TRACE(worst.name);
        const std::string path = makeTempDirectory() + "/worst.csw";
        const std::vector<uint8_t> bytes = cswBytes(worst.tape);
        writeBytes(path, bytes);
        const bool zrle = worst.tape.compression == 2;
        if (zrle) {
            EXPECT_LT(bytes.size() * 500, worst.tape.pulses.size());
        }
        const TapeTimeline timeline = surveyTapeFile(path.c_str(), bufferLength, surveyLimit);
        ASSERT_TRUE(timeline.lengthKnown);
        EXPECT_EQ(static_cast<uint64_t>(timeline.totalSamples), (worst.endSample / bufferLength + 1) * bufferLength);
        EXPECT_LE(worst.endSample, maxRecordingEndSample(bytes.size(), zrle));
        EXPECT_LE(static_cast<uint64_t>(timeline.totalSamples) / bufferLength, maxRecordingBuffers(bytes.size(), zrle));
        EXPECT_LE(worst.tape.pulses.size(), maxRecordedPulses(bytes.size(), zrle));
    }
}
