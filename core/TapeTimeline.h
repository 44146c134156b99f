#ifndef TONECAST_CORE_TAPETIMELINE_H
#define TONECAST_CORE_TAPETIMELINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/uef/TapeBitSource.h"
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

struct TapeTimeline {
    // False when the tape could not be read again or is longer than the
    // survey was allowed to look.
    bool lengthKnown = false;
    // Samples the player produces before it stops at the end of the tape,
    // whole buffers included.
    int64_t totalSamples = 0;
    std::vector<BlockStart> blocks;
    std::vector<TapeNote> notes;
};

// About 15 hours of tape at the default base frequency: longer tapes are
// damaged or made up, and are played without a known length rather than
// delaying the start.
constexpr int64_t surveyLimit = int64_t{1} << 26;

// Whether a tape can be read again, and its place changed: not a pipe or a
// device, whose bytes belong to the player.
bool isRegularFile(const char* fileName);

// Runs the tape through its own reader and bit source, with the generator's
// exact phase steps but without making any sound, and notes its length and
// where each block header is heard.  Gives up on the length after
// `maxBitPeriods` bit periods.  A tape that is no regular file is surveyed
// only with `readOnce`, when nothing else is to read it.
TapeTimeline surveyTape(const char* fileName, int bufferLength, int64_t maxBitPeriods, bool readOnce = false);

#endif
