#ifndef TONECAST_CORE_UEF_UEFFILE_H
#define TONECAST_CORE_UEF_UEFFILE_H

#include <cstdint>
#include <memory>

#include "core/GzipFileStream.h"
#include "core/TapeStream.h"

// Reader and writer of the UEF container: a 12-byte header ("UEF File!\0",
// minor version, major version) followed by chunks of a 16-bit ID, a 32-bit
// length and that many data bytes, all little-endian, the whole file
// optionally gzip-compressed.  Reading keeps a cursor on one chunk at a time.
//
// Throughout core/uef/, a call that can fail returns true when it failed
// (an open keeps the reason for the caller: openFailure()), and a search
// returns true when it found what it looked for.
class UefFile {
public:
    // Why the last open failed.
    enum class OpenFailure {
        none,
        // The system refused to open or read the file (openErrno() tells why);
        // a directory is unreadable as a tape.
        system,
        notUef,
        // version() is the version the file carries.
        newerVersion,
        unknownMode,
    };

    // Where the first chunk's header starts: after the magic text and the
    // two version bytes.
    static constexpr uint64_t firstChunkOffset = 12;

    UefFile() = default;
    ~UefFile();
    UefFile(const UefFile&) = delete;
    UefFile& operator=(const UefFile&) = delete;

    // mode is exactly "r" (refusing files newer than minor/major) or "w"
    // (writing a header that carries minor/major).
    bool open(const char* name, const char* mode, uint8_t minor, uint8_t major);
    // Reads on from a stream whose first `headLength` bytes (at most the ten of
    // the magic text) are `head`; the file owns the stream from here on, also
    // when this fails.  A stream that cannot go back, a pipe, is read once.
    bool openStream(std::unique_ptr<TapeStream> opened, const char* head, int headLength, uint8_t minor,
                    uint8_t major);
    static constexpr int magicLength = 10;
    // "UEF File!" and its 0 byte.
    static const char magic[magicLength];
    OpenFailure openFailure() const { return failure; }
    int openErrno() const { return failureErrno; }
    // True only when a file being written could not be flushed and closed.
    bool close();
    bool rewind();
    bool nextChunk();
    // Puts the cursor on the chunk whose header starts `offset` bytes into the
    // data (as chunkOffset gave it).  Fails where the stream cannot go there:
    // back, on a pipe.  A gzip stream goes back by reading again from its
    // start.
    bool seekChunk(uint64_t offset);
    bool findChunkType(uint8_t type);
    // As findChunkType, stopping also at a chunk whose whole ID is `otherId`.
    bool findChunkTypeOrId(uint8_t type, uint16_t otherId);
    bool findChunk(uint16_t wantedId);

    uint32_t chunkLength() const { return length; }
    // Where the current chunk's header starts in the (decompressed) data.
    uint64_t chunkOffset() const { return headerOffset; }
    uint16_t chunkId() const { return id; }
    uint32_t read(void* buffer, uint32_t count);
    uint32_t readAll(void* buffer) { return read(buffer, bytesLeft); }
    bool writeChunk(uint16_t chunkId, uint32_t chunkLength, const void* data);
    // A chunk whose data is one 16-bit value (a carrier or gap length, a
    // base frequency).
    bool writeValueChunk(uint16_t chunkId, uint16_t value);

    bool isOpen() const { return stream != nullptr || output != nullptr; }
    bool chunkDone() const { return bytesLeft == 0; }
    bool wrapped() const { return wrappedPastEnd; }
    uint16_t version() const { return static_cast<uint16_t>(majorVersion << 8 | minorVersion); }

private:
    std::unique_ptr<TapeStream> stream;
    std::unique_ptr<GzipFileStream> output;
    uint32_t length = 0;
    uint32_t bytesLeft = 0;
    uint64_t headerOffset = 0;
    uint16_t id = 0;
    bool wrappedPastEnd = false;
    bool reading = false;
    uint8_t minorVersion = 0;
    uint8_t majorVersion = 0;
    OpenFailure failure = OpenFailure::none;
    int failureErrno = 0;

    bool failOpen(OpenFailure why, int error = 0);
    bool openForReading(const char* name, uint8_t minor, uint8_t major);
    bool readChunkHeader();
    void skipUnread();
    int stepUntil(uint16_t mask, uint16_t wanted, uint16_t otherId);
};

#endif
