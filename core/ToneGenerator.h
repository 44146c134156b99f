#ifndef TONECAST_CORE_TONEGENERATOR_H
#define TONECAST_CORE_TONEGENERATOR_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/TapeConstants.h"
#include "core/TapeSource.h"

// One table covers one bit period: 36 entries, walked by a 16.16 phase.
constexpr int toneTableLength = 36;
constexpr int32_t bitPeriodPhase = toneTableLength << 16;
// Phase added per sample for each bit period per second of base frequency.
constexpr int32_t phaseStepPerHertz = 53;
constexpr uint8_t silenceLevel = 127;

// How the signal is played, beyond what the tape sets: upside down, every
// sample x heard as 255 - x (silence at 127 as 128, a high half cycle as a
// low one), and at a share of the full swing.  The share scales the samples
// of half cycles alone, as halfCycleSample says; silence and the rests of
// long pulses keep their levels, so that they stay where a decoder cutting
// at the centre expects them, however quiet the tones.
constexpr int fullLevelPercent = 100;
constexpr int lowestLevelPercent = 1;
struct OutputSignal {
    bool inverted = false;
    int levelPercent = fullLevelPercent;
};

constexpr bool operator==(OutputSignal a, OutputSignal b)
{
    return a.inverted == b.inverted && a.levelPercent == b.levelPercent;
}
constexpr bool operator!=(OutputSignal a, OutputSignal b)
{
    return !(a == b);
}

// A sample that is not part of a half cycle: it only turns over.
constexpr uint8_t steadySample(uint8_t sample, OutputSignal signal)
{
    return static_cast<uint8_t>(signal.inverted ? 255 - sample : sample);
}

// A sample x of a half cycle becomes 127.5 + (x - 127.5) × levelPercent / 100,
// rounded away from the centre to a whole level, so that no half cycle
// shrinks onto the centre or across it.
constexpr uint8_t halfCycleSample(uint8_t sample, OutputSignal signal)
{
    // In two-hundredths of a level, where every term is whole.
    const int unit = 2 * fullLevelPercent;
    const int centre = 255 * fullLevelPercent;
    const int fromCentre = (2 * sample - 255) * signal.levelPercent;
    const int level = fromCentre > 0 ? (centre + fromCentre + unit - 1) / unit : (centre + fromCentre) / unit;
    return steadySample(static_cast<uint8_t>(level), signal);
}

// Samples from `phase` up to the one at which the phase reaches `end`, the
// end of the current piece, and the next piece is fetched, at `step` per
// sample.
constexpr int32_t samplesUntilFetch(int32_t phase, int32_t step, int32_t end = bitPeriodPhase)
{
    return (end - phase + step - 1) / step;
}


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
    int piece = zeroBitPeriod;
    int32_t step = 0;
    // The base frequency, as bits, that `step` was worked out for; none yet.
    uint64_t stepFrequencyBits = ~uint64_t{0};
};

// Whether the next piece is to be fetched at this sample.
inline bool pieceDue(const PieceClock& clock)
{
    return clock.phase >= clock.pieceEnd;
}

// A timed silence is due again only when its samples have run out.
constexpr int32_t duringTimedSilence = INT32_MAX;

// The pieces other than whole bit periods: where the piece ends and, for a
// timed silence, the samples it lasts (0 for the others).  The phase stands
// still during a timed silence, and the piece after it starts from the same
// remainder.  (Both come back by value: the fill keeps the clock and the
// count in registers.)
struct ShorterPiece {
    int32_t end;
    int64_t silence;
};
ShorterPiece shorterPiece(int piece, const TapeSource& source);

template <class Source>
inline void fetchPiece(PieceClock& clock, Source& source, int64_t& silenceLeft)
{
    clock.phase -= clock.pieceEnd;
    clock.piece = source.nextPiece();
    clock.pieceEnd = bitPeriodPhase;
    if (__builtin_expect(clock.piece > oneBitPeriod, 0)) {
        const ShorterPiece shorter = shorterPiece(clock.piece, source);
        clock.pieceEnd = shorter.end;
        silenceLeft = shorter.silence;
    }
}

