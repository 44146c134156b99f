#ifndef TONECAST_CORE_CSW_CSWFILE_H
#define TONECAST_CORE_CSW_CSWFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/TapeStream.h"
#include "core/csw/PulseStream.h"

// Reader of CSW recordings: a cassette sampled as a square wave, stored as the
// length of each pulse (a stretch of one level) in samples at the file's own
// rate.  The header starts with "Compressed Square Wave" and 0x1A, then the
// major and minor version:
//
//   version 1: rate (16 bits) at 0x19, compression at 0x1B (1, RLE), flags at
//              0x1C (1.01: bit 0, the signal starts high); pulses from 0x20
//   version 2: rate (32 bits) at 0x19, pulse count at 0x1D (not trusted),
//              compression at 0x21 (1, RLE; 2, Z-RLE: the RLE stream through
//              zlib), flags at 0x22, extension length at 0x23, the encoder's
//              name (16 bytes) at 0x24, the extension, then the pulses
//
// RLE: each byte is a pulse of that many samples; a 0 byte is followed by a
// 32-bit little-endian length.  The file itself may also be gzip-compressed.
// The pulses are read as a stream, never decompressed whole: a recording
// that ends early or whose stream is damaged ends where it can no longer be
// read.
class CswFile final : public PulseStream {
public:
    enum class OpenFailure {
        none,
        // The system refused to open or read the file (openErrno() tells why).
        system,
        notCsw,
        cutShort,
        unknownVersion,
        unknownCompression,
        noSampleRate,
    };

    static const char signature[24];

    CswFile() = default;
    ~CswFile() override;
    CswFile(const CswFile&) = delete;
    CswFile& operator=(const CswFile&) = delete;

    // Reads on from a stream whose first `headRead` bytes are `head`; the
    // file owns the stream from here on, also when this fails.  True on
    // failure, as every reader's open.
    bool openStream(std::unique_ptr<TapeStream> opened, const uint8_t* head, int headRead);
    // Enough of the start of a file to tell a recording from other files.
    static constexpr int headLength = 10;
    void close();
    OpenFailure openFailure() const { return failure; }
    int openErrno() const { return failureErrno; }
    bool isOpen() const { return stream != nullptr; }

    uint8_t majorVersion() const { return major; }
    uint8_t minorVersion() const { return minor; }
    uint8_t compression() const { return compressionType; }
    uint32_t sampleRate() const override { return rate; }
    bool startsHigh() const override { return firstHigh; }

    // The length of the next pulse in samples at sampleRate(); false, for
    // good, once the pulses have run out.
    bool nextPulse(uint32_t& samples);
    // Up to `count` pulses at once, and where each starts in the pulse stream;
    // fewer only at the end.
    size_t nextPulses(uint32_t* lengths, uint64_t* offsets, size_t count) override;
    bool ended() const { return atEnd; }
    // Where the next pulse starts in the RLE stream (decompressed).
    uint64_t pulseOffset() const { return offset; }
    // Goes to a pulse that pulseOffset() gave; a Z-RLE stream, or a gzip file,
    // is read again from its start.  Fails where the stream cannot go back: a
    // pipe.
    bool seekPulse(uint64_t pulseAt) override;

private:
    // The file; for Z-RLE, the pulses inflated from it.
    std::unique_ptr<TapeStream> stream;
    bool inflating = false;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t compressionType = 0;
    uint32_t rate = 0;
    bool firstHigh = false;
    // Where the pulse stream starts in `stream`.
    int64_t pulsesStart = 0;
    uint64_t offset = 0;
    bool atEnd = false;
    OpenFailure failure = OpenFailure::none;
    int failureErrno = 0;

    static constexpr size_t bufferSize = 16384;
    uint8_t rle[bufferSize];
    size_t rleAt = 0;
    size_t rleEnd = 0;

    bool failOpen(OpenFailure why, int error = 0);
    bool readHeader(const uint8_t* head, int headRead);
    void startData();
    bool refill();
    bool nextByte(uint8_t& byte);
};

#endif
