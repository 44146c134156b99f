#include "tape/TapeBitSource.h"

#include "tape/UefFile.h"

namespace {

// Files of version 0.08 and older give carrier and gap lengths in
// milliseconds rather than in bit periods.
bool countsInMilliseconds(const TapeBitSource& source)
{
    return source.tape->version() <= 8;
}

// 64-bit, because base frequency × count can reach 65,535 × 65,536.
int32_t millisecondsToBitPeriods(const TapeBitSource& source, int64_t milliseconds)
{
    return static_cast<int32_t>(source.baseFrequency * milliseconds / 1000);
}

bool readByte(TapeBitSource& source, uint8_t& byte)
{
    return source.tape->read(&byte, 1) == 1;
}

// A byte that lies beyond the chunk or the file reads as 0.
int32_t readValue16(TapeBitSource& source)
{
    uint8_t low = 0;
    uint8_t high = 0;
    readByte(source, low);
    readByte(source, high);
    return low | high << 8;
}

// Start bit 0, eight data bits least significant first, stop bit 1.  A chunk
// cut short by the end of the file ends with the last byte that was read.
int implicitBit(TapeBitSource& source)
{
    const int position = source.counterA;
    int bit;
    if (position == 0)
        bit = 0;
    else if (position == 9)
        bit = 1;
    else
        bit = (source.dataByte >> (position - 1)) & 1;
    if (++source.counterA == 10) {
        source.counterA = 0;
        if (source.tape->chunkDone() || !readByte(source, source.dataByte))
            source.needChunk = true;
    }
    return bit;
}

// Most significant bit first, exactly totalBits of them unless the file ends
// first.
int explicitBit(TapeBitSource& source)
{
    const int bit = (source.dataByte >> (7 - source.counterA)) & 1;
    if (++source.counterB == source.totalBits) {
        source.needChunk = true;
    } else if (++source.counterA == 8) {
        source.counterA = 0;
        if (!readByte(source, source.dataByte))
            source.needChunk = true;
    }
    return bit;
}

// A count of N gives N + 1 bit periods of 1.
int toneBit(TapeBitSource& source)
{
    if (source.counterA == 0)
        source.needChunk = true;
    --source.counterA;
    return 1;
}

// counterA - 1 ones, a single 0, then counterB ones.  With no second ones
// the chunk ends right after its 0.
int dummyToneBit(TapeBitSource& source)
{
    if (source.counterA != 0) {
        if (--source.counterA != 0)
            return 1;
        if (source.counterB <= 0)
            source.needChunk = true;
        return 0;
    }
    if (--source.counterB <= 0)
        source.needChunk = true;
    return 1;
}

void startToneCount(TapeBitSource& source, bool silent)
{
    source.handler = toneBit;
    source.counterA = readValue16(source);
    if (countsInMilliseconds(source))
        source.counterA = millisecondsToBitPeriods(source, source.counterA);
    source.needChunk = source.counterA == 0;
    source.silent = silent;
}

void actOnCurrentChunk(TapeBitSource& source)
{
    UefFile& tape = *source.tape;
    switch (tape.chunkId() & 0xFF) {
    case 0x00:
        source.handler = implicitBit;
        source.counterA = 0;
        source.needChunk = !readByte(source, source.dataByte);
        source.silent = false;
        break;
    case 0x02: {
        source.handler = explicitBit;
        source.totalBits = static_cast<int64_t>(tape.chunkLength()) * 8;
        if (!countsInMilliseconds(source)) {
            uint8_t unusedBits = 0;
            readByte(source, unusedBits);
            source.totalBits -= 8 + unusedBits;
        }
        source.counterB = 0;
        source.counterA = 0;
        const bool gotByte = readByte(source, source.dataByte);
        source.needChunk = source.totalBits <= 0 || !gotByte;
        source.silent = false;
        break;
    }
    case 0x10:
        startToneCount(source, false);
        break;
    case 0x11: {
        source.handler = dummyToneBit;
        const int64_t first = readValue16(source) + 1;
        const int64_t second = readValue16(source);
        if (countsInMilliseconds(source)) {
            source.counterA = millisecondsToBitPeriods(source, first);
            source.counterB = millisecondsToBitPeriods(source, second);
        } else {
            source.counterA = static_cast<int32_t>(first);
            source.counterB = static_cast<int32_t>(second);
        }
        source.counterA += 10;
        source.needChunk = false;
        source.silent = false;
        break;
    }
    case 0x12:
        startToneCount(source, true);
        break;
    case 0x13: {
        // A base frequency of 0 would freeze the tape forever.
        const int32_t frequency = readValue16(source);
        if (frequency != 0)
            source.baseFrequency = frequency;
        break;
    }
    default:
        break;
    }
}

void loadChunks(TapeBitSource& source, bool testCurrentFirst)
{
    UefFile& tape = *source.tape;
    source.needChunk = true;
    bool testCurrent = testCurrentFirst;
    while (source.needChunk && !tape.wrapped()) {
        if (!testCurrent || (tape.chunkId() >> 8) != 0x01)
            tape.findChunkType(0x01);
        testCurrent = false;
        actOnCurrentChunk(source);
    }
    // At the end of the tape the search stops on a chunk that must not be heard.
    if (tape.wrapped())
        source.silent = true;
}

}  // namespace

void primeTapeBitSource(TapeBitSource& source)
{
    loadChunks(source, true);
}

void loadNextChunk(TapeBitSource& source)
{
    loadChunks(source, false);
}

int nextBit(TapeBitSource& source)
{
    while (source.needChunk && !source.tape->wrapped())
        loadNextChunk(source);
    return source.handler != nullptr ? source.handler(source) : 1;
}
