/*
 * Works out which block a tape-deck key winds to. It keeps no state: the caller passes the
 * position and the block reached by the press before. The scans stop at the first match, so the
 * blocks must be in order of lead-in sample.
 */
#include "core/TapeDeck.h"

namespace {

int firstOfFile(const std::vector<BlockStart>& blocks, int index)
{
    while (index > 0 && !startsFile(blocks, static_cast<size_t>(index)))
        --index;
    return index;
}

int blockNowPlaying(const std::vector<BlockStart>& blocks, int64_t position)
{
    int playing = 0;
    for (size_t i = 0; i < blocks.size() && blocks[i].leadInSample <= position; ++i)
        playing = static_cast<int>(i);
    return playing;
}

int firstAfter(const std::vector<BlockStart>& blocks, int64_t position, bool fileStartsOnly)
{
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Strictly later: a block whose lead-in is exactly at `position` already counts as
        // playing.
        if (blocks[i].leadInSample > position && (!fileStartsOnly || startsFile(blocks, i)))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

bool startsFile(const std::vector<BlockStart>& blocks, size_t index)
{
    return index == 0 || blocks[index].number == 0 || blocks[index].name != blocks[index - 1].name;
}

int blockForKey(const std::vector<BlockStart>& blocks, DeckKey key, int64_t position, int again)
{
    if (blocks.empty())
        return -1;
    switch (key) {
    case DeckKey::previousBlock:
        if (again >= 0)
            return again > 0 ? again - 1 : 0;
        return blockNowPlaying(blocks, position);
    case DeckKey::nextBlock:
        return firstAfter(blocks, position, false);
    case DeckKey::previousFile:
        // With files at blocks 0 to 2 and 3 to 5, Up during block 4 goes to 3; pressed again, it
        // steps to block 2 and from there back to 0.
        if (again >= 0)
            return firstOfFile(blocks, again > 0 ? again - 1 : 0);
        return firstOfFile(blocks, blockNowPlaying(blocks, position));
    case DeckKey::nextFile:
        return firstAfter(blocks, position, true);
    default:
        return -1;
    }
}
