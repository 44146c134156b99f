// The tape chunks as files up to version 0.09 mean them: every piece a bit
// period of 0 or 1.
#include <algorithm>

#include "core/uef/ChunkHandlers.h"
#include "core/uef/Turbo.h"
#include "core/uef/UefChunks.h"

namespace {

// Files of version 0.08 and older give carrier and gap lengths in
// milliseconds rather than in bit periods.
bool countsInMilliseconds(const TapeBitSource& source)
{
    return source.tape->version() <= 8;
}

// 64-bit, because base frequency × count can reach 65,535 × 65,536.
int32_t millisecondsToBitPeriods(const TapeBitSource& source, int64_t milliseconds)
{
    return static_cast<int32_t>(static_cast<int64_t>(source.baseFrequency) * milliseconds / 1000);
}

int explicitBit(TapeBitSource& source)
{
    return rawBit(source, false);
}

int toneBit(TapeBitSource& source)
{
    if (source.tonePeriodsAfterNext == 0)
        source.needChunk = true;
    --source.tonePeriodsAfterNext;
    return 1;
}

// With no ones after the 0 the chunk ends right after it.
int dummyToneBit(TapeBitSource& source)
{
    if (source.periodsToDummyZero != 0) {
        if (--source.periodsToDummyZero != 0)
            return 1;
        if (source.onesAfterDummyZero <= 0)
            source.needChunk = true;
        return 0;
    }
    if (--source.onesAfterDummyZero <= 0)
        source.needChunk = true;
    return 1;
}

void startToneCount(TapeBitSource& source, bool silent)
{
    source.handler = toneBit;
    source.tonePeriodsAfterNext = readValue16(source);
    if (countsInMilliseconds(source))
        source.tonePeriodsAfterNext = millisecondsToBitPeriods(source, source.tonePeriodsAfterNext);
    // A count of N plays N + 1 bit periods.
    if (source.tonePeriodsAfterNext != 0 && source.speed != 1) {
        int64_t periods = piecesKeepingSeconds(source, int64_t{source.tonePeriodsAfterNext} + 1);
        const int64_t most = silent ? -1 : carrierCut(source);
        if (most >= 0)
            periods = std::min(periods, most);
        source.tonePeriodsAfterNext = static_cast<int32_t>(std::max<int64_t>(periods - 1, 1));
    }
    source.needChunk = source.tonePeriodsAfterNext == 0;
    source.silent = silent;
}

void startDummyTone(TapeBitSource& source)
{
    source.handler = dummyToneBit;
    const int64_t first = readValue16(source) + 1;
    const int64_t second = readValue16(source);
    if (countsInMilliseconds(source)) {
        source.periodsToDummyZero = millisecondsToBitPeriods(source, first);
        source.onesAfterDummyZero = millisecondsToBitPeriods(source, second);
    } else {
        source.periodsToDummyZero = static_cast<int32_t>(first);
        source.onesAfterDummyZero = static_cast<int32_t>(second);
    }
    // The ones before the dummy byte's 0 are the carrier's, but for ten.
    if (source.speed != 1) {
        int64_t leading = piecesKeepingSeconds(source, source.periodsToDummyZero - 1);
        int64_t trailing = piecesKeepingSeconds(source, source.onesAfterDummyZero);
        cutCarrierParts(carrierCut(source), leading, trailing);
        source.periodsToDummyZero = static_cast<int32_t>(leading + 1);
        source.onesAfterDummyZero = trailing;
    }
    source.periodsToDummyZero += 10;
    source.needChunk = false;
    source.silent = false;
}

}  // namespace

void actOnVersion009Chunk(TapeBitSource& source)
{
    switch (source.tape->chunkId()) {
    case framedDataChunk:
        startFramedData(source, implicitBit);
        break;
    case rawBitsChunk:
        // Files that count in milliseconds have no byte of unused bits.
        startRawBits(source, explicitBit, !countsInMilliseconds(source));
        break;
    case carrierChunk:
        startToneCount(source, false);
        break;
    case dummyByteCarrierChunk:
        startDummyTone(source);
        break;
    case gapChunk:
        startToneCount(source, true);
        break;
    case baseFrequencyChunk: {
        // A base frequency of 0 would freeze the tape forever.
        const int32_t frequency = readValue16(source);
        if (frequency != 0)
            source.baseFrequency = frequency;
        break;
    }
    default:
        break;
    }
}
