#ifndef TONECAST_CORE_UEF_UEFSURVEY_H
#define TONECAST_CORE_UEF_UEFSURVEY_H

#include <cstdint>

#include "core/TapeTimeline.h"
#include "core/uef/TapeBitSource.h"

// Plays a primed UEF tape through without making any sound, with the tone
// generator's exact timing, and notes its length and where each block is
// heard in its framed data chunks.  Gives up on the length after
// `maxBitPeriods` pieces.
TapeTimeline surveyTapeChunks(TapeBitSource& source, int bufferLength, int64_t maxBitPeriods);

#endif
