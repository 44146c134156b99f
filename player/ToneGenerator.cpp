#include "player/ToneGenerator.h"

#include <cmath>
#include <cstring>

#include "tape/TapeBitSource.h"

void buildToneTable(int8_t table[toneTableLength], int32_t cycles, uint8_t amplitude)
{
    const double pi = 3.14159274f;
    for (int i = toneTableLength - 1; i >= 0; --i) {
        const double x = i * pi * cycles / 18.0;
        table[i] = static_cast<int8_t>(static_cast<int>(std::trunc(-amplitude * std::sin(x))));
    }
}

void buildToneTables(ToneGenerator& generator)
{
    buildToneTable(generator.oneTable, 2, 90);
    buildToneTable(generator.zeroTable, 1, 120);
}

namespace {

constexpr int32_t largestStep = 65535 * phaseStepPerHertz;
// Tone samples are written in unrolled groups; the last group of a bit period
// may run up to seven samples past it, which the next bit period overwrites.
// Those samples read table entries beyond the period, so the level tables
// reach as far as the largest step can carry the phase.
constexpr size_t groupLength = 8;
constexpr int paddedLevels = ((bitPeriodPhase - 1 + (groupLength - 1) * largestStep) >> 16) + 1;

// Table entries already offset to sample values.
struct SampleLevels {
    uint8_t zero[paddedLevels];
    uint8_t one[paddedLevels];
};

void toSampleLevels(const int8_t table[toneTableLength], uint8_t levels[paddedLevels])
{
    for (int i = 0; i < toneTableLength; ++i)
        levels[i] = static_cast<uint8_t>(table[i] + silenceLevel);
    std::memset(levels + toneTableLength, silenceLevel, paddedLevels - toneTableLength);
}

// How many samples a bit period has from a given phase on, for one step.
// From a phase below the step, as in every bit period that follows one at the
// same step, that is `samples` below `shortFrom` and one fewer from there on;
// only other phases need a division.
struct BitPeriodLength {
    int32_t step = 0;
    int32_t samples = 0;
    int32_t shortFrom = 0;

    void setStep(int32_t newStep)
    {
        step = newStep;
        samples = (bitPeriodPhase + step - 1) / step;
        shortFrom = bitPeriodPhase - (samples - 1) * step;
    }

    int32_t samplesFrom(int32_t phase) const
    {
        if (phase < step)
            return phase < shortFrom ? samples : samples - 1;
        return (bitPeriodPhase - phase + step - 1) / step;
    }
};

// The tone samples of one bit period from `phase` on; nothing changes within
// it, since the bit, the silent flag and the step change only at a fetch.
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

}  // namespace

void fillBuffer(ToneGenerator& generator, TapeBitSource& source, uint8_t* buffer, size_t length)
{
    // Kept in locals: stores into the buffer may alias anything reached
    // through a pointer, which would reload every field at every sample.
    SampleLevels levelTables;
    toSampleLevels(generator.zeroTable, levelTables.zero);
    toSampleLevels(generator.oneTable, levelTables.one);
    const uint8_t* levels = generator.table == generator.oneTable ? levelTables.one : levelTables.zero;
    int32_t phase = generator.phase;
    BitPeriodLength period;
    // A silent stretch is filled in one go when it ends, however many bit
    // periods it spans.
    size_t silentFrom = length;

    size_t k = 0;
    while (k < length) {
        // Above 44,515 bit periods per second one step can pass more than one.
        while (phase >= bitPeriodPhase) {
            const bool one = nextBit(source) != 0;
            generator.table = one ? generator.oneTable : generator.zeroTable;
            levels = one ? levelTables.one : levelTables.zero;
            phase -= bitPeriodPhase;
        }
        // The fetch may have changed the base frequency: the new step counts
        // from this sample on.
        const int32_t step = source.baseFrequency * phaseStepPerHertz;
        if (step != period.step)
            period.setStep(step);
        const auto untilFetch = static_cast<size_t>(period.samplesFrom(phase));
        const size_t room = length - k;
        const size_t count = untilFetch < room ? untilFetch : room;
        if (source.silent) {
            if (silentFrom == length)
                silentFrom = k;
        } else {
            if (silentFrom != length) {
                std::memset(buffer + silentFrom, silenceLevel, k - silentFrom);
                silentFrom = length;
            }
            writeTone(buffer + k, count, room, levels, phase, step);
        }
        phase += static_cast<int32_t>(count) * step;
        k += count;
    }
    if (silentFrom != length)
        std::memset(buffer + silentFrom, silenceLevel, length - silentFrom);
    generator.phase = phase;
}
