#ifndef TONECAST_CORE_UEF_TAPEBITSOURCE_H
#define TONECAST_CORE_UEF_TAPEBITSOURCE_H

#include <cstdint>
#include <vector>

#include "core/TapeSource.h"

class UefFile;
struct TapeBitSource;

// Produces the next piece of the current chunk.
using BitHandler = int (*)(TapeBitSource&);

// Under turbo, a carrier chunk between two blocks of one file lasts at most
// `mostPieces`: bit periods in files up to 0.09, cycles at twice the base
// frequency in 0.10 files.
struct CutCarrier {
    uint64_t chunkOffset;
    int64_t mostPieces;
};

// Walks the tape chunks (high ID byte 0x01) of an open UefFile and delivers
// one waveform piece at a time.  Files up to version 0.09 deliver only bit
// periods of 0 and 1; silent ones where `silent` is set.  Bit periods are
// counted at baseFrequency, the number of bit periods per second.
struct TapeBitSource final : TapeSource {
    UefFile* tape = nullptr;
    BitHandler handler = nullptr;
    bool needChunk = false;

    // The data byte being played, and how far the current byte has got: the
    // bit of its frame (framed data, a packet, the dummy byte of a 0.10
    // carrier) or of the byte itself (raw bits, cycles).
    uint8_t dataByte = 0;
    int frameBit = 0;
    int bitOfByte = 0;
    // Raw bit data chunks may hold up to 2^35 bits, so their bit count and
    // the count of bits delivered are wide.
    int64_t totalBits = 0;
    int64_t bitsDelivered = 0;
    // A carrier or gap of a file up to 0.09: the bit periods to come after
    // the next one, as a chunk's count of N plays N + 1.
    int32_t tonePeriodsAfterNext = 0;
    // A carrier around a dummy byte in a file up to 0.09: the bit periods up
    // to the single 0 it plays for the byte, that 0 included, and the ones
    // after it.
    int32_t periodsToDummyZero = 0;
    int64_t onesAfterDummyZero = 0;

    // The rest of a bit that lasts several bit periods, and the handler and
    // the end of chunk that come after it.
    int repeatsLeft = 0;
    int repeatedPiece = 0;
    BitHandler handlerAfterBit = nullptr;
    bool needChunkAfterBit = false;
    // Cycles at twice the base frequency still to come in a carrier.
    int64_t cyclesLeft = 0;
    // The cycles of the carrier after the dummy byte of a carrier around one.
    int64_t cyclesAfterDummy = 0;
    // The cycles of a cycles chunk played so far.
    int64_t cyclesPlayed = 0;
    // The packet format of a defined-format data chunk.
    struct PacketFormat {
        int dataBits = 8;
        int parity = 0;
        int stopBits = 1;
        bool extraCycle = false;
    } packet;
    // Cycles of a cycles chunk: which of them are pulses.
    bool firstIsPulse = false;
    bool lastIsPulse = false;
    // Under turbo (speed above 1), the carriers to cut, by chunk offset in
    // ascending order; every other carrier and gap keeps its seconds.
    const std::vector<CutCarrier>* cutCarriers = nullptr;
    // Chunks started so far: a listener can tell where each one begins.
    uint64_t chunksStarted = 0;
    // The place of the chunk acted on last, as it was before.
    TapePlace place;

    // Positions the source on the first playable chunk, starting with the
    // chunk the tape's cursor is on; sets the tape's wrapped state when there
    // is none.
    void prime() override;
    // The next piece (a bit, for files up to 0.09).  Once the tape has
    // wrapped past its end no further chunk is loaded: every piece is a
    // silent bit period.
    int nextPiece() override;
    bool ended() const override;
    TapePlace start() const override;
    bool moveTo(const TapePlace& at) override;
    void fill(ToneGenerator& generator, uint8_t* buffer, size_t length) override;
};

// A float as 0.10 files store it: IEEE 754 single precision, little-endian.
double decodeFloat32(const uint8_t bytes[4]);

#endif
