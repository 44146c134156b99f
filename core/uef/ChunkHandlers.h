#ifndef TONECAST_CORE_UEF_CHUNKHANDLERS_H
#define TONECAST_CORE_UEF_CHUNKHANDLERS_H

// Inside core/uef/: what TapeBitSource's walk over the chunks hands each
// chunk to, and what the handlers of both versions' chunks share.

#include <cstdint>

#include "core/uef/TapeBitSource.h"
#include "core/uef/UefChunks.h"
#include "core/uef/UefFile.h"

// Acts on the tape chunk under the cursor as files up to version 0.09 mean
// it: sets the handler of its pieces, or takes what it sets.
void actOnVersion009Chunk(TapeBitSource& source);

// Acts on the tape or origin chunk under the cursor as version 0.10 files
// mean it.
void actOnVersion010Chunk(TapeBitSource& source);

inline bool readByte(TapeBitSource& source, uint8_t& byte)
{
    return source.tape->read(&byte, 1) != 1;
}

// A little-endian value of `count` bytes; a byte that lies beyond the chunk
// or the file reads as 0.
inline bool readValue(TapeBitSource& source, int count, uint32_t& value)
{
    uint8_t bytes[4] = {};
    const uint32_t got = source.tape->read(bytes, static_cast<uint32_t>(count));
    value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return got != static_cast<uint32_t>(count);
}

inline int32_t readValue16(TapeBitSource& source)
{
    uint32_t value;
    readValue(source, 2, value);
    return static_cast<int32_t>(value);
}

// Start bit 0, eight data bits least significant first, stop bit 1.
inline int framedBit(uint8_t byte, int position)
{
    if (position == 0)
        return 0;
    if (position == 9)
        return 1;
    return (byte >> (position - 1)) & 1;
}

// The framed bytes of a framed data chunk.  A chunk cut short by the end of
// the file ends with the last byte that was read.
inline int implicitBit(TapeBitSource& source)
{
    const int bit = framedBit(source.dataByte, source.frameBit);
    if (++source.frameBit == framedBitsPerByte) {
        source.frameBit = 0;
        if (source.tape->chunkDone() || readByte(source, source.dataByte))
            source.needChunk = true;
    }
    return bit;
}

// On to the next bit of the data byte; after its eighth, to the chunk's
// next byte.
inline void stepBitOfByte(TapeBitSource& source)
{
    if (++source.bitOfByte == 8) {
        source.bitOfByte = 0;
        if (readByte(source, source.dataByte))
            source.needChunk = true;
    }
}

// The bits of a raw bit data chunk: exactly totalBits of them unless the
// file ends first.
inline int rawBit(TapeBitSource& source, bool leastSignificantFirst)
{
    const int shift = leastSignificantFirst ? source.bitOfByte : 7 - source.bitOfByte;
    const int bit = (source.dataByte >> shift) & 1;
    if (++source.bitsDelivered == source.totalBits)
        source.needChunk = true;
    else
        stepBitOfByte(source);
    return bit;
}

// A framed data chunk, its pieces from `handler`, starts on its first byte.
inline void startFramedData(TapeBitSource& source, BitHandler handler)
{
    source.handler = handler;
    source.frameBit = 0;
    source.needChunk = readByte(source, source.dataByte);
    source.silent = false;
}

// A raw bit data chunk, its pieces from `handler`.  Where the chunk starts
// with a count of the bits its last byte leaves unused (`countsUnusedBits`),
// neither that byte nor those bits are played.
inline void startRawBits(TapeBitSource& source, BitHandler handler, bool countsUnusedBits)
{
    source.handler = handler;
    source.totalBits = static_cast<int64_t>(source.tape->chunkLength()) * 8;
    if (countsUnusedBits) {
        uint8_t unusedBits = 0;
        readByte(source, unusedBits);
        source.totalBits -= 8 + unusedBits;
    }
    source.bitsDelivered = 0;
    source.bitOfByte = 0;
    const bool missingByte = readByte(source, source.dataByte);
    source.needChunk = source.totalBits <= 0 || missingByte;
    source.silent = false;
}

#endif
