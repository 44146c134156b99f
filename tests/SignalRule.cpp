/*
 * Checks played samples against a plain run: firstOffTheRule asks expectedSample for each, which
 * sends all but silence and rests through expectedHalfCycle.
 */
#include "SignalRule.h"

#include <cmath>

uint8_t expectedHalfCycle(uint8_t x, int percent)
{
    // Every term is a multiple of 1/200: the rounding of the division never
    // crosses a whole level.
    const double level = 127.5 + (x - 127.5) * percent / 100.0;
    // At 50 %, 200 gives 163.75 and so 164, while 55 gives 91.25 and so 91.
    return static_cast<uint8_t>(x > 127 ? std::ceil(level) : std::floor(level));
}

uint8_t expectedSample(uint8_t plain, OutputSignal signal)
{
    const bool steady = plain == 126 || plain == 127 || plain == 129;
    const uint8_t level = steady ? plain : expectedHalfCycle(plain, signal.levelPercent);
    // Turning over comes last and takes the rests too: 126 becomes 129.
    return static_cast<uint8_t>(signal.inverted ? 255 - level : level);
}

bool signalRuleApplies(const std::vector<uint8_t>& plain)
{
    for (const uint8_t x : plain) {
        if (x > 122 && x < 132 && x != 126 && x != 127 && x != 129)
            return false;
    }
    return true;
}

size_t firstOffTheRule(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& actual, OutputSignal signal)
{
    size_t i = 0;
    while (i < plain.size() && i < actual.size() && actual[i] == expectedSample(plain[i], signal))
        ++i;
    return i;
}
