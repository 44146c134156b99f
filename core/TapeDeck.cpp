/*
 * Turns a deck key and a tape position into the index of the block to wind to, working on the
 * surveyed block list and keeping no state of its own. Left and Up count back from the block now
 * playing, Right and Down search forward for a later lead-in, and the memory of an earlier press
 * comes in as an argument.
 */
#include "core/TapeDeck.h"

#include <algorithm>

namespace {

int firstOfFile(const std::vector<BlockStart>& blocks, int index)
{
    while (index > 0 && !startsFile(blocks, static_cast<size_t>(index)))
        --index;
    return index;
}

int firstAfter(const std::vector<BlockStart>& blocks, int64_t position, bool fileStartsOnly)
{
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Strictly later, so a tape standing exactly on a lead-in moves on to the next one.
        if (blocks[i].leadInSample > position && (!fileStartsOnly || startsFile(blocks, i)))
            return static_cast<int>(i);
    }
    return -1;
}

// The block now playing, or the first before any plays: where Left and Up
// count back from.
int playingIndex(const std::vector<BlockStart>& blocks, int64_t position)
{
    const int playing = blockNowPlaying(blocks, position);
    return playing < 0 ? 0 : playing;
}

}  // namespace

// Blocks lie in tape order, each lead-in after the block before it.
int blockNowPlaying(const std::vector<BlockStart>& blocks, int64_t position)
{
    // Finds the first block not yet reached; the one before it is playing. Lead-ins at 0 and 1000
    // with position 1000 give 2 - 1 = 1.
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), position,
                                        [](int64_t at, const BlockStart& block) { return at < playingFrom(block); });
    return static_cast<int>(after - blocks.begin()) - 1;
}

int64_t playingFrom(const BlockStart& block)
{
    return block.leadInSample;
}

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
        return playingIndex(blocks, position);
    case DeckKey::nextBlock:
        return firstAfter(blocks, position, false);
    case DeckKey::previousFile:
        // Starting one block before `again` lands in the file before it.
        if (again >= 0)
            return firstOfFile(blocks, again > 0 ? again - 1 : 0);
        return firstOfFile(blocks, playingIndex(blocks, position));
    case DeckKey::nextFile:
        return firstAfter(blocks, position, true);
    default:
        return -1;
    }
}
