#ifndef TONECAST_CORE_CSW_RECORDINGSOURCE_H
#define TONECAST_CORE_CSW_RECORDINGSOURCE_H

#include <cstddef>
#include <cstdint>

#include "core/TapeSource.h"

class PulseStream;

// Plays the pulses of a recording (a CSW file's, or those found in a
// recording of sound) as they come, with no chunks around
// them: the levels alternate from the one the recording starts with.
struct RecordingSource final : TapeSource {
    PulseStream* recording = nullptr;
    // No pulse plays longer than an hour, in samples at pulseRate.
    uint64_t longestPulse = 0;
    // The pulses, read a batch at a time, and where each starts.
    static constexpr size_t pulseBatchSize = 1024;
    uint32_t pulseLengths[pulseBatchSize];
    uint64_t pulseOffsets[pulseBatchSize];
    // A pulse was asked for after the last: the recording has ended there,
    // as a UEF tape ends at the search after its last chunk.
    bool pulsesEnded = false;

    RecordingSource() { pulseBatch = pulseLengths; }
    RecordingSource(const RecordingSource&) = delete;
    RecordingSource& operator=(const RecordingSource&) = delete;

    // Starts afresh on `pulses`, from the first once primed.
    void attach(PulseStream& pulses);

    void prime() override;
    int nextPiece() override { return nextPulse(); }
    bool ended() const override { return pulsesEnded; }
    TapePlace start() const override;
    bool moveTo(const TapePlace& at) override;
    void fill(ToneGenerator& generator, uint8_t* buffer, size_t length) override;

    // The next pulse, high or low, its length in pulseLength.  At the end, a
    // silent bit period.
    int nextPulse()
    {
        if (__builtin_expect(pulseAt == pulseCount, 0) && !readBatch()) {
            silent = true;
            pulsesEnded = true;
            return zeroBitPeriod;
        }
        const uint64_t length = pulseLengths[pulseAt++];
        pulseLength = length < longestPulse ? length : longestPulse;
        const bool high = inverted;
        inverted = !high;
        return high ? recordedHighPulse : recordedLowPulse;
    }

    // Where the pulse nextPulse gave last starts in the recording's pulse
    // stream, and its level: the place to play the recording on from.
    uint64_t lastPulseOffset() const { return pulseOffsets[pulseAt - 1]; }
    bool lastPulseIsHigh() const { return !inverted; }

private:
    // Reads the next batch of pulses; false at the end.
    bool readBatch();
};

#endif
