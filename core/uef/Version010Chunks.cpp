// The tape chunks as version 0.10 files mean them: bits in the encoding and
// phase the file selects, carriers and gaps counted in cycles at twice the
// base frequency or in seconds, packets and single cycles; and the origin
// chunk, which tells how to read the packets' parity.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/uef/ChunkHandlers.h"
#include "core/uef/Turbo.h"
#include "core/uef/UefChunks.h"

namespace {

// The encodings a 0.10 file can select with its baud rate chunk.
const int slowBaud = 300;
const int fastBaud = 1200;
// A bit in the slow encoding lasts four bit periods.
const int slowBitRepeats = 3;
const double longestGapSeconds = 3600;
const double lowestBaseFrequency = 1;
const double highestBaseFrequency = 65535;

bool readFloat(TapeBitSource& source, double& value)
{
    uint8_t bytes[4];
    if (source.tape->read(bytes, 4) != 4)
        return true;
    value = decodeFloat32(bytes);
    return false;
}

// The rest of a slow bit, before anything the chunk's own handler does
// next, the end of the chunk included.
int repeatedBit(TapeBitSource& source)
{
    if (--source.repeatsLeft == 0) {
        source.handler = source.handlerAfterBit;
        source.needChunk = source.needChunkAfterBit;
    }
    return source.repeatedPiece;
}

// A data bit in the current encoding: one bit period, or four.
int encodedBit(TapeBitSource& source, int bit)
{
    if (source.slowBits) {
        source.repeatsLeft = slowBitRepeats;
        source.repeatedPiece = bit;
        source.handlerAfterBit = source.handler;
        source.needChunkAfterBit = source.needChunk;
        source.handler = repeatedBit;
        source.needChunk = false;
    }
    return bit;
}

int framedBit010(TapeBitSource& source)
{
    return encodedBit(source, implicitBit(source));
}

int rawBit010(TapeBitSource& source)
{
    return encodedBit(source, rawBit(source, true));
}

// Cycles at twice the base frequency two at a time, as bit periods of 1,
// and an odd one last on its own.
int fastCycles(TapeBitSource& source)
{
    if (source.cyclesLeft >= 2) {
        source.cyclesLeft -= 2;
        return oneBitPeriod;
    }
    source.cyclesLeft = 0;
    return fastCycle;
}

int carrier010(TapeBitSource& source)
{
    const int piece = fastCycles(source);
    if (source.cyclesLeft == 0)
        source.needChunk = true;
    return piece;
}

const uint8_t dummyByte = 0xAA;

// The framed dummy byte of a carrier around one, then its second carrier
// (cyclesAfterDummy cycles).
int dummyByteBit010(TapeBitSource& source)
{
    const int bit = framedBit(dummyByte, source.frameBit);
    if (++source.frameBit == framedBitsPerByte) {
        source.cyclesLeft = source.cyclesAfterDummy;
        if (source.cyclesLeft > 0)
            source.handler = carrier010;
        else
            source.needChunk = true;
    }
    return encodedBit(source, bit);
}

int leadCarrier010(TapeBitSource& source)
{
    const int piece = fastCycles(source);
    if (source.cyclesLeft == 0) {
        source.handler = dummyByteBit010;
        source.frameBit = 0;
    }
    return piece;
}

int gap010(TapeBitSource& source)
{
    source.needChunk = true;
    return timedSilence;
}

enum Parity { noParity, evenParity, oddParity };

int parityBit(const TapeBitSource& source)
{
    const unsigned data = source.dataByte & ((1u << source.packet.dataBits) - 1);
    int ones = 0;
    for (unsigned bits = data; bits != 0; bits &= bits - 1)
        ++ones;
    return source.packet.parity == evenParity ? ones & 1 : ~ones & 1;
}

// One packet per byte: start bit, data bits least significant first, the
// parity bit, the stop bits and perhaps one extra cycle at twice the base
// frequency.  frameBit is the position within the packet.
int packetPiece(TapeBitSource& source)
{
    const TapeBitSource::PacketFormat& format = source.packet;
    const int parityBits = format.parity == noParity ? 0 : 1;
    const int bits = 1 + format.dataBits + parityBits + format.stopBits;
    const int position = source.frameBit;
    int piece;
    if (position == 0)
        piece = encodedBit(source, 0);
    else if (position <= format.dataBits)
        piece = encodedBit(source, (source.dataByte >> (position - 1)) & 1);
    else if (position < 1 + format.dataBits + parityBits)
        piece = encodedBit(source, parityBit(source));
    else if (position < bits)
        piece = encodedBit(source, 1);
    else
        piece = fastCycle;
    if (++source.frameBit == bits + (format.extraCycle ? 1 : 0)) {
        source.frameBit = 0;
        if (source.tape->chunkDone() || readByte(source, source.dataByte))
            source.needChunk = true;
    }
    return piece;
}

// Each cycle a bit, most significant first: 0 one cycle at the base
// frequency, 1 one at twice it.  The first may be only its high half, the
// last only its low half.  cyclesLeft counts down the cycles.
int cycleBit(TapeBitSource& source)
{
    const bool first = source.cyclesPlayed == 0;
    const bool last = source.cyclesLeft == 1;
    const bool fast = ((source.dataByte >> (7 - source.bitOfByte)) & 1) != 0;
    int piece = fast ? fastCycle : zeroBitPeriod;
    if (first && source.firstIsPulse)
        piece = fast ? fastHighPulse : slowHighPulse;
    else if (last && source.lastIsPulse)
        piece = fast ? fastLowPulse : slowLowPulse;
    ++source.cyclesPlayed;
    if (--source.cyclesLeft == 0)
        source.needChunk = true;
    else
        stepBitOfByte(source);
    return piece;
}

// Whether an origin chunk names a version of its tool that stored even and
// odd parity the wrong way round: those before 2.4.
bool namesSwappedParityTool(const char* text)
{
    const char tool[] = "MakeUEF";
    const char* at = std::strstr(text, tool);
    if (at == nullptr)
        return false;
    at += sizeof tool - 1;
    while (*at == ' ')
        ++at;
    if (*at == 'V' || *at == 'v')
        ++at;
    if (!std::isdigit(static_cast<unsigned char>(*at)))
        return false;
    long major = 0;
    while (std::isdigit(static_cast<unsigned char>(*at)) && major < 1000)
        major = major * 10 + (*at++ - '0');
    long minor = 0;
    if (*at == '.') {
        ++at;
        while (std::isdigit(static_cast<unsigned char>(*at)) && minor < 1000)
            minor = minor * 10 + (*at++ - '0');
    }
    return major < 2 || (major == 2 && minor < 4);
}

void readOrigin(TapeBitSource& source)
{
    char text[64] = {};
    source.tape->read(text, sizeof text - 1);
    if (namesSwappedParityTool(text))
        source.parityNamesSwapped = true;
}

void startPackets(TapeBitSource& source)
{
    uint8_t format[3] = {};
    source.tape->read(format, sizeof format);
    if (format[0] < 1 || format[0] > 8)
        return;
    TapeBitSource::PacketFormat& packet = source.packet;
    packet.dataBits = format[0];
    const bool swapped = source.parityNamesSwapped;
    packet.parity = format[1] == 'E' ? (swapped ? oddParity : evenParity)
        : format[1] == 'O'           ? (swapped ? evenParity : oddParity)
                                     : noParity;
    const auto stop = static_cast<int8_t>(format[2]);
    packet.stopBits = stop < 0 ? -stop : stop;
    packet.extraCycle = stop < 0;
    source.handler = packetPiece;
    source.frameBit = 0;
    source.needChunk = readByte(source, source.dataByte);
    source.silent = false;
}

void startCycles(TapeBitSource& source)
{
    uint32_t count;
    readValue(source, 3, count);
    uint8_t kinds[2] = {};
    source.tape->read(kinds, sizeof kinds);
    source.firstIsPulse = kinds[0] == 'P';
    source.lastIsPulse = kinds[1] == 'P';
    // The cycles the data can hold, when the chunk is whole.
    const uint32_t length = source.tape->chunkLength();
    const int64_t available = length > 5 ? (static_cast<int64_t>(length) - 5) * 8 : 0;
    source.cyclesLeft = count < available ? count : available;
    source.handler = cycleBit;
    source.bitOfByte = 0;
    source.cyclesPlayed = 0;
    source.needChunk = source.cyclesLeft == 0 || readByte(source, source.dataByte);
    source.silent = false;
}

void startGap(TapeBitSource& source, double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    source.silenceSeconds = seconds < longestGapSeconds ? seconds : longestGapSeconds;
    source.handler = gap010;
    source.needChunk = false;
    source.silent = true;
}

// 180 degrees is the phase every earlier file plays at; 0 turns the waves
// upside down.  Other angles count as the nearer of the two.
bool invertedAt(uint32_t degrees)
{
    const uint32_t angle = degrees % 360;
    const uint32_t fromZero = angle < 180 ? angle : 360 - angle;
    const uint32_t fromHalf = angle < 180 ? 180 - angle : angle - 180;
    return fromZero < fromHalf;
}

}  // namespace

