// The buffer fill against a plain sample-by-sample generator written from the
// rule of the tone: at each sample, while the phase has reached the end of a
// bit period, fetch a bit and subtract one period; then the sample (127 when
// silent, else the table entry plus 127); then add baseFrequency × 53.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TapeFixture.h"
#include "core/ToneGenerator.h"
#include "core/uef/TapeBitSource.h"
#include "core/uef/UefFile.h"

namespace {

constexpr int32_t fullPeriod = 36 << 16;

struct ReferenceGenerator {
    int8_t zeroTable[36];
    int8_t oneTable[36];
    const int8_t* table = zeroTable;
    int32_t phase = fullPeriod;
};

ReferenceGenerator referenceFrom(const ToneGenerator& built)
{
    ReferenceGenerator reference;
    for (int i = 0; i < 36; ++i) {
        reference.zeroTable[i] = built.zeroTable[i];
        reference.oneTable[i] = built.oneTable[i];
    }
    return reference;
}

uint8_t referenceSample(ReferenceGenerator& generator, TapeBitSource& source)
{
    while (generator.phase >= fullPeriod) {
        generator.table = source.nextPiece() ? generator.oneTable : generator.zeroTable;
        generator.phase -= fullPeriod;
    }
    const uint8_t sample = source.silent ? 127 : static_cast<uint8_t>(generator.table[generator.phase >> 16] + 127);
    generator.phase += source.baseFrequency * 53;
    return sample;
}

// Buffer lengths that land the buffer boundaries everywhere inside bit
// periods, including single samples and the player's own length.
size_t pieceLength(std::mt19937& random)
{
    static const size_t fixed[] = {1, 2, 3, 7, 8, 9, 37, 38, 39, 22050};
    if (random() % 2 == 0)
        return fixed[random() % (sizeof fixed / sizeof fixed[0])];
    return 1 + random() % 5000;
}

// Fills `total` samples in pieces of random lengths; a guard byte after each
// piece shows any write past the end of the buffer.
std::vector<uint8_t> fastStream(TapeBitSource& source, size_t total, std::mt19937& random)
{
    ToneGenerator generator;
    buildToneTables(generator);
    std::vector<uint8_t> stream;
    std::vector<uint8_t> piece;
    while (stream.size() < total) {
        const size_t length = std::min(pieceLength(random), total - stream.size());
        piece.assign(length + 1, 0xA5);
        fillBuffer(generator, source, piece.data(), length);
        EXPECT_EQ(piece[length], 0xA5) << "wrote past a buffer of " << length;
        stream.insert(stream.end(), piece.begin(), piece.begin() + static_cast<long>(length));
    }
    return stream;
}

std::vector<uint8_t> referenceStream(TapeBitSource& source, size_t total)
{
    ToneGenerator built;
    buildToneTables(built);
    ReferenceGenerator generator = referenceFrom(built);
    std::vector<uint8_t> stream(total);
    for (uint8_t& sample : stream)
        sample = referenceSample(generator, source);
    return stream;
}

// Runs a check once with every way of computing the tone that this processor
// has, so that each is held to the reference.
template <typename Check>
void withEveryToneKernel(Check check)
{
    const ToneKernel kernels[] = {ToneKernel::portable, ToneKernel::ssse3, ToneKernel::avx2};
    for (const ToneKernel kernel : kernels) {
        if (!useToneKernel(kernel))
            continue;
        SCOPED_TRACE("tone kernel " + std::to_string(static_cast<int>(kernel)));
        check();
    }
    useToneKernel(fastestToneKernel());
}

// The first differing sample, or the length when there is none.
size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k])
        ++k;
    return k;
}

uint16_t randomBaseFrequency(std::mt19937& random)
{
    // Around the defaults, where one step passes exactly one bit period and
    // where it passes more (above 44,515), the extremes, and anything else.
    static const uint16_t notable[] = {1200, 2400, 600, 300, 1199, 1201, 44515, 44516, 65535, 0};
    if (random() % 2 == 0)
        return notable[random() % (sizeof notable / sizeof notable[0])];
    return static_cast<uint16_t>(100 + random() % 65436);
}

std::vector<uint8_t> randomBytes(std::mt19937& random, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<Chunk> randomTape(std::mt19937& random)
{
    std::vector<Chunk> chunks;
    const int count = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
        switch (random() % 8) {
        case 0:
        case 1:
            chunks.push_back({0x0100, randomBytes(random, random() % 24)});
            break;
        case 2: {
            std::vector<uint8_t> data = randomBytes(random, random() % 12);
            if (!data.empty())
                data[0] = static_cast<uint8_t>(random() % 8);
            chunks.push_back({0x0102, data});
            break;
        }
        case 3:
            chunks.push_back(countChunk(0x0110, static_cast<uint16_t>(random() % 400)));
            break;
        case 4:
            chunks.push_back(twoCountChunk(0x0111, static_cast<uint16_t>(random() % 200),
                                           static_cast<uint16_t>(random() % 200)));
            break;
        case 5:
            chunks.push_back(countChunk(0x0112, static_cast<uint16_t>(random() % 300)));
            break;
        case 6:
        case 7:
            chunks.push_back(countChunk(0x0113, randomBaseFrequency(random)));
            break;
        }
    }
    return chunks;
}

