#include "core/ToneGenerator.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TONECAST_VECTOR_TONE 1
#endif

void buildToneTable(int8_t table[toneTableLength], int32_t cycles, uint8_t amplitude)
{
    const double pi = 3.14159274f;
    for (int i = toneTableLength - 1; i >= 0; --i) {
        const double x = i * pi * cycles / 18.0;
        table[i] = static_cast<int8_t>(static_cast<int>(std::trunc(-amplitude * std::sin(x))));
    }
}

namespace {

// `inverted` is the tape's own phase, which turns the waves over around the
// silence; the signal's turns the whole output over after it.
void toSampleLevels(const int8_t table[toneTableLength], bool inverted, OutputSignal signal,
                    uint8_t levels[paddedLevels])
{
    for (int i = 0; i < toneTableLength; ++i) {
        const auto level = static_cast<uint8_t>(inverted ? silenceLevel - table[i] : silenceLevel + table[i]);
        levels[i] = halfCycleSample(level, signal);
    }
    std::memset(levels + toneTableLength, steadySample(silenceLevel, signal), paddedLevels - toneTableLength);
}

void buildPulseLevels(ToneGenerator& generator, OutputSignal signal)
{
    const double pi = 3.14159265358979323846;
    for (int high = 0; high < 2; ++high)
        std::memset(generator.pulseLevels[high], generator.gapRests[high], sizeof generator.pulseLevels[high]);
    for (int samples = 1; samples <= longestShapedPulse; ++samples) {
        // The peaks of the two tones: the tables' entries nearest to ±amplitude.
        const double amplitude = samples >= slowPulseFrom ? 119 : 88;
        for (int i = 0; i < samples; ++i) {
            const auto offset = static_cast<int>(std::lround(amplitude * std::sin(pi * (i + 0.5) / samples)));
            generator.pulseLevels[0][samples][i] = halfCycleSample(static_cast<uint8_t>(silenceLevel - offset), signal);
            generator.pulseLevels[1][samples][i] = halfCycleSample(static_cast<uint8_t>(silenceLevel + offset), signal);
        }
    }
}

}  // namespace

void setOutputSignal(ToneGenerator& generator, OutputSignal signal)
{
    generator.signal = signal;
    generator.silence = steadySample(silenceLevel, signal);
    for (int high = 0; high < 2; ++high)
        generator.gapRests[high] = steadySample(gapRestLevels[high], signal);
    buildPulseLevels(generator, signal);
    for (int inverted = 0; inverted < 2; ++inverted) {
        toSampleLevels(generator.zeroTable, inverted != 0, signal, generator.levels[inverted][0]);
        toSampleLevels(generator.oneTable, inverted != 0, signal, generator.levels[inverted][1]);
        for (int piece = 0; piece < timedSilence; ++piece) {
            const PieceShape& shape = pieceShapes[piece];
            generator.pieceLevels[inverted][piece] = generator.levels[inverted][shape.table] + shape.firstEntry;
        }
    }
}

void buildToneTables(ToneGenerator& generator)
{
    buildToneTable(generator.oneTable, 2, 90);
    buildToneTable(generator.zeroTable, 1, 120);
    setOutputSignal(generator, OutputSignal{});
}

