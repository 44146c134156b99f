#ifndef TONECAST_CORE_TAPEDECK_H
#define TONECAST_CORE_TAPEDECK_H

#include <cstdint>
#include <vector>

#include "core/TapeTimeline.h"

// What the keys do while a tape plays, as on a tape deck.
enum class DeckKey {
    none,
    quit,           // ESC
    pause,          // Space: silence until Space again
    previousBlock,  // Left
    nextBlock,      // Right
    previousFile,   // Up
    nextFile,       // Down
    start,          // Home
    other,
    // The input has ended (a file or a pipe): no key can come any more, so
    // a pause ends.
    noMoreKeys,
};

// Whether block `index` begins a file: the first block, one numbered 0, or
// one whose name differs from the block before.
bool startsFile(const std::vector<BlockStart>& blocks, size_t index);

// The block now playing at sample `position`: the last one whose lead-in has
// been reached, so that during a lead-in carrier it is the block the carrier
// leads into; -1 before the first.
int blockNowPlaying(const std::vector<BlockStart>& blocks, int64_t position);
// The sample from which a block is the block now playing, until the next
// block's: a front end that holds the survey apart from the core looks its
// position up among these.
int64_t playingFrom(const BlockStart& block);

// The block whose lead-in a key winds to, or -1 for none, when the tape is at
// sample `position`; Left before the first block winds to it.  `again` is the block the same key went to a moment before,
// or -1: pressed again, Left and Up go one block or one file further back.
// A file starts at a block numbered 0 or at a change of name.
int blockForKey(const std::vector<BlockStart>& blocks, DeckKey key, int64_t position, int again);

#endif