// How the step follows from the base frequency: its product with `scale`,
// plus `rounding`, truncated.  Whole base frequencies times 53 are exact.
struct StepRule {
    double scale;
    double rounding;
};

constexpr StepRule stepRule(TapeTiming timing)
{
    return timing == TapeTiming::traditional
        ? StepRule{phaseStepPerHertz, 0}
        : StepRule{static_cast<double>(bitPeriodPhase) / samplesPerSecond, 0.5};
}

// Tapes set base frequencies up to 65,535; turbo plays none faster, so that
// no step passes the largest the level tables allow for.
constexpr double highestPlayedFrequency = 65535;

// The phase step per sample for a base frequency played `speed` times as
// fast.
inline int32_t stepFor(double baseFrequency, double speed, StepRule rule)
{
    const double played = baseFrequency * speed;
    return static_cast<int32_t>((played < highestPlayedFrequency ? played : highestPlayedFrequency) * rule.scale
                                + rule.rounding);
}

// A fetch may have changed the base frequency: the new step counts from the
// sample of the fetch on.  Returns whether the step was worked out anew.
// Comparing the bits of the frequency keeps the work of a new step, which
// would lie in the path of every sample, to the fetches that change it.
inline bool followBaseFrequency(PieceClock& clock, const TapeSource& source, StepRule rule)
{
    uint64_t bits;
    std::memcpy(&bits, &source.baseFrequency, sizeof bits);
    if (__builtin_expect(bits == clock.stepFrequencyBits, 1))
        return false;
    clock.stepFrequencyBits = bits;
    clock.step = stepFor(source.baseFrequency, source.speed, rule);
    return true;
}

// Fetches the pieces due at this sample: afterwards the phase lies within
// the current piece, or a timed silence is under way.  Returns whether the
// step was worked out anew.
template <class Source>
inline bool fetchDuePieces(PieceClock& clock, Source& source, StepRule rule, int64_t& silenceLeft)
{
    while (pieceDue(clock))
        fetchPiece(clock, source, silenceLeft);
    return followBaseFrequency(clock, source, rule);
}

// Plays up to `room` samples of a timed silence; returns how many.
inline int64_t advanceTimedSilence(PieceClock& clock, int64_t& silenceLeft, int64_t room)
{
    const int64_t samples = silenceLeft < room ? silenceLeft : room;
    silenceLeft -= samples;
    if (silenceLeft == 0)
        clock.pieceEnd = 0;
    return samples;
}

// The largest step either timing gives, at 65,535 bit periods per second.
constexpr int32_t largestStep = 3506042;
// Tone samples are written in unrolled groups; the last group of a piece may
// run up to seven samples past it, which the next piece overwrites.  Those
// samples read table entries beyond the piece, so the level tables reach as
// far as the largest step can carry the phase past the end of a bit period.
constexpr size_t groupLength = 8;
constexpr int paddedLevels = ((bitPeriodPhase - 1 + (groupLength - 1) * largestStep) >> 16) + 1;

// How many samples each kind of piece has from a given phase on, worked out
// again whenever the step changes.  From a phase below the step, as in every
// piece that follows one at the same step, that is `samples` below
// `shortFrom` and one fewer from there on; only other phases need a
// division.
struct PieceLengths {
    int32_t step = 0;
    int32_t end[timedSilence] = {};
    int32_t samples[timedSilence] = {};
    int32_t shortFrom[timedSilence] = {};

    void setStep(int32_t newStep)
    {
        step = newStep;
        for (int i = 0; i < timedSilence; ++i) {
            end[i] = pieceShapes[i].entries << 16;
            samples[i] = samplesUntilFetch(0, step, end[i]);
            shortFrom[i] = end[i] - (samples[i] - 1) * step;
        }
    }