namespace {

static_assert(largestStep >= 65535 * phaseStepPerHertz, "traditional timing steps no further");
static_assert(largestStep == (int64_t{65535} * bitPeriodPhase + samplesPerSecond / 2) / samplesPerSecond,
              "exact timing at the highest base frequency");

// The tone samples of one piece from `phase` on; nothing changes within it,
// since the piece, the silent flag and the step change only at a fetch.
// With `room` past `count`, whole groups cover the tail as well.
void writeTone(uint8_t* out, size_t count, size_t room, const uint8_t* levels, int32_t phase, int32_t step)
{
    auto position = static_cast<uint32_t>(phase);
    const auto stride = static_cast<uint32_t>(step);
    const size_t grouped = room >= count + groupLength - 1 ? count + groupLength - 1 : count;
    size_t j = 0;
    for (; j + groupLength <= grouped; j += groupLength) {
#pragma GCC unroll 8
        for (size_t i = 0; i < groupLength; ++i) {
            out[j + i] = levels[position >> 16];
            position += stride;
        }
    }
    for (; j < count; ++j) {
        out[j] = levels[position >> 16];
        position += stride;
    }
}

#if TONECAST_VECTOR_TONE
// Sixteen or thirty-two samples at a time: their table indices from as many
// phases, then a byte shuffle of the 37 levels (36 entries and one of
// silence), indices past the table clamped to that 37th.  The last vector of
// a bit period may run past it, as the groups of the portable loop do.
__attribute__((target("ssse3"))) __m128i levelsAt(__m128i index, __m128i low, __m128i middle, __m128i high)
{
    const __m128i sixteens = _mm_set1_epi8(16);
    const __m128i outOfPiece = _mm_set1_epi8(0x70);
    index = _mm_min_epu8(index, _mm_set1_epi8(toneTableLength));
    const __m128i fromLow = _mm_shuffle_epi8(low, _mm_adds_epu8(index, outOfPiece));
    index = _mm_sub_epi8(index, sixteens);
    const __m128i fromMiddle = _mm_shuffle_epi8(middle, _mm_adds_epu8(index, outOfPiece));
    index = _mm_sub_epi8(index, sixteens);
    const __m128i fromHigh = _mm_shuffle_epi8(high, _mm_adds_epu8(index, outOfPiece));
    return _mm_or_si128(fromLow, _mm_or_si128(fromMiddle, fromHigh));
}

__attribute__((target("ssse3"))) void writeToneSsse3(uint8_t* out, size_t count, size_t room, const uint8_t* levels,
                                                     int32_t phase, int32_t step)
{
    constexpr size_t width = 16;
    const size_t vectored = room >= count + width - 1 ? count + width - 1 : count;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels));
    const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 16));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 32));
    const __m128i four = _mm_set1_epi32(4 * step);
    const __m128i eight = _mm_set1_epi32(8 * step);
    const __m128i twelve = _mm_set1_epi32(12 * step);
    const __m128i sixteen = _mm_set1_epi32(16 * step);
    __m128i base = _mm_add_epi32(_mm_set1_epi32(phase), _mm_setr_epi32(0, step, 2 * step, 3 * step));
    size_t j = 0;
    for (; j + width <= vectored; j += width) {
        const __m128i a = _mm_srli_epi32(base, 16);
        const __m128i b = _mm_srli_epi32(_mm_add_epi32(base, four), 16);
        const __m128i c = _mm_srli_epi32(_mm_add_epi32(base, eight), 16);
        const __m128i d = _mm_srli_epi32(_mm_add_epi32(base, twelve), 16);
        const __m128i index = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), levelsAt(index, low, middle, high));
        base = _mm_add_epi32(base, sixteen);
    }
    if (j < count)
        writeTone(out + j, count - j, room - j, levels, phase + static_cast<int32_t>(j) * step, step);
}

