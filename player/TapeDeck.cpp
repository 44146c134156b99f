/*
 * Turns key presses into deck commands and finds the tape block a command leads to. readDeckKey
 * yields the command; blockForKey then searches the block list from a playing position and answers
 * an index, or -1 when there is nowhere to go. The searches rely on the list being in tape order.
 */
#include "player/TapeDeck.h"

#include "platform/Keyboard.h"

namespace {

// PC scan codes, as the keyboard gives keys that send escape sequences.
const int scanLeft = 75;
const int scanRight = 77;
const int scanUp = 72;
const int scanDown = 80;
const int scanHome = 71;

DeckKey keyOfScanCode(int code)
{
    switch (code) {
    case scanLeft: return DeckKey::previousBlock;
    case scanRight: return DeckKey::nextBlock;
    case scanUp: return DeckKey::previousFile;
    case scanDown: return DeckKey::nextFile;
    case scanHome: return DeckKey::start;
    default: return DeckKey::other;
    }
}

int firstOfFile(const std::vector<BlockStart>& blocks, int index)
{
    while (index > 0 && !startsFile(blocks, static_cast<size_t>(index)))
        --index;
    return index;
}

// A lead-in already counts as its block: with lead-ins at 0, 500 and 900, position 500 gives 1.
// Before the first lead-in the answer is 0.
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
        if (blocks[i].leadInSample > position && (!fileStartsOnly || startsFile(blocks, i)))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// Number 0 starts a file even under an unchanged name, so two copies in a row stay apart.
bool startsFile(const std::vector<BlockStart>& blocks, size_t index)
{
    return index == 0 || blocks[index].number == 0 || blocks[index].name != blocks[index - 1].name;
}

DeckKey readDeckKey(int timeoutMs)
{
    if (!keyWaiting(timeoutMs))
        return DeckKey::none;
    const int code = readKey();
    if (code == escapeKey)
        return DeckKey::quit;
    if (code == ' ')
        return DeckKey::pause;
    // 0 is only a prefix: the scan code is read at once, or it would pass for the next key.
    if (code == 0)
        return keyOfScanCode(readKey());
    return code == endOfInput ? DeckKey::noMoreKeys : DeckKey::other;
}

int blockForKey(const std::vector<BlockStart>& blocks, DeckKey key, int64_t position, int again)
{
    if (blocks.empty())
        return -1;
    switch (key) {
    case DeckKey::previousBlock:
        // From 0 up, `again` replaces the position, so repeated presses keep stepping back: 3
        // gives 2, and 0 stays 0.
        if (again >= 0)
            return again > 0 ? again - 1 : 0;
        return blockNowPlaying(blocks, position);
    case DeckKey::nextBlock:
        return firstAfter(blocks, position, false);
    case DeckKey::previousFile:
        if (again >= 0)
            return firstOfFile(blocks, again > 0 ? again - 1 : 0);
        return firstOfFile(blocks, blockNowPlaying(blocks, position));
    case DeckKey::nextFile:
        return firstAfter(blocks, position, true);
    default:
        return -1;
    }
}
