#ifndef TONECAST_CONSOLE_TAPESURVEY_H
#define TONECAST_CONSOLE_TAPESURVEY_H

#include <cstdint>

#include "core/TapeTimeline.h"
#include "core/uef/Turbo.h"

// Whether a tape can be read again, and its place changed: not a pipe or a
// device, whose bytes belong to the player.
bool isRegularFile(const char* fileName);

// Opens the tape file anew, on a reader of its own, and surveys it as it
// plays under `turbo` (see surveyTapeImage).  A tape that is no regular file
// is surveyed only with `readOnce`, when nothing else is to read it; one that
// cannot be opened has no known length.
TapeTimeline surveyTape(const char* fileName, int bufferLength, int64_t maxPieces, bool readOnce = false,
                        const TurboPlan& turbo = TurboPlan{});

// Turbo for the UEF tape in the file: planned from a survey of its own where
// the file can be read twice, else only the faster pieces.
TurboPlan planTurboFor(const char* fileName, int bufferLength);

#endif