__attribute__((target("avx2"))) void writeToneAvx2(uint8_t* out, size_t count, size_t room, const uint8_t* levels,
                                                   int32_t phase, int32_t step)
{
    constexpr size_t width = 32;
    const size_t vectored = room >= count + width - 1 ? count + width - 1 : count;
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels)));
    const __m256i middle = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 16)));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 32)));
    const __m256i sixteens = _mm256_set1_epi8(16);
    const __m256i outOfPiece = _mm256_set1_epi8(0x70);
    const __m256i lastIndex = _mm256_set1_epi8(toneTableLength);
    const __m256i eight = _mm256_set1_epi32(8 * step);
    const __m256i sixteen = _mm256_set1_epi32(16 * step);
    const __m256i twentyFour = _mm256_set1_epi32(24 * step);
    const __m256i thirtyTwo = _mm256_set1_epi32(32 * step);
    // The packs work within each 128-bit half; this puts the four-sample
    // pieces back in order.
    const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i base = _mm256_add_epi32(_mm256_set1_epi32(phase),
                                    _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step)));
    size_t j = 0;
    for (; j + width <= vectored; j += width) {
        const __m256i a = _mm256_srli_epi32(base, 16);
        const __m256i b = _mm256_srli_epi32(_mm256_add_epi32(base, eight), 16);
        const __m256i c = _mm256_srli_epi32(_mm256_add_epi32(base, sixteen), 16);
        const __m256i d = _mm256_srli_epi32(_mm256_add_epi32(base, twentyFour), 16);
        __m256i index = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        index = _mm256_min_epu8(_mm256_permutevar8x32_epi32(index, inOrder), lastIndex);
        const __m256i fromLow = _mm256_shuffle_epi8(low, _mm256_adds_epu8(index, outOfPiece));
        index = _mm256_sub_epi8(index, sixteens);
        const __m256i fromMiddle = _mm256_shuffle_epi8(middle, _mm256_adds_epu8(index, outOfPiece));
        index = _mm256_sub_epi8(index, sixteens);
        const __m256i fromHigh = _mm256_shuffle_epi8(high, _mm256_adds_epu8(index, outOfPiece));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            _mm256_or_si256(fromLow, _mm256_or_si256(fromMiddle, fromHigh)));
        base = _mm256_add_epi32(base, thirtyTwo);
    }
    if (j < count)
        writeToneSsse3(out + j, count - j, room - j, levels, phase + static_cast<int32_t>(j) * step, step);
}
#endif

ToneWriter toneWriter(ToneKernel kernel)
{
    switch (kernel) {
#if TONECAST_VECTOR_TONE
    case ToneKernel::avx2:
        return writeToneAvx2;
    case ToneKernel::ssse3:
        return writeToneSsse3;
#endif
    default:
        return writeTone;
    }
}

}  // namespace

ToneWriter writeToneSamples = toneWriter(fastestToneKernel());

bool toneKernelAvailable(ToneKernel kernel)
{
    switch (kernel) {
#if TONECAST_VECTOR_TONE
    case ToneKernel::avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    case ToneKernel::ssse3:
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3");
#endif
    case ToneKernel::portable:
        return true;
    default:
        return false;
    }
}

ToneKernel fastestToneKernel()
{
    if (toneKernelAvailable(ToneKernel::avx2))
        return ToneKernel::avx2;
    if (toneKernelAvailable(ToneKernel::ssse3))
        return ToneKernel::ssse3;
    return ToneKernel::portable;
}

bool useToneKernel(ToneKernel kernel)
{
    if (!toneKernelAvailable(kernel))
        return false;
    writeToneSamples = toneWriter(kernel);
    return true;
}

const PieceShape pieceShapes[timedSilence + 1] = {
    /* zeroBitPeriod */ {0, 0, 36},
    /* oneBitPeriod */ {1, 0, 36},
    /* fastCycle */ {1, 0, 18},
    /* slowLowPulse */ {0, 0, 18},
    /* slowHighPulse */ {0, 18, 18},
    /* fastLowPulse */ {1, 0, 9},
    /* fastHighPulse */ {1, 9, 9},
    /* timedSilence */ {0, 0, 0},
};

ShorterPiece shorterPiece(int piece, const TapeSource& source)
{
    const int32_t end = pieceShapes[piece].entries << 16;
    if (piece != timedSilence)
        return {end, 0};
    const auto samples = static_cast<int64_t>(source.silenceSeconds * samplesPerSecond + 0.5);
    return {samples > 0 ? duringTimedSilence : end, samples};
}

