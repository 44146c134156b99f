#ifndef TONECAST_TESTS_CARRIERTAPE_H
#define TONECAST_TESTS_CARRIERTAPE_H

#include <cstdint>
#include <vector>

// The sound.raw of a tape that is one 0x0110 chunk of `count` at the default
// base frequency: a carrier of `count` + 1 bit periods, then silence to the
// end of the buffer, worked out from the tone tables rather than by the
// program's generator.
std::vector<uint8_t> expectedCarrierTape(int count);

#endif
