#ifndef TONECAST_PLAYER_TAPETIMELINE_H
#define TONECAST_PLAYER_TAPETIMELINE_H

#include <cstdint>
#include <string>
#include <vector>

// Where a block of a file begins on the tape: the sample at which the first
// bit of its framed data chunk is fetched.
struct BlockStart {
    int64_t sample;
    std::string name;
    uint16_t number;
};

struct TapeTimeline {
    // False when the tape could not be read again or is longer than the
    // survey was allowed to look.
    bool lengthKnown = false;
    // Samples the player produces before it stops at the end of the tape,
    // whole buffers included.
    int64_t totalSamples = 0;
    std::vector<BlockStart> blocks;
};

// Runs the tape through its own reader and bit source, with the generator's
// exact phase steps but without making any sound, and notes its length and
// where each block header is heard.  Gives up on the length after
// `maxBitPeriods` bit periods.
TapeTimeline surveyTape(const char* fileName, int bufferLength, int64_t maxBitPeriods);

#endif