void timePulse(PulseClock& clock, const TapeSource& source)
{
    clock.rate = source.pulseRate;
    clock.samplesPerTick = samplesPerSecond % clock.rate == 0 ? samplesPerSecond / clock.rate : 0;
    if (clock.samplesPerTick != 0) {
        clock.samples = static_cast<int64_t>(source.pulseLength * clock.samplesPerTick);
        clock.left = clock.samples;
        return;
    }
    // Edge k lies at round(t × 44,100 / rate), t the pulses before it added
    // up: the whole samples of t × 44,100 / rate, and one more where what is
    // left is at least half a sample.  At most an hour at 2^32 per second:
    // well within 64 bits.
    const uint64_t rate = clock.rate;
    const uint64_t half = rate - rate / 2;
    const uint64_t total = clock.remainder + source.pulseLength * samplesPerSecond;
    const uint64_t remainder = total % rate;
    clock.samples = static_cast<int64_t>(total / rate + (remainder >= half) - (clock.remainder >= half));
    clock.remainder = remainder;
    clock.left = clock.samples;
}

namespace {

// The next `count` samples of the current recorded pulse.  A whole pulse of
// up to pulseLevelsLength samples goes in one copy of that length where the
// buffer has room: the levels past its end are overwritten by what follows.
void writePulse(uint8_t* out, int64_t count, int64_t room, const ToneGenerator& generator, const PulseClock& clock)
{
    const int64_t samples = clock.samples;
    const int64_t shaped = samples <= longestShapedPulse ? samples : gapPulseShape;
    const bool high = clock.piece == recordedHighPulse;
    const uint8_t* levels = generator.pulseLevels[high][shaped];
    const int64_t from = samples - clock.left;
    if (from == 0 && count <= pulseLevelsLength && room >= pulseLevelsLength) {
        std::memcpy(out, levels, pulseLevelsLength);
        return;
    }
    const int64_t end = from + count;
    int64_t i = from;
    for (; i < end && i < shaped; ++i)
        *out++ = levels[i];
    if (i < end)
        std::memset(out, generator.gapRests[high], static_cast<size_t>(end - i));
}

}  // namespace

void restartPhase(ToneGenerator& generator)
{
    static_cast<PieceClock&>(generator) = PieceClock{};
    generator.silenceLeft = 0;
    generator.pulses = PulseClock{};
}

namespace {

// Most pulses are short and come at a whole fraction of our rate: they are
// written straight from the batch the source has read, one wide copy each,
// while the buffer has room for a whole copy.  Returns where they end.
uint8_t* writeShortPulses(uint8_t* out, uint8_t* end, const ToneGenerator& generator, TapeSource& source)
{
    const uint32_t samplesPerTick = generator.pulses.samplesPerTick;
    const uint32_t* lengths = source.pulseBatch;
    size_t at = source.pulseAt;
    const size_t count = source.pulseCount;
    bool high = source.inverted;
    while (at < count && end - out >= pulseLevelsLength) {
        const uint32_t samples = lengths[at] * samplesPerTick;
        if (samples > longestShapedPulse || lengths[at] > longestShapedPulse)
            break;
        std::memcpy(out, generator.pulseLevels[high][samples], pulseLevelsLength);
        out += samples;
        high = !high;
        ++at;
    }
    source.pulseAt = at;
    source.inverted = high;
    return out;
}

}  // namespace

// A recording is nothing but pulses, until it ends in silence.
void fillPulses(ToneGenerator& generator, TapeSource& source, uint8_t* buffer, size_t length)
{
    PulseClock& clock = generator.pulses;
    uint8_t* out = buffer;
    uint8_t* const end = buffer + length;
    while (out < end) {
        if (clock.left == 0 && clock.samplesPerTick != 0 && clock.rate == source.pulseRate)
            out = writeShortPulses(out, end, generator, source);
        // Pulses of no samples pass within the sample; after the end nothing
        // more is fetched.
        while (clock.left == 0) {
            if (!fetchPulse(clock, source))
                clock.left = -1;
        }
        if (clock.left < 0) {
            std::memset(out, generator.silence, static_cast<size_t>(end - out));
            return;
        }
        const int64_t room = end - out;
        const int64_t count = clock.left < room ? clock.left : room;
        writePulse(out, count, room, generator, clock);
        clock.left -= count;
        out += count;
    }
}

void fillBuffer(ToneGenerator& generator, TapeSource& source, uint8_t* buffer, size_t length)
{
    source.fill(generator, buffer, length);
}
