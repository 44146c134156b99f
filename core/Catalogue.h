#ifndef TONECAST_CORE_CATALOGUE_H
#define TONECAST_CORE_CATALOGUE_H

#include <string>

#include "core/TapeTimeline.h"

// What a tape holds, as `tonecast --list` prints it: a line for each file in
// tape order (name, load and execution addresses, length, blocks, where it
// starts as m:ss, locked), the problems the survey found where they lie,
// each on a line of its own starting with "!", then a line for the whole
// tape.  Columns are aligned and separated by spaces; addresses and lengths
// are hexadecimal, as the machine shows them.
std::string tapeCatalogue(const TapeTimeline& timeline, int sampleRate);

// m:ss, whole seconds, minutes unbounded.
std::string formatPlayTime(int64_t samples, int sampleRate);

#endif
