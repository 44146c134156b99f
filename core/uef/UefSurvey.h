#ifndef TONECAST_CORE_UEF_UEFSURVEY_H
#define TONECAST_CORE_UEF_UEFSURVEY_H

#include <cstdint>
#include <vector>

#include "core/TapeTimeline.h"
#include "core/uef/TapeBitSource.h"

// Where a carrier chunk starts playing, and what is in force there.
struct CarrierAt {
    TapePlace place;
    int64_t sample;
};

// Plays a primed UEF tape through without making any sound, with the tone
// generator's exact timing, and notes its length and where each block is
// heard in its framed data chunks.  Gives up on the length after
// `maxBitPeriods` pieces.  Where `carriers` is given, it gets every carrier
// chunk heard, in order.
TapeTimeline surveyTapeChunks(TapeBitSource& source, int bufferLength, int64_t maxBitPeriods,
                              std::vector<CarrierAt>* carriers = nullptr);

#endif
