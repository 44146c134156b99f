#ifndef TONECAST_TESTS_SIGNALRULE_H
#define TONECAST_TESTS_SIGNALRULE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ToneGenerator.h"

// How a sample x of the plain output plays turned over and at a level,
// worked out here in real numbers rather than by the generator's tables: a
// sample of a half cycle becomes 127.5 + (x - 127.5) × percent / 100,
// rounded away from the centre; silence and the rests of gaps keep their
// levels; turned over, every sample is 255 - x.
//
// Half cycles come no nearer the centre than 122 and 132 but at their zero
// crossings, at 127: so 126 and 129 are rests, and 127 is silence or a
// crossing, which the rule keeps at 127 anyway.  signalRuleApplies checks a
// plain output for that.
uint8_t expectedHalfCycle(uint8_t x, int percent);
uint8_t expectedSample(uint8_t plain, OutputSignal signal);
bool signalRuleApplies(const std::vector<uint8_t>& plain);

// The first sample at which `actual` is not `plain` as the signal plays it,
// or the length of `plain`.
size_t firstOffTheRule(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& actual, OutputSignal signal);

#endif