    int32_t samplesFrom(int piece, int32_t phase) const
    {
        if (phase < step)
            return phase < shortFrom[piece] ? samples[piece] : samples[piece] - 1;
        return samplesUntilFetch(phase, step, end[piece]);
    }
};

// The timing of a recording's pulses, which have no phase: each lasts from
// its edge to the next.  Pulses are timed by their running total, never one
// by one, so that rounding does not drift: every edge falls on the sample
// nearest to it.
struct PulseClock {
    // What is left of the total below a whole sample, in samples times the
    // recording's rate.
    uint64_t remainder = 0;
    // The rate the clock was set for, none yet.
    uint32_t rate = 0;
    // 44,100 / rate when that is whole: then every pulse is a whole number
    // of samples long and nothing is left over.  0 when it is not whole.
    uint32_t samplesPerTick = 0;
    int64_t samples = 0;
    // Samples of the current pulse still to play; -1 after the end.
    int64_t left = 0;
    int piece = zeroBitPeriod;
};

// Works out the samples of the pulse just fetched, where the recording's
// rate is not a whole fraction of ours, or not yet known.
void timePulse(PulseClock& clock, const TapeSource& source);

// Fetches the next pulse and works out its samples; false once the
// recording has ended.
template <class Source>
inline bool fetchPulse(PulseClock& clock, Source& source)
{
    clock.piece = source.nextPiece();
    if (__builtin_expect(clock.piece < recordedLowPulse, 0))
        return false;
    if (__builtin_expect(clock.samplesPerTick == 0 || clock.rate != source.pulseRate, 0)) {
        timePulse(clock, source);
        return true;
    }
    clock.samples = static_cast<int64_t>(source.pulseLength * clock.samplesPerTick);
    clock.left = clock.samples;
    return true;
}

// A recorded pulse is half a sine stretched over its samples, at the level
// of the slow tone's half cycle when it is nearer to that than to the fast
// one's.  A pulse longer than a whole slow cycle is a gap in the recording,
// not a tone: it starts as a slow half cycle and then rests near the centre,
// so that no machine takes it for a signal.  The rest keeps the gap's side,
// a level and a half from our centre (127.5, halfway between two levels) and
// a level or two from the format's zero (128): a decoder cutting at either
// sees the gap end at the recording's next edge and nowhere before, and the
// ringing a resampler adds, a fraction of a level, cannot carry the rest
// across.  Turned over, each rest is the other (255 - 129 = 126).
constexpr int longestShapedPulse = 36;
constexpr int gapPulseShape = 18;
// By level (low, high).
constexpr uint8_t gapRestLevels[2] = {silenceLevel - 1, silenceLevel + 2};
constexpr int slowPulseFrom = 14;
constexpr int pulseLevelsLength = 48;

// A piece clock with the two tone tables it plays the pieces from.
struct ToneGenerator : PieceClock {
    int8_t zeroTable[toneTableLength] = {};
    int8_t oneTable[toneTableLength] = {};
    // The table entries as samples, upright and upside down, silence beyond
    // the end; indexed by the table, so that choosing one takes no branch on
    // bits that come at random.
    uint8_t levels[2][2][paddedLevels] = {};
    // Where each piece, upright or upside down, starts in them.
    const uint8_t* pieceLevels[2][timedSilence] = {};
    // The samples of recorded pulses up to longestShapedPulse long, by level
    // (low, high) and length, each followed by the rest of a gap at its
    // level, so that a pulse, and a gap up to pulseLevelsLength long, can be
    // written whole in a few wide copies.
    uint8_t pulseLevels[2][longestShapedPulse + 1][pulseLevelsLength] = {};
    // The signal all the levels are played as, with its silence and the
    // rests of gaps by level (low, high).
    OutputSignal signal;
    uint8_t silence = silenceLevel;
    uint8_t gapRests[2] = {gapRestLevels[0], gapRestLevels[1]};
    PieceLengths lengths;
    int64_t silenceLeft = 0;
    PulseClock pulses;
};

