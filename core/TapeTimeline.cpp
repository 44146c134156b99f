/*
 * Rounds a tape's end up to whole buffers: with 512-sample buffers, 1000 gives 1024 and 1024 gives
 * 1536.
 */
#include "core/TapeTimeline.h"

int64_t playedLength(int64_t endSample, int bufferLength)
{
    return (endSample / bufferLength + 1) * bufferLength;
}