void actOnVersion010Chunk(TapeBitSource& source)
{
    uint32_t value;
    switch (source.tape->chunkId()) {
    case originChunk:
        readOrigin(source);
        break;
    case framedDataChunk:
        startFramedData(source, framedBit010);
        break;
    case rawBitsChunk:
        startRawBits(source, rawBit010, true);
        break;
    case packetDataChunk:
        startPackets(source);
        break;
    case carrierChunk: {
        source.cyclesLeft = piecesKeepingSeconds(source, readValue16(source));
        const int64_t most = carrierCut(source);
        if (most >= 0)
            source.cyclesLeft = std::min(source.cyclesLeft, most);
        source.handler = carrier010;
        source.needChunk = source.cyclesLeft == 0;
        source.silent = false;
        break;
    }
    case dummyByteCarrierChunk:
        source.cyclesLeft = piecesKeepingSeconds(source, readValue16(source));
        source.cyclesAfterDummy = piecesKeepingSeconds(source, readValue16(source));
        cutCarrierParts(carrierCut(source), source.cyclesLeft, source.cyclesAfterDummy);
        source.handler = source.cyclesLeft > 0 ? leadCarrier010 : dummyByteBit010;
        source.frameBit = 0;
        source.needChunk = false;
        source.silent = false;
        break;
    case gapChunk:
        startGap(source, readValue16(source) / (2 * source.baseFrequency));
        break;
    case baseFrequencyChunk: {
        double frequency;
        if (!readFloat(source, frequency) && frequency >= lowestBaseFrequency && frequency <= highestBaseFrequency)
            source.baseFrequency = frequency;
        break;
    }
    case cyclesChunk:
        startCycles(source);
        break;
    case phaseChunk:
        if (!readValue(source, 2, value))
            source.inverted = invertedAt(value);
        break;
    case gapInSecondsChunk: {
        double seconds;
        if (!readFloat(source, seconds))
            startGap(source, seconds);
        break;
    }
    case baudRateChunk:
        if (!readValue(source, 2, value) && (value == slowBaud || value == fastBaud))
            source.slowBits = value == slowBaud;
        break;
    default:
        break;
    }
}

double decodeFloat32(const uint8_t bytes[4])
{
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    const bool negative = (bits >> 31) != 0;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    const uint32_t fraction = bits & 0x7FFFFF;
    double magnitude;
    if (exponent == 0xFF)
        magnitude = fraction != 0 ? NAN : INFINITY;
    else if (exponent == 0)
        magnitude = std::ldexp(static_cast<double>(fraction), -149);
    else
        magnitude = std::ldexp(static_cast<double>(fraction | 0x800000), exponent - 150);
    return negative ? -magnitude : magnitude;
}
