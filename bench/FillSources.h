#ifndef TONECAST_BENCH_FILLSOURCES_H
#define TONECAST_BENCH_FILLSOURCES_H

#include <cstdint>

#include "core/uef/TapeBitSource.h"

// Bit sources that cost next to nothing, so that a fill's figure is the
// generator's: the native benchmark's and the WebAssembly one's alike.

inline int carrierBit(TapeBitSource&)
{
    return 1;
}

// Framed bytes of a changing value: start 0, eight data bits, stop 1.
inline int dataBit(TapeBitSource& source)
{
    const int position = source.frameBit;
    int bit = position == 9 ? 1 : position == 0 ? 0 : (source.dataByte >> (position - 1)) & 1;
    if (++source.frameBit == 10) {
        source.frameBit = 0;
        source.dataByte = static_cast<uint8_t>(source.dataByte * 5 + 17);
    }
    return bit;
}

#endif