// From the next sample on, the generator starts a piece on a bit-period
// boundary, as at the start of the tape.
void restartPhase(ToneGenerator& generator);

// entry i = -amplitude × sin(i × π × cycles / 18), truncated toward zero,
// with π taken in single precision as the tables have always been built.
void buildToneTable(int8_t table[toneTableLength], int32_t cycles, uint8_t amplitude);

// A 1 bit is two cycles at amplitude 90, a 0 bit one cycle at amplitude 120;
// the levels are those of the plain signal.
void buildToneTables(ToneGenerator& generator);

// Every level of the tones, pulses, silence and rests as `signal` plays
// them, from the next sample the generator writes on: the tables hold them,
// so that the fill costs the same for any signal.
void setOutputSignal(ToneGenerator& generator, OutputSignal signal);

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
// phase passes the end of the current one: through the fill the source has
// for its own kind of pieces (TapeSource::fill), fillTones or fillPulses.
void fillBuffer(ToneGenerator& generator, TapeSource& source, uint8_t* buffer, size_t length);

// The tone samples of one piece, by the kernel in use.
using ToneWriter = void (*)(uint8_t* out, size_t count, size_t room, const uint8_t* levels, int32_t phase,
                            int32_t step);
extern ToneWriter writeToneSamples;

// The samples of the current piece from here on, as far as the buffer goes.
inline size_t samplesInBuffer(const PieceLengths& lengths, const PieceClock& clock, size_t room)
{
    const auto untilFetch = static_cast<size_t>(lengths.samplesFrom(clock.piece, clock.phase));
    return untilFetch < room ? untilFetch : room;
}

// The fill of a source of tones, made for each kind of source: asking its
// own type for the next piece is a plain call, where asking through the
// interface would cost a call through its table at every piece.
template <class Source>
void fillTones(ToneGenerator& generator, Source& source, uint8_t* buffer, size_t length)
{
    // Kept in locals: stores into the buffer may alias anything reached
    // through a pointer, which would reload every field at every sample.
    PieceClock clock = generator;
    PieceLengths lengths = generator.lengths;
    int64_t silenceLeft = generator.silenceLeft;
    uint8_t* out = buffer;
    uint8_t* const end = buffer + length;
    // The timing is settled when the tape is opened, before any fill.
    const StepRule rule = stepRule(source.timing);
    const uint8_t silence = generator.silence;
    const auto fetch = [&] {
        if (__builtin_expect(fetchDuePieces(clock, source, rule, silenceLeft), 0))
            lengths.setStep(clock.step);
    };
    const auto advance = [&](size_t count) {
        clock.phase += static_cast<int32_t>(count) * clock.step;
        out += count;
    };

    while (out < end) {
        fetch();
        // A silent stretch, timed silences included, is filled in one go
        // when it ends, however many pieces it spans.
        if (source.silent) {
            uint8_t* const silentFrom = out;
            do {
                const auto room = static_cast<size_t>(end - out);
                if (__builtin_expect(silenceLeft > 0, 0))
                    out += advanceTimedSilence(clock, silenceLeft, static_cast<int64_t>(room));
                else
                    advance(samplesInBuffer(lengths, clock, room));
                if (out == end)
                    break;
                fetch();
            } while (source.silent);
            std::memset(silentFrom, silence, static_cast<size_t>(out - silentFrom));
            continue;
        }
        const auto room = static_cast<size_t>(end - out);
        const size_t count = samplesInBuffer(lengths, clock, room);
        writeToneSamples(out, count, room, generator.pieceLevels[source.inverted][clock.piece], clock.phase,
                         clock.step);
        advance(count);
    }
    static_cast<PieceClock&>(generator) = clock;
    generator.silenceLeft = silenceLeft;
    generator.lengths = lengths;
}

// The fill of a source of recorded pulses.
void fillPulses(ToneGenerator& generator, TapeSource& source, uint8_t* buffer, size_t length);

#endif
