#ifndef TONECAST_PLAYER_TONEGENERATOR_H
#define TONECAST_PLAYER_TONEGENERATOR_H

#include <cstddef>
#include <cstdint>

#include "tape/TapeBitSource.h"

// One table covers one bit period: 36 entries, walked by a 16.16 phase.
constexpr int toneTableLength = 36;
constexpr int32_t bitPeriodPhase = toneTableLength << 16;
// Phase added per sample for each bit period per second of base frequency.
constexpr int32_t phaseStepPerHertz = 53;
constexpr uint8_t silenceLevel = 127;

constexpr int32_t samplesPerSecond = 44100;

// Samples from `phase` up to the one at which the phase reaches `end`, the
// end of the current piece, and the next piece is fetched, at `step` per
// sample.
constexpr int32_t samplesUntilFetch(int32_t phase, int32_t step, int32_t end = bitPeriodPhase)
{
    return (end - phase + step - 1) / step;
}

// Phase added per sample at a base frequency.  Traditional timing steps 53
// per hertz (the period comes out about 1% long); exact timing rounds the
// true step, 36 << 16 per bit period at 44,100 samples per second.
int32_t phaseStep(double baseFrequency, TapeTiming timing);

// Where a piece lies in the tone tables: which table (0: one cycle per bit
// period, 1: two), the entry it starts at and how many it spans.  A timed
// silence spans none.
struct PieceShape {
    uint8_t table;
    uint8_t firstEntry;
    uint8_t entries;
};
extern const PieceShape pieceShapes[timedSilence + 1];

// The timing of the pieces: the phase within the current piece and the step
// by which it moves at each sample.  The buffer fill and the survey of a tape
// both keep time with it, so they fetch the same pieces at the same samples.
struct PieceClock {
    // Starts at the end of a bit period, so that the first sample fetches.
    int32_t phase = bitPeriodPhase;
    int32_t pieceEnd = bitPeriodPhase;
    // Samples of a timed silence still to come; the phase stands still.
    int64_t silenceLeft = 0;
    int piece = zeroBitPeriod;
    bool silent = false;
    bool inverted = false;
    int32_t step = 0;
    double stepFrequency = 0;
    TapeTiming stepTiming = TapeTiming::traditional;
};

// Whether the next piece is to be fetched at this sample.
inline bool pieceDue(const PieceClock& clock)
{
    return clock.silenceLeft == 0 && clock.phase >= clock.pieceEnd;
}

inline void fetchPiece(PieceClock& clock, TapeBitSource& source)
{
    clock.phase -= clock.pieceEnd;
    clock.piece = nextBit(source);
    clock.silent = source.silent;
    clock.inverted = source.inverted;
    clock.pieceEnd = pieceShapes[clock.piece].entries << 16;
    if (clock.piece == timedSilence)
        clock.silenceLeft = static_cast<int64_t>(source.silenceSeconds * samplesPerSecond + 0.5);
}

// A fetch may have changed the base frequency: the new step counts from the
// sample of the fetch on.
inline void followBaseFrequency(PieceClock& clock, const TapeBitSource& source)
{
    if (source.baseFrequency != clock.stepFrequency || source.timing != clock.stepTiming) {
        clock.stepFrequency = source.baseFrequency;
        clock.stepTiming = source.timing;
        clock.step = phaseStep(source.baseFrequency, source.timing);
    }
}

// Fetches the pieces due at this sample: afterwards a timed silence is under
// way or the phase lies within the current piece.
inline void fetchDuePieces(PieceClock& clock, TapeBitSource& source)
{
    while (pieceDue(clock))
        fetchPiece(clock, source);
    followBaseFrequency(clock, source);
}

// The samples from the current one up to the next fetch.
inline int64_t samplesToNextFetch(const PieceClock& clock)
{
    if (clock.silenceLeft > 0)
        return clock.silenceLeft;
    return samplesUntilFetch(clock.phase, clock.step, clock.pieceEnd);
}

// Moves the clock on by `samples`, no further than the next fetch.
inline void advanceClock(PieceClock& clock, int64_t samples)
{
    if (clock.silenceLeft > 0)
        clock.silenceLeft -= samples;
    else
        clock.phase += static_cast<int32_t>(samples) * clock.step;
}

// A piece clock with the two tone tables it plays the pieces from.
struct ToneGenerator : PieceClock {
    int8_t zeroTable[toneTableLength] = {};
    int8_t oneTable[toneTableLength] = {};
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

// Writes `length` samples, fetching a piece from the source whenever the
// phase passes the end of the current one.
void fillBuffer(ToneGenerator& generator, TapeBitSource& source, uint8_t* buffer, size_t length);

#endif
