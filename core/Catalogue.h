#ifndef TONECAST_CORE_CATALOGUE_H
#define TONECAST_CORE_CATALOGUE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/TapeTimeline.h"

// What a tape holds, as `tonecast --list` prints it: a line for each file in
// tape order (name, load and execution addresses, length, blocks, where it
// starts as m:ss, locked), the problems the survey found where they lie,
// each on a line of its own starting with "!", then a line for the whole
// tape.  Columns are aligned and separated by spaces; addresses and lengths
// are hexadecimal, as the machine shows them.
std::string tapeCatalogue(const TapeTimeline& timeline, int sampleRate);

// The same, line by line without their line ends, each with where it lies on
// the tape, for a front end that shows the catalogue beside the tape.
struct CatalogueLine {
    enum Kind { heading, file, problem, total } kind;
    std::string text;
    // A file's lead-in; where a problem lies, and where it ends (the same
    // sample for one that lies at a point); the tape's length for the total.
    int64_t sample;
    int64_t endSample;
    // A file's first block.
    size_t firstBlock;
};
std::vector<CatalogueLine> catalogueLines(const TapeTimeline& timeline, int sampleRate);

// m:ss, whole seconds, minutes unbounded.
std::string formatPlayTime(int64_t samples, int sampleRate);

#endif