// Plays the tape through the reference to its end (or a budget of samples)
// and a little beyond, into the silence after the end.
size_t referenceLength(const std::string& path)
{
    UefFile tape;
    if (tape.open(path.c_str(), "r", 9, 0))
        return 0;
    TapeBitSource source;
    source.tape = &tape;
    source.prime();
    ToneGenerator built;
    buildToneTables(built);
    ReferenceGenerator generator = referenceFrom(built);
    const size_t budget = 4000000;
    size_t samples = 0;
    while (!tape.wrapped() && samples < budget) {
        referenceSample(generator, source);
        ++samples;
    }
    return samples + 5000;
}

struct OpenTape {
    UefFile file;
    TapeBitSource source;

    explicit OpenTape(const std::string& path)
    {
        EXPECT_FALSE(file.open(path.c_str(), "r", 9, 0)) << path;
        source.tape = &file;
        source.prime();
    }
};

TEST(ToneGeneratorReference, RandomTapesGiveTheSameSamplesInAnyBufferLengths)
{
    const std::string directory = makeTempDirectory();
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::mt19937 random(seed);
        const uint8_t minor = random() % 4 == 0 ? 8 : 9;
        const std::string path = directory + "/tape" + std::to_string(seed) + ".uef";
        writeCompressedUef(path, minor, 0, randomTape(random));
        const size_t total = referenceLength(path);
        ASSERT_GT(total, 0u);

        withEveryToneKernel([&] {
            OpenTape forReference(path);
            OpenTape forFast(path);
            const std::vector<uint8_t> expected = referenceStream(forReference.source, total);
            const std::vector<uint8_t> actual = fastStream(forFast.source, total, random);
            EXPECT_EQ(firstDifference(expected, actual), total) << "seed " << seed << ", version 0." << int(minor);
        });
    }
}

// A source with no tape behind it: every fetch draws a random bit, now and
// then a new silent state and, when dataByte is set, a new base frequency, so
// that changes land on every kind of sample, several within one sample above
// 44,515 periods per second.  Its random state lives in the source itself, so
// two sources made alike deliver alike.
int scriptedBit(TapeBitSource& source)
{
    auto& state = reinterpret_cast<uint64_t&>(source.totalBits);
    state = state * 6364136223846793005u + 1442695040888963407u;
    const auto draw = static_cast<uint32_t>(state >> 33);
    if (draw % 7 == 0)
        source.silent = !source.silent;
    if (source.dataByte != 0 && draw % 5 == 0) {
        static const int32_t frequencies[] = {1200, 2400, 44515, 44516, 65535, 1, 53, 12345};
        source.baseFrequency = frequencies[(draw >> 8) % 8];
    }
    return static_cast<int>((draw >> 4) & 1);
}

void expectScriptedStreamsAlike(uint32_t seed, int32_t baseFrequency, bool varyFrequency, size_t total)
{
    TapeBitSource forReference;
    forReference.handler = scriptedBit;
    forReference.totalBits = seed;
    forReference.baseFrequency = baseFrequency;
    forReference.dataByte = varyFrequency ? 1 : 0;
    withEveryToneKernel([&] {
        TapeBitSource forFast = forReference;
        TapeBitSource forSlow = forReference;
        std::mt19937 random(seed);
        const std::vector<uint8_t> expected = referenceStream(forSlow, total);
        const std::vector<uint8_t> actual = fastStream(forFast, total, random);
        EXPECT_EQ(firstDifference(expected, actual), total) << "seed " << seed << ", from " << baseFrequency << " Hz";
    });
}

TEST(ToneGeneratorReference, ChangesAtEveryFetchGiveTheSameSamples)
{
    for (uint32_t seed = 1; seed <= 40; ++seed)
        expectScriptedStreamsAlike(seed, 1200, true, 300000);
}

// Long enough at one rate that the remainder left in the phase at the start
// of a bit period takes every value it can: 1,325 of them at 1200, and at
// 1201, whose step shares no factor with the bit period, all 63,653.
TEST(ToneGeneratorReference, LongRunsAtOneBaseFrequencyGiveTheSameSamples)
{
    const int32_t frequencies[] = {1200, 1201, 2400, 300, 1234, 44515, 44516, 65535};
    for (const int32_t frequency : frequencies)
        expectScriptedStreamsAlike(static_cast<uint32_t>(frequency), frequency, false, 2500000);
}

}  // namespace
