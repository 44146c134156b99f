/*
 * Plays the source through without sound, pulse by pulse, summing the samples each takes;
 * lengthKnown is set only if the source ends before maxPulses.
 */
#include "core/csw/RecordingSurvey.h"

#include "core/ToneGenerator.h"
#include "core/csw/RecordingBlocks.h"

TapeTimeline surveyRecording(RecordingSource& source, int bufferLength, int64_t maxPulses, bool followSpeed)
{
    TapeTimeline timeline;
    RecordingBlocks blocks(source.pulseRate, followSpeed);
    PulseClock clock;
    int64_t sample = 0;
    for (int64_t pulses = 0; pulses < maxPulses; ++pulses) {
        if (!fetchPulse(clock, source)) {
            timeline.totalSamples = playedLength(sample, bufferLength);
            timeline.lengthKnown = true;
            break;
        }
        // Comes before the sum grows, as the blocks need the sample the pulse starts at.
        blocks.hear(source.pulseLength, sample, source.lastPulseOffset(), source.lastPulseIsHigh());
        sample += clock.samples;
    }
    blocks.finish(sample, timeline);
    return timeline;
}

