#ifndef TONECAST_CORE_CSW_PULSESTREAM_H
#define TONECAST_CORE_CSW_PULSESTREAM_H

#include <cstddef>
#include <cstdint>

// What a recording source reads: the pulses of a recording, each the length
// of a stretch of one level in samples at the recording's rate, the levels
// alternating, and where each starts, so that the recording can be played
// on from any of them.  A CSW file holds its pulses; a recording of sound
// has them found in its samples.
class PulseStream {
public:
    virtual ~PulseStream() = default;

    virtual uint32_t sampleRate() const = 0;
    // The first pulse is high.
    virtual bool startsHigh() const = 0;
    // Up to `count` pulses at once, and where each starts; fewer only at the
    // end.
    virtual size_t nextPulses(uint32_t* lengths, uint64_t* offsets, size_t count) = 0;
    // Goes back or on to the pulse that starts at `pulseAt`, as an offset
    // from nextPulses gave it; true on failure (a pipe cannot go back).
    virtual bool seekPulse(uint64_t pulseAt) = 0;

protected:
    PulseStream() = default;
    PulseStream(const PulseStream&) = default;
    PulseStream& operator=(const PulseStream&) = default;
};

#endif
