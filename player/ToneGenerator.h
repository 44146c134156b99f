#ifndef TONECAST_PLAYER_TONEGENERATOR_H
#define TONECAST_PLAYER_TONEGENERATOR_H

#include <cstddef>
#include <cstdint>

struct TapeBitSource;

// One table covers one bit period: 36 entries, walked by a 16.16 phase.
constexpr int toneTableLength = 36;
constexpr int32_t bitPeriodPhase = toneTableLength << 16;
// Phase added per sample for each bit period per second of base frequency.
constexpr int32_t phaseStepPerHertz = 53;
constexpr uint8_t silenceLevel = 127;

// Samples from `phase`, within a bit period, up to the one at which the phase
// reaches the next bit period and a bit is fetched, at `step` per sample.
constexpr int32_t samplesUntilFetch(int32_t phase, int32_t step)
{
    return (bitPeriodPhase - phase + step - 1) / step;
}

struct ToneGenerator {
    int8_t zeroTable[toneTableLength] = {};
    int8_t oneTable[toneTableLength] = {};
    const int8_t* table = zeroTable;
    // Starts one full bit period in, so that the first sample fetches a bit.
    int32_t phase = bitPeriodPhase;
};

// entry i = -amplitude × sin(i × π × cycles / 18), truncated toward zero,
// with π taken in single precision as the tables have always been built.
void buildToneTable(int8_t table[toneTableLength], int32_t cycles, uint8_t amplitude);

// A 1 bit is two cycles at amplitude 90, a 0 bit one cycle at amplitude 120.
void buildToneTables(ToneGenerator& generator);

// How the tone samples of a bit period are computed: a portable loop, or
// vectors of 16 (SSSE3) or 32 (AVX2) samples on x86 processors that have
// them.  All give the same samples; the fill uses the fastest available,
// and tests and benchmarks can choose.
enum class ToneKernel { portable, ssse3, avx2 };
bool toneKernelAvailable(ToneKernel kernel);
ToneKernel fastestToneKernel();
// False, changing nothing, when the processor lacks the kernel.
bool useToneKernel(ToneKernel kernel);

// Writes `length` samples, fetching a bit from the source whenever the phase
// passes the end of a bit period.
void fillBuffer(ToneGenerator& generator, TapeBitSource& source, uint8_t* buffer, size_t length);

#endif
