#ifndef TONECAST_TAPE_TAPEBITSOURCE_H
#define TONECAST_TAPE_TAPEBITSOURCE_H

#include <cstdint>

class UefFile;
struct TapeBitSource;

// Produces the next bit of the current chunk.
using BitHandler = int (*)(TapeBitSource&);

// Walks the tape chunks (high ID byte 0x01) of an open UefFile and delivers
// one bit period at a time.  Bit periods are counted at baseFrequency, the
// number of bit periods per second.
struct TapeBitSource {
    UefFile* tape = nullptr;
    BitHandler handler = nullptr;
    int32_t counterA = 0;
    // Raw bit data chunks may hold up to 2^35 bits, so their bit count and
    // the count of bits delivered (counterB) are wide.
    int64_t counterB = 0;
    int64_t totalBits = 0;
    uint8_t dataByte = 0;
    bool needChunk = false;
    bool silent = false;
    int32_t baseFrequency = 1200;
};

// Positions the source on the first playable chunk, starting with the chunk
// the tape's cursor is on; sets the tape's wrapped state when there is none.
void primeTapeBitSource(TapeBitSource& source);

// Finds the next tape chunk after the current one and prepares its handler.
void loadNextChunk(TapeBitSource& source);

// One bit (0 or 1) for the next bit period.  Once the tape has wrapped past
// its end no further chunk is loaded and `silent` stays set.
int nextBit(TapeBitSource& source);

#endif
