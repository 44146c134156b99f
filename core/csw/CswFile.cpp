/*
 * Reads a recording stored as run-length coded pulses. Opening checks the header and, for the
 * compressed kind, puts an inflating stream in place of the plain one, so that the pulse readers
 * see the same byte format either way. They share one buffer, and `offset` counts the pulse bytes
 * consumed; these offsets are what seeking takes. Opening and seeking return true on failure,
 * whereas reading a pulse returns false when there is none.
 */
#include "core/csw/CswFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/InflatingStream.h"

namespace {

const size_t versionAt = 0x17;
// Version 1 has a fixed header of 0x20 bytes; version 2 one of 0x34 and
// then its extension.
const size_t version1HeaderSize = 0x20;
const size_t version2HeaderSize = 0x34;
const uint8_t rleCompression = 1;
const uint8_t zrleCompression = 2;
const uint8_t startsHighFlag = 0x01;

// The lowest byte comes first: 44 AC gives 0xAC44, which is 44100. `count` may be at most 4.
uint32_t littleEndian(const uint8_t* bytes, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// An error counts as nothing read, so callers notice it only as a total that falls short.
size_t readUpTo(TapeStream& stream, uint8_t* bytes, size_t count)
{
    const int got = stream.read(bytes, static_cast<unsigned>(count));
    return got > 0 ? static_cast<size_t>(got) : 0;
}

}  // namespace

// 23 characters and the terminating zero; the header check compares only the first 0x17 bytes,
// which leaves the zero out.
const char CswFile::signature[24] = "Compressed Square Wave\x1a";

CswFile::~CswFile()
{
    close();
}

void CswFile::close()
{
    stream.reset();
}

// Returns true so that openStream can pass it straight on; readHeader, where true means success,
// negates it. With the stream gone, later reads and seeks fail too.
bool CswFile::failOpen(OpenFailure why, int error)
{
    close();
    failure = why;
    failureErrno = error;
    return true;
}

bool CswFile::openStream(std::unique_ptr<TapeStream> opened, const uint8_t* head, int headRead)
{
    close();
    failure = OpenFailure::none;
    failureErrno = 0;
    major = minor = compressionType = 0;
    rate = 0;
    firstHigh = false;
    stream = std::move(opened);
    if (!readHeader(head, headRead))
        return true;
    inflating = compressionType == zrleCompression;
    // Offsets of compressed pulses count inflated bytes, so they start at 0; plain ones start
    // where the header and its extension ended.
    pulsesStart = inflating ? 0 : stream->tell();
    if (inflating) {
        auto pulses = std::make_unique<InflatingStream>(std::move(stream), Inflater::Wrapper::zlib);
        const bool started = pulses->started();
        stream = std::move(pulses);
        if (!started)
            return failOpen(OpenFailure::system, ENOMEM);
    }
    startData();
    return false;
}

bool CswFile::readHeader(const uint8_t* head, int headRead)
{
    uint8_t header[version2HeaderSize] = {};
    const size_t given = headRead > 0 ? std::min(static_cast<size_t>(headRead), version1HeaderSize) : 0;
    std::memcpy(header, head, given);
    size_t got = given + readUpTo(*stream, header + given, version1HeaderSize - given);
    // Both version bytes must be there before they are looked at, which takes at least 0x19 bytes.
    if (got <= versionAt + 1 || std::memcmp(header, signature, versionAt) != 0)
        return !failOpen(OpenFailure::notCsw);
    major = header[versionAt];
    minor = header[versionAt + 1];
    // The longer header is read only once the version is known: in a version 1 file these bytes
    // are already pulses.
    if (major == 2)
        got += readUpTo(*stream, header + version1HeaderSize, version2HeaderSize - version1HeaderSize);
    else if (major != 1)
        return !failOpen(OpenFailure::unknownVersion);
    if (got < (major == 1 ? version1HeaderSize : version2HeaderSize))
        return !failOpen(OpenFailure::cutShort);
    if (major == 1) {
        rate = littleEndian(header + 0x19, 2);
        compressionType = header[0x1B];
        // Version 1.00 has no flags: its signal starts low.
        firstHigh = minor >= 1 && (header[0x1C] & startsHighFlag) != 0;
        if (compressionType != rleCompression)
            return !failOpen(OpenFailure::unknownCompression);
    } else {
        rate = littleEndian(header + 0x19, 4);
        compressionType = header[0x21];
        firstHigh = (header[0x22] & startsHighFlag) != 0;
        if (compressionType != rleCompression && compressionType != zrleCompression)
            return !failOpen(OpenFailure::unknownCompression);
        // An extension that runs past the end of the file leaves no pulses.
        uint8_t extension[255];
        // The length is a single byte, so it can't exceed the array. Reading the extension leaves
        // the stream at the first pulse byte.
        readUpTo(*stream, extension, header[0x23]);
    }
    if (rate == 0)
        return !failOpen(OpenFailure::noSampleRate);
    return true;
}

// Readies the pulse stream at its first byte.
void CswFile::startData()
{
    offset = 0;
    rleAt = rleEnd = 0;
    atEnd = false;
}

// False when the stream has nothing more: its end, a read error or damage.
// What damaged zlib data delivered before the damage is still played.
bool CswFile::refill()
{
    rleAt = 0;
    const int got = stream->read(rle, bufferSize);
    rleEnd = got > 0 ? static_cast<size_t>(got) : 0;
    return rleEnd > 0;
}

bool CswFile::nextByte(uint8_t& byte)
{
    if (rleAt == rleEnd && !refill())
        return false;
    byte = rle[rleAt++];
    ++offset;
    return true;
}

bool CswFile::nextPulse(uint32_t& samples)
{
    if (atEnd || stream == nullptr)
        return false;
    uint8_t byte;
    if (!nextByte(byte)) {
        // Stays set until startData, so reading on after the end does not touch the stream again.
        atEnd = true;
        return false;
    }
    if (byte != 0) {
        samples = byte;
        return true;
    }
    // A zero byte announces a length of four bytes, lowest first: 00 2C 01 00 00 is one pulse of
    // 300 samples.
    uint8_t length[4];
    for (uint8_t& lengthByte : length) {
        // A long pulse cut short by the end is no pulse.
        if (!nextByte(lengthByte)) {
            atEnd = true;
            return false;
        }
    }
    samples = littleEndian(length, 4);
    return true;
}

// Each offset is that of the pulse's first byte, fit to be handed to seekPulse. Fewer than `count`
// pulses means the data has ended.
size_t CswFile::nextPulses(uint32_t* lengths, uint64_t* offsets, size_t count)
{
    size_t got = 0;
    while (got < count) {
        // Pulses of one byte, straight from the buffer; the rest, and each
        // refill, one at a time.
        const size_t fast = std::min(count - got, rleEnd - rleAt);
        // With 5, 7, 0 buffered at offset 10, this stores 5 at 10 and 7 at 11 and stops at the
        // zero, which nextPulse then decodes from offset 12.
        size_t i = 0;
        for (; i < fast && rle[rleAt + i] != 0; ++i) {
            lengths[got + i] = rle[rleAt + i];
            offsets[got + i] = offset + i;
        }
        rleAt += i;
        offset += i;
        got += i;
        if (got == count)
            break;
        // Noted before nextPulse moves `offset` on; if no pulse follows, the entry is left
        // uncounted.
        offsets[got] = offset;
        if (!nextPulse(lengths[got]))
            break;
        ++got;
    }
    return got;
}

// `pulseAt` must be the offset of a pulse's first byte: from inside a long pulse, its length bytes
// would be read as pulses of their own.
bool CswFile::seekPulse(uint64_t pulseAt)
{
    if (stream == nullptr || stream->seek(pulsesStart, TapeStream::From::start) == -1)
        return true;
    // The buffer still holds bytes from the old position and must be dropped before anything is
    // read.
    startData();
    if (!inflating) {
        if (pulseAt > 0 && stream->seek(static_cast<int64_t>(pulseAt), TapeStream::From::here) == -1)
            return true;
        offset = pulseAt;
        return false;
    }
    uint8_t skipped;
    // Inflated data is read through from its start, so the cost grows with the offset. Running out
    // on the way is not a failure: the next read simply finds the end.
    while (offset < pulseAt) {
        if (!nextByte(skipped)) {
            atEnd = true;
            break;
        }
    }
    return false;
}
