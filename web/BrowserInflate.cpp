// Inflater through fflate: the one place that knows how the page inflates.
// The gzip or zlib wrapper is read here, byte by byte, as zlib reads it,
// its header, then its check and length against what came out; the deflate
// data between goes to fflate (BrowserInflate.js) a small piece at a time,
// only while what it gave has all been taken, so a stream is never held.
#include "web/BrowserInflate.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>

#include "core/Inflate.h"

extern "C" {
// A new deflate stream: its number.
int browserInflateStart();
// Hands over `size` bytes of the stream's data: 0 going, 1 ended, 2 failed;
// `used` is how many of them were the stream's.
int browserInflatePush(int stream, const uint8_t* input, size_t size, size_t* used);
// The bytes inflated and not yet taken; takes up to `room` of them.
size_t browserInflateWaiting(int stream);
size_t browserInflateTake(int stream, uint8_t* output, size_t room);
void browserInflateEnd(int stream);
}

namespace {

enum DataStatus { dataGoing = 0, dataEnded = 1, dataFailed = 2 };

// Small enough that what a piece inflates to stays small.
const size_t pushPiece = 1024;

bool tooMuch = false;

constexpr std::array<uint32_t, 256> crcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crcOfByte = crcTable();

// gzip's check of its data, and of its header.
uint32_t crc32(uint32_t crc, const uint8_t* bytes, size_t size)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = crcOfByte[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// zlib's check of its data.
uint32_t adler32(uint32_t adler, const uint8_t* bytes, size_t size)
{
    const uint32_t base = 65521;
    // The most bytes after which the sums still fit 32 bits.
    const size_t run = 5552;
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (size > 0) {
        const size_t n = std::min(size, run);
        size -= n;
        for (size_t i = 0; i < n; ++i) {
            a += *bytes++;
            b += a;
        }
        a %= base;
        b %= base;
    }
    return b << 16 | a;
}

// The gzip header's flags.
const uint8_t headerCrcFlag = 0x02;
const uint8_t extraFlag = 0x04;
const uint8_t nameFlag = 0x08;
const uint8_t commentFlag = 0x10;
const uint8_t reservedFlags = 0xE0;
const size_t gzipFixedHeader = 10;

uint32_t littleEndian(const uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// One stream in its wrapper: each part of it in turn, gzip's header having
// parts of its own.
class WrappedStream {
public:
    explicit WrappedStream(Inflater::Wrapper wrapper) : wrapper(wrapper), check(wrapper == Inflater::Wrapper::zlib ? 1 : 0) {}
    ~WrappedStream()
    {
        if (stream != 0)
            browserInflateEnd(stream);
    }
    WrappedStream(const WrappedStream&) = delete;
    WrappedStream& operator=(const WrappedStream&) = delete;

    Inflater::Status inflate(const uint8_t*& input, size_t& inputLeft, uint8_t*& output, size_t& outputLeft);

private:
    enum class Part { header, extraLength, extra, name, comment, headerCrc, dictionary, data, trailer, ended, failed };

    const Inflater::Wrapper wrapper;
    Part part = Part::header;
    // The bytes of the part read so far, the first of them as they came,
    // and how many of it are left.
    size_t partRead = 0;
    uint8_t held[gzipFixedHeader] = {};
    size_t partLeft = 0;
    uint8_t flags = 0;
    uint32_t headerCrc = 0;

    int stream = 0;
    DataStatus dataStatus = dataGoing;
    // Input handed to fflate and not yet counted as used: it stays the
    // reader's until all it inflated to has been taken, so that a reader
    // whose input has ended never leaves any behind.
    size_t ahead = 0;
    uint64_t size = 0;
    uint32_t check;

    void begin(Part next);
    Part partAfter(Part done) const;
    bool takeHeaderByte(uint8_t byte);
    bool takeTrailerByte(uint8_t byte);
    bool takeInflated(uint8_t*& output, size_t& outputLeft);
    Inflater::Status fail();
};

void WrappedStream::begin(Part next)
{
    part = next;
    partRead = 0;
}

// After the header's fixed part, or an optional part: the next one its
// flags call for.
WrappedStream::Part WrappedStream::partAfter(Part done) const
{
    if (done == Part::header && (flags & extraFlag))
        return Part::extraLength;
    if (done < Part::name && (flags & nameFlag))
        return Part::name;
    if (done < Part::comment && (flags & commentFlag))
        return Part::comment;
    if (done < Part::headerCrc && (flags & headerCrcFlag))
        return Part::headerCrc;
    return Part::data;
}

// One byte of the header; false when it shows the header damaged.
bool WrappedStream::takeHeaderByte(uint8_t byte)
{
    if (part != Part::headerCrc)
        headerCrc = crc32(headerCrc, &byte, 1);
    if (partRead < sizeof held)
        held[partRead] = byte;
    ++partRead;
    if (wrapper == Inflater::Wrapper::zlib) {
        // A preset dictionary, which no tape has: zlib stops once it has
        // read the dictionary's check.
        if (part == Part::dictionary)
            return partRead < 4;
        if (partRead < 2)
            return true;
        // The header's check, the method, then a window of at most 32 KiB.
        if ((held[0] << 8 | held[1]) % 31 != 0 || (held[0] & 0x0F) != 8 || (held[0] >> 4) > 7)
            return false;
        begin(held[1] & 0x20 ? Part::dictionary : Part::data);
        return true;
    }
    switch (part) {
    case Part::header:
        if (partRead == 2 && (held[0] != 0x1F || held[1] != 0x8B))
            return false;
        if (partRead == 4 && (held[2] != 8 || (held[3] & reservedFlags)))
            return false;
        if (partRead == gzipFixedHeader) {
            flags = held[3];
            begin(partAfter(Part::header));
        }
        return true;
    case Part::extraLength:
        if (partRead == 2) {
            partLeft = held[0] | held[1] << 8;
            begin(partLeft > 0 ? Part::extra : partAfter(Part::extra));
        }
        return true;
    case Part::extra:
        if (--partLeft == 0)
            begin(partAfter(Part::extra));
        return true;
    case Part::name:
    case Part::comment:
        if (byte == 0)
            begin(partAfter(part));
        return true;
    default:
        if (partRead < 2)
            return true;
        if ((held[0] | held[1] << 8) != (headerCrc & 0xFFFF))
            return false;
        begin(Part::data);
        return true;
    }
}

// The check and the length (gzip's, little-endian) or the check alone
// (zlib's, big-endian), each compared once it is all there.
bool WrappedStream::takeTrailerByte(uint8_t byte)
{
    held[partRead++] = byte;
    if (wrapper == Inflater::Wrapper::zlib) {
        if (partRead == 4) {
            if ((static_cast<uint32_t>(held[0]) << 24 | held[1] << 16 | held[2] << 8 | held[3]) != check)
                return false;
            part = Part::ended;
        }
        return true;
    }
    if (partRead == 4 && littleEndian(held) != check)
        return false;
    if (partRead == 8) {
        if (littleEndian(held + 4) != static_cast<uint32_t>(size))
            return false;
        part = Part::ended;
    }
    return true;
}

// Moves what fflate gave on to the reader's room: false when the stream
// would pass the page's bound.
bool WrappedStream::takeInflated(uint8_t*& output, size_t& outputLeft)
{
    const size_t room = static_cast<size_t>(std::min<uint64_t>(outputLeft, maxInflatedSize - size));
    const size_t given = browserInflateTake(stream, output, room);
    check = wrapper == Inflater::Wrapper::gzip ? crc32(check, output, given) : adler32(check, output, given);
    size += given;
    output += given;
    outputLeft -= given;
    if (size == maxInflatedSize && browserInflateWaiting(stream) > 0) {
        tooMuch = true;
        return false;
    }
    return true;
}

Inflater::Status WrappedStream::fail()
{
    part = Part::failed;
    return Inflater::Status::failed;
}

Inflater::Status WrappedStream::inflate(const uint8_t*& input, size_t& inputLeft, uint8_t*& output, size_t& outputLeft)
{
    for (;;) {
        switch (part) {
        case Part::ended:
            return Inflater::Status::ended;
        case Part::failed:
            return Inflater::Status::failed;
        case Part::trailer:
            while (part == Part::trailer && inputLeft > 0) {
                --inputLeft;
                if (!takeTrailerByte(*input++))
                    return fail();
            }
            if (part == Part::trailer)
                return Inflater::Status::going;
            break;
        case Part::data:
            if (stream == 0) {
                stream = browserInflateStart();
                if (stream == 0)
                    return fail();
            }
            // What fflate gave goes first; while some waits, the room is
            // full.  zlib reads on with its room full as long as nothing
            // comes out: to the stream's end, or to damage.
            if (!takeInflated(output, outputLeft))
                return fail();
            if (browserInflateWaiting(stream) > 0)
                return Inflater::Status::going;
            {
                const size_t used = std::min(ahead, inputLeft);
                input += used;
                inputLeft -= used;
                ahead = 0;
            }
            if (dataStatus == dataFailed)
                return fail();
            if (dataStatus == dataEnded) {
                begin(Part::trailer);
                break;
            }
            if (inputLeft == 0)
                return Inflater::Status::going;
            dataStatus = static_cast<DataStatus>(browserInflatePush(stream, input, std::min(inputLeft, pushPiece), &ahead));
            break;
        default:
            if (inputLeft == 0)
                return Inflater::Status::going;
            --inputLeft;
            if (!takeHeaderByte(*input++))
                return fail();
            break;
        }
    }
}

}  // namespace

struct Inflater::State : WrappedStream {
    using WrappedStream::WrappedStream;
};

Inflater::Inflater() = default;

Inflater::~Inflater()
{
    end();
}

bool Inflater::start(Wrapper wrapper)
{
    state.reset(new (std::nothrow) State(wrapper));
    return state != nullptr;
}

Inflater::Status Inflater::inflate(const uint8_t*& input, size_t& inputLeft, uint8_t*& output, size_t& outputLeft)
{
    return state ? state->inflate(input, inputLeft, output, outputLeft) : Status::failed;
}

void Inflater::end()
{
    state.reset();
}

bool inflatedTooMuch()
{
    return tooMuch;
}

void forgetInflatedSizes()
{
    tooMuch = false;
}
