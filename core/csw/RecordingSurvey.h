#ifndef TONECAST_CORE_CSW_RECORDINGSURVEY_H
#define TONECAST_CORE_CSW_RECORDINGSURVEY_H

#include <cstdint>

#include "core/TapeTimeline.h"
#include "core/csw/RecordingSource.h"

// Times a primed recording's pulses as the buffer fill times them, and finds
// its blocks in them, the boundary between short and long pulses following
// their speed where `followSpeed` asks (RecordingBlocks).  Gives up on the
// length after `maxPulses` pulses.
TapeTimeline surveyRecording(RecordingSource& source, int bufferLength, int64_t maxPulses, bool followSpeed = false);

#endif
