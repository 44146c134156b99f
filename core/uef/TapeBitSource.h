#ifndef TONECAST_CORE_UEF_TAPEBITSOURCE_H
#define TONECAST_CORE_UEF_TAPEBITSOURCE_H

#include <cstddef>
#include <cstdint>

class CswFile;
class UefFile;
struct TapeBitSource;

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

// Produces the next piece of the current chunk.
using BitHandler = int (*)(TapeBitSource&);

// How bit periods map to time.  Files of version 0.09 and older play at the
// rate the player always had, just below their base frequency; version 0.10
// files play at exactly theirs, which records the speed of the cassette they
// were taken from.
enum class TapeTiming : uint8_t { traditional, exact };

// What a tape's chunks set and what holds until they set it again: the base
// frequency, and in a version 0.10 file the phase, the encoding and how to
// read its parity.
struct TapeSettings {
    double baseFrequency = 1200;
    // In a recording: the next pulse is high.
    bool inverted = false;
    // Each bit four bit periods long: four cycles of 0 or eight of 1.
    bool slowBits = false;
    // Written by a tool that stored even and odd parity the wrong way round.
    bool parityNamesSwapped = false;
};

// A chunk of the tape and what is in force where it starts: enough to play
// the tape on from there as a run from its start would.
struct TapePlace {
    // Where the chunk's header starts; in a recording, where the pulse does
    // in its pulse stream.
    uint64_t chunkOffset = 0;
    TapeSettings settings;
};

// Walks the tape chunks (high ID byte 0x01) of an open UefFile and delivers
// one waveform piece at a time.  Files up to version 0.09 deliver only bit
// periods of 0 and 1; silent ones where `silent` is set.  Bit periods are
// counted at baseFrequency, the number of bit periods per second.
struct TapeBitSource : TapeSettings {
    UefFile* tape = nullptr;
    // Set instead of `tape` for a recording, whose pulses are played as they
    // come, with no chunks around them.
    CswFile* recording = nullptr;
    uint64_t pulseLength = 0;
    uint32_t pulseRate = 0;
    // No pulse plays longer than an hour, in samples at pulseRate.
    uint64_t longestPulse = 0;
    // The recording's pulses, read a batch at a time, and where each starts.
    static constexpr size_t pulseBatchSize = 1024;
    size_t pulseAt = 0;
    size_t pulseCount = 0;
    uint32_t pulseBatch[pulseBatchSize];
    uint64_t pulseOffsets[pulseBatchSize];
    // A pulse was asked for after the last: the recording has ended there,
    // as a UEF tape ends at the search after its last chunk.
    bool pulsesEnded = false;
    BitHandler handler = nullptr;
    int32_t counterA = 0;
    // Raw bit data chunks may hold up to 2^35 bits, so their bit count and
    // the count of bits delivered (counterB) are wide.
    int64_t counterB = 0;
    int64_t totalBits = 0;
    uint8_t dataByte = 0;
    bool needChunk = false;
    bool silent = false;
    TapeTiming timing = TapeTiming::traditional;

    // The rest of a bit that lasts several bit periods, and what comes after.
    int repeatsLeft = 0;
    int repeatedPiece = 0;
    BitHandler bitHandler = nullptr;
    bool needChunkAfterBit = false;
    // Cycles at twice the base frequency still to come in a carrier.
    int64_t cyclesLeft = 0;
    double silenceSeconds = 0;
    // The packet format of a defined-format data chunk.
    struct PacketFormat {
        int dataBits = 8;
        int parity = 0;
        int stopBits = 1;
        bool extraCycle = false;
    } packet;
    // Cycles of a 0x0114 chunk: which of them are pulses.
    bool firstIsPulse = false;
    bool lastIsPulse = false;
    // Chunks started so far: a listener can tell where each one begins.
    uint64_t chunksStarted = 0;
    // The place of the chunk acted on last, as it was before.
    TapePlace place;
};

// Plays `recording`, from its first pulse once primed.
void attachRecording(TapeBitSource& source, CswFile& recording);

// Reads the next batch of a recording's pulses; false at its end.
bool readPulseBatch(TapeBitSource& source);

// The next pulse of a recording, high or low, its length in pulseLength: the
// levels alternate from the one the recording starts with.  At the end, a
// silent bit period.
inline int nextRecordedPulse(TapeBitSource& source)
{
    if (__builtin_expect(source.pulseAt == source.pulseCount, 0) && !readPulseBatch(source)) {
        source.silent = true;
        source.pulsesEnded = true;
        return zeroBitPeriod;
    }
    const uint64_t length = source.pulseBatch[source.pulseAt++];
    source.pulseLength = length < source.longestPulse ? length : source.longestPulse;
    const bool high = source.inverted;
    source.inverted = !high;
    return high ? recordedHighPulse : recordedLowPulse;
}

// Where the pulse nextRecordedPulse gave last starts in the recording's
// pulse stream, and its level: the place to play the recording on from.
inline uint64_t recordedPulseOffset(const TapeBitSource& source)
{
    return source.pulseOffsets[source.pulseAt - 1];
}

inline bool recordedPulseIsHigh(const TapeBitSource& source)
{
    return !source.inverted;
}

// Whether the tape has run past its end: no further piece is heard.
bool tapeEnded(const TapeBitSource& source);

// The start of the tape, as the place a tape deck winds back to.
TapePlace tapeStart(const TapeBitSource& source);

// Positions the source on the first playable chunk, starting with the chunk
// the tape's cursor is on; sets the tape's wrapped state when there is none.
void primeTapeBitSource(TapeBitSource& source);

// Starts the source afresh at a place on its tape, as if the tape began
// there.  False, changing nothing, when the tape cannot go there.
bool moveTapeBitSource(TapeBitSource& source, const TapePlace& place);

// Finds the next tape chunk after the current one and prepares its handler.
void loadNextChunk(TapeBitSource& source);

// The next piece (a bit, for files up to 0.09).  Once the tape has wrapped
// past its end no further chunk is loaded: every piece is a silent bit period.
int nextBit(TapeBitSource& source);

// A float as 0.10 files store it: IEEE 754 single precision, little-endian.
double decodeFloat32(const uint8_t bytes[4]);

#endif
