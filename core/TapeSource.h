#ifndef TONECAST_CORE_TAPESOURCE_H
#define TONECAST_CORE_TAPESOURCE_H

#include <cstddef>
#include <cstdint>

// The waveform pieces a tape is made of.  A bit period is one cycle at the
// base frequency (0) or two cycles at twice it (1); the other pieces are
// parts of one, and a timed silence lasts `silenceSeconds`.  Every cycle goes
// below the centre first, unless the source is `inverted`.
enum WavePiece : int {
    zeroBitPeriod = 0,
    oneBitPeriod = 1,
    // One cycle at twice the base frequency: half a bit period.
    fastCycle,
    // The first (low) or second (high) half of a cycle at the base frequency,
    // or at twice it.
    slowLowPulse,
    slowHighPulse,
    fastLowPulse,
    fastHighPulse,
    timedSilence,
    // A pulse of a recording: one level for `pulseLength` samples at
    // `pulseRate` per second, below the centre or above it.
    recordedLowPulse,
    recordedHighPulse,
};

// How bit periods map to time.  Files of version 0.09 and older play at the
// rate the player always had, just below their base frequency; version 0.10
// files play at exactly theirs, which records the speed of the cassette they
// were taken from.
enum class TapeTiming : uint8_t { traditional, exact };

// What a tape sets and what holds until it sets it again: the base
// frequency, and in a version 0.10 file the phase, the encoding and how to
// read its parity.
struct TapeSettings {
    double baseFrequency = 1200;
    // Waves upside down; in a recording: the next pulse is high.
    bool inverted = false;
    // Each bit four bit periods long: four cycles of 0 or eight of 1.
    bool slowBits = false;
    // Written by a tool that stored even and odd parity the wrong way round.
    bool parityNamesSwapped = false;
};

// A place on the tape and what is in force there: enough to play the tape
// on from there as a run from its start would.
struct TapePlace {
    // Where a UEF chunk's header starts, or where a recording's pulse does
    // in its pulse stream.
    uint64_t chunkOffset = 0;
    TapeSettings settings;
};

struct ToneGenerator;

// What a tape plays, one piece at a time, and what the tone generator reads
// beside each piece.  Each format has its own source beside its reader; the
// generator, the survey's timing and the deck know only this.
struct TapeSource : TapeSettings {
    // The current piece is heard as silence.
    bool silent = false;
    TapeTiming timing = TapeTiming::traditional;
    // The base frequency plays this many times as fast: 1, or turbo's 1.05.
    double speed = 1;
    // The length of the current timed silence.
    double silenceSeconds = 0;
    // Pulses of a recording: their lengths count samples at pulseRate, 0 for
    // a tape of tones.  The length of the current one, and those read ahead
    // and not yet played, which the generator may play straight from the
    // batch, moving pulseAt on and flipping `inverted` with each.
    uint32_t pulseRate = 0;
    uint64_t pulseLength = 0;
    const uint32_t* pulseBatch = nullptr;
    size_t pulseAt = 0;
    size_t pulseCount = 0;

    virtual ~TapeSource() = default;

    // Positions the source on the first piece of the tape, or on its end
    // when there is none.
    virtual void prime() = 0;
    // The next piece.  Once the tape has ended every piece is silent.
    virtual int nextPiece() = 0;
    // The tape has run past its end: no further piece is heard.
    virtual bool ended() const = 0;
    // The start of the tape, as the place a tape deck winds back to.
    virtual TapePlace start() const = 0;
    // Starts afresh at a place on the tape, as if the tape began there, and
    // primes.  True, changing nothing, when the tape cannot go there: a
    // failure is true, as everywhere in the core.
    virtual bool moveTo(const TapePlace& place) = 0;
    // Fills a buffer through the tone generator, which asks this source for
    // its pieces: fillTones made for the source's own type, or fillPulses.
    virtual void fill(ToneGenerator& generator, uint8_t* buffer, size_t length) = 0;

protected:
    TapeSource() = default;
    TapeSource(const TapeSource&) = default;
    TapeSource& operator=(const TapeSource&) = default;
};

#endif
