#ifndef TONECAST_CORE_TAPETIMELINE_H
#define TONECAST_CORE_TAPETIMELINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/TapeSource.h"
#include "core/TapeBlocks.h"

// Where a block of a file begins on the tape: the sample at which the first
// bit of its framed data chunk is fetched.  Its lead-in is where a tape deck
// would wind back to for it: the carrier chunk just before that chunk (with
// only chunks that play nothing in between), or else the chunk itself.
struct BlockStart {
    int64_t sample;
    std::string name;
    uint16_t number;
    TapePlace leadIn;
    int64_t leadInSample;
    // The whole header, and whether the data that follows it ends in its CRC.
    BlockHeader header = {};
    bool dataIntact = false;
};

// What the survey heard but could not read as a block, from `sample` to
// `endSample`: a block whose header CRC is wrong (`header` holds what was
// read of it), or data in no format the survey knows, such as a protected
// loader's own.
struct TapeNote {
    enum Kind { damagedHeader, unreadable } kind;
    int64_t sample;
    int64_t endSample;
    BlockHeader header;
};

// What the survey of a recording of sound measured of it, for the end of
// its catalogue: what the recording is, the level of its tones (the peaks
// of its carrier against full scale, on average and for its quietest and
// loudest stretch) and their speed against the tones' own (1.018: 1.8 %
// fast).
struct SoundFigures {
    bool measured = false;
    std::string recording;
    bool tonesHeard = false;
    double levelDb = 0;
    double quietestDb = 0;
    double loudestDb = 0;
    double speed = 1;
};

struct TapeTimeline {
    // False when the tape could not be read again or is longer than the
    // survey was allowed to look.
    bool lengthKnown = false;
    // Samples the player produces before it stops at the end of the tape,
    // whole buffers included.
    int64_t totalSamples = 0;
    std::vector<BlockStart> blocks;
    std::vector<TapeNote> notes;
    SoundFigures sound;
};

// About 15 hours of tape at the default base frequency: longer tapes are
// damaged or made up, and are played without a known length rather than
// delaying the start.
constexpr int64_t surveyLimit = int64_t{1} << 26;

// The samples of the buffers played up to `endSample`, the one in which the
// tape ends included: the player fills whole buffers.
int64_t playedLength(int64_t endSample, int bufferLength);

#endif
