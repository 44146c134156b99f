#include "core/uef/UefFile.h"

#include <climits>
#include <cstring>

#include "core/GzipFileStream.h"

namespace {

const auto firstChunkAt = static_cast<int64_t>(UefFile::firstChunkOffset);

}  // namespace

const char UefFile::magic[magicLength] = "UEF File!";

UefFile::~UefFile()
{
    close();
}

bool UefFile::failOpen(OpenFailure why, int error)
{
    close();
    failure = why;
    failureErrno = error;
    return true;
}

bool UefFile::open(const char* name, const char* mode, uint8_t minor, uint8_t major)
{
    close();
    failure = OpenFailure::none;
    failureErrno = 0;
    if (std::strcmp(mode, "r") == 0)
        return openForReading(name, minor, major);
    if (std::strcmp(mode, "w") == 0) {
        reading = false;
        int systemError;
        output = GzipFileStream::createCompressed(name, systemError);
        if (output == nullptr)
            return failOpen(OpenFailure::system, systemError);
        const uint8_t versionBytes[2] = {minor, major};
        if (output->write(magic, sizeof magic) || output->write(versionBytes, 2))
            return failOpen(OpenFailure::system, output->failureErrno());
        return false;
    }
    return failOpen(OpenFailure::unknownMode);
}

bool UefFile::openForReading(const char* name, uint8_t minor, uint8_t major)
{
    reading = true;
    int systemError;
    std::unique_ptr<TapeStream> opened = GzipFileStream::openForReading(name, systemError);
    if (opened == nullptr)
        return failOpen(OpenFailure::system, systemError);
    char head[sizeof magic];
    const int got = readStreamHead(*opened, head, sizeof head, systemError);
    if (got < 0)
        return failOpen(OpenFailure::system, systemError);
    return openStream(std::move(opened), head, got, minor, major);
}

bool UefFile::openStream(std::unique_ptr<TapeStream> opened, const char* head, int headLength, uint8_t minor,
                         uint8_t major)
{
    close();
    failure = OpenFailure::none;
    failureErrno = 0;
    reading = true;
    stream = std::move(opened);
    // A version byte missing at the end of the file reads as 0, whatever
    // an earlier file held.
    minorVersion = 0;
    majorVersion = 0;
    if (headLength != static_cast<int>(sizeof magic) || std::memcmp(head, magic, sizeof magic) != 0)
        return failOpen(OpenFailure::notUef);
    stream->read(&minorVersion, 1);
    stream->read(&majorVersion, 1);
    if (majorVersion > major || minorVersion > minor)
        return failOpen(OpenFailure::newerVersion);
    rewind();
    return false;
}

bool UefFile::close()
{
    stream.reset();
    if (output == nullptr)
        return false;
    const bool failed = output->close();
    output.reset();
    return failed;
}

bool UefFile::rewind()
{
    if (!reading)
        return true;
    if (stream != nullptr)
        stream->seek(firstChunkAt, TapeStream::From::start);
    bytesLeft = 0;
    nextChunk();
    return false;
}

// Reads the six header bytes of the chunk under the cursor; fails where the
// data ends first.  Only the last byte needs testing: once a stream reports
// the end, every later read does too.
bool UefFile::readChunkHeader()
{
    headerOffset = static_cast<uint64_t>(stream->tell());
    int bytes[6];
    for (int& byte : bytes)
        byte = stream->readByte();
    id = static_cast<uint16_t>(static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8);
    length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(bytes[2 + i]) << (8 * i);
    if (bytes[5] == -1) {
        // A header cut short is no chunk: leave every field all ones, as a
        // read that found nothing at all would.
        id = 0xFFFF;
        length = 0xFFFFFFFF;
    }
    bytesLeft = length;
    return bytes[5] == -1;
}

// A plain file read through a pipe cannot be seeked: there the bytes are
// read and dropped instead.
void UefFile::skipUnread()
{
    if (stream->seek(bytesLeft, TapeStream::From::here) != -1)
        return;
    char dropped[4096];
    uint32_t left = bytesLeft;
    while (left > 0) {
        const int got = stream->read(dropped, left < sizeof dropped ? left : static_cast<unsigned>(sizeof dropped));
        if (got <= 0)
            return;
        left -= static_cast<uint32_t>(got);
    }
}

