/*
 * Hands a recording's pulses to the generator in batches, a new one read when nextPulse has used
 * up the last. Attaching and seeking set the level, then prime empties the batch, so no pulse from
 * the old place plays.
 */
#include "core/csw/RecordingSource.h"

#include "core/ToneGenerator.h"
#include "core/csw/PulseStream.h"

namespace {

const uint64_t longestPulseSeconds = 3600;

}  // namespace

void RecordingSource::attach(PulseStream& pulses)
{
    static_cast<TapeSettings&>(*this) = TapeSettings{};
    silent = false;
    pulseLength = 0;
    recording = &pulses;
    inverted = pulses.startsHigh();
    prime();
}

bool RecordingSource::readBatch()
{
    pulseAt = 0;
    pulseCount = recording->nextPulses(pulseLengths, pulseOffsets, pulseBatchSize);
    return pulseCount > 0;
}

void RecordingSource::prime()
{
    pulseRate = recording->sampleRate();
    // At 44,100 samples a second this is 158,760,000 samples.
    longestPulse = longestPulseSeconds * pulseRate;
    pulseAt = pulseCount = 0;
    pulsesEnded = false;
    silent = false;
}

TapePlace RecordingSource::start() const
{
    TapePlace first;
    first.chunkOffset = 0;
    first.settings.inverted = recording->startsHigh();
    return first;
}

bool RecordingSource::moveTo(const TapePlace& at)
{
    // True is failure: the settings and the pulses left in the batch stay as they were.
    if (recording->seekPulse(at.chunkOffset))
        return true;
    static_cast<TapeSettings&>(*this) = at.settings;
    prime();
    return false;
}

void RecordingSource::fill(ToneGenerator& generator, uint8_t* buffer, size_t length)
{
    fillPulses(generator, *this, buffer, length);
}
