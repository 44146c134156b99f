#ifndef TONECAST_CORE_UEF_UEFCHUNKS_H
#define TONECAST_CORE_UEF_UEFCHUNKS_H

#include <cstdint>

// The chunk IDs the player acts on.  An ID's high byte is its type: 0x00
// says something about the file, 0x01 holds what is on the tape.
constexpr uint8_t tapeChunkType = 0x01;

// Text naming the tool that made the file.
constexpr uint16_t originChunk = 0x0000;

// Bytes, each framed by a start bit of 0 and a stop bit of 1: ten bits.
constexpr uint16_t framedDataChunk = 0x0100;
constexpr int framedBitsPerByte = 10;
// Bits as they are, without framing: the first byte says how many bits of
// the last byte are unused (except in files of version 0.08 and older).
constexpr uint16_t rawBitsChunk = 0x0102;
// Bytes in a packet format of the chunk's own: data bits, parity and stop
// bits.
constexpr uint16_t packetDataChunk = 0x0104;
// A carrier tone of a given length.
constexpr uint16_t carrierChunk = 0x0110;
// A carrier in two parts, with a dummy byte between them.
constexpr uint16_t dummyByteCarrierChunk = 0x0111;
// A gap of a given length.
constexpr uint16_t gapChunk = 0x0112;
constexpr uint16_t baseFrequencyChunk = 0x0113;
// Cycles each given by a bit: one at the base frequency or one at twice it.
constexpr uint16_t cyclesChunk = 0x0114;
constexpr uint16_t phaseChunk = 0x0115;
// A gap in seconds.
constexpr uint16_t gapInSecondsChunk = 0x0116;
constexpr uint16_t baudRateChunk = 0x0117;

#endif