bool UefFile::seekChunk(uint64_t offset)
{
    wrappedPastEnd = false;
    if (stream == nullptr || !reading || offset < firstChunkOffset)
        return true;
    if (stream->seek(static_cast<int64_t>(offset), TapeStream::From::start) == -1)
        return true;
    bytesLeft = 0;
    return readChunkHeader();
}

bool UefFile::nextChunk()
{
    wrappedPastEnd = false;
    if (stream == nullptr || !reading)
        return true;
    skipUnread();
    if (!readChunkHeader())
        return false;
    wrappedPastEnd = true;
    stream->seek(firstChunkAt, TapeStream::From::start);
    bytesLeft = 0;
    return readChunkHeader();
}

// Steps at least once, so the current chunk is tested only after the search
// has come back to it past the end of the data; gives up at the second wrap.
int UefFile::stepUntil(uint16_t mask, uint16_t wanted, uint16_t otherId)
{
    int wraps = 0;
    bool failed;
    do {
        failed = nextChunk();
        if (wrappedPastEnd)
            ++wraps;
    } while (!failed && wraps < 2 && (id & mask) != wanted && id != otherId);
    return wraps;
}

bool UefFile::findChunkType(uint8_t type)
{
    const auto wanted = static_cast<uint16_t>(type << 8);
    wrappedPastEnd = stepUntil(0xFF00, wanted, wanted) > 0;
    return (id >> 8) == type;
}

bool UefFile::findChunkTypeOrId(uint8_t type, uint16_t otherId)
{
    wrappedPastEnd = stepUntil(0xFF00, static_cast<uint16_t>(type << 8), otherId) > 0;
    return (id >> 8) == type || id == otherId;
}

bool UefFile::findChunk(uint16_t wantedId)
{
    stepUntil(0xFFFF, wantedId, wantedId);
    return id == wantedId;
}

uint32_t UefFile::read(void* buffer, uint32_t count)
{
    if (stream == nullptr || !reading)
        return 0;
    uint32_t wanted = count < bytesLeft ? count : bytesLeft;
    uint32_t delivered = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    // Data bits come a byte at a time: the stream's byte read, which is
    // cheapest, delivers what a read of one would.
    if (wanted == 1) {
        const int byte = stream->readByte();
        if (byte < 0)
            return 0;
        bytes[0] = static_cast<unsigned char>(byte);
        --bytesLeft;
        return 1;
    }
    // A stream reads at most INT_MAX bytes at once, and a damaged one reports
    // -1: that delivers nothing.
    while (wanted > 0) {
        const unsigned piece = wanted < static_cast<uint32_t>(INT_MAX) ? wanted : INT_MAX;
        const int got = stream->read(bytes + delivered, piece);
        if (got <= 0)
            break;
        delivered += static_cast<uint32_t>(got);
        wanted -= static_cast<uint32_t>(got);
        if (static_cast<unsigned>(got) < piece)
            break;
    }
    bytesLeft -= delivered;
    return delivered;
}

bool UefFile::writeChunk(uint16_t chunkId, uint32_t chunkLength, const void* data)
{
    if (output == nullptr)
        return true;
    id = chunkId;
    length = chunkLength;
    const uint8_t header[6] = {
        static_cast<uint8_t>(chunkId), static_cast<uint8_t>(chunkId >> 8),
        static_cast<uint8_t>(chunkLength), static_cast<uint8_t>(chunkLength >> 8),
        static_cast<uint8_t>(chunkLength >> 16), static_cast<uint8_t>(chunkLength >> 24),
    };
    if (output->write(header, sizeof header))
        return true;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t left = chunkLength;
    while (left > 0) {
        const unsigned piece = left < static_cast<uint32_t>(INT_MAX) ? left : INT_MAX;
        if (output->write(bytes, piece))
            return true;
        bytes += piece;
        left -= piece;
    }
    return false;
}

bool UefFile::writeValueChunk(uint16_t chunkId, uint16_t value)
{
    const uint8_t data[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return writeChunk(chunkId, sizeof data, data);
}
