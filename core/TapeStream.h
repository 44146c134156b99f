#ifndef TONECAST_CORE_TAPESTREAM_H
#define TONECAST_CORE_TAPESTREAM_H

#include <cstdint>

// The bytes of a tape as its readers see them, wherever they come from: a
// file on disk or through a pipe, bytes in memory, or any of these inflated.
// Positions count the bytes the stream delivers.
class TapeStream {
public:
    enum class From { start, here };

    TapeStream() = default;
    virtual ~TapeStream() = default;
    TapeStream(const TapeStream&) = delete;
    TapeStream& operator=(const TapeStream&) = delete;

    // Up to `count` (at most INT_MAX) bytes: how many came, fewer only at the
    // end, or -1 when the stream failed; failureErrno() then tells why.
    virtual int read(void* bytes, unsigned count) = 0;
    // The next byte, or -1 at the end or on a failure.
    virtual int readByte() = 0;
    // The position reached, or -1 where the stream cannot go there: back on
    // a pipe, before the start, or anywhere once its data is found damaged.
    // Going past the end is no failure; nothing is read there.
    virtual int64_t seek(int64_t offset, From from) = 0;
    virtual int64_t tell() = 0;
    // The system's errno for the last failure, or 0 when the data itself is
    // damaged.
    virtual int failureErrno() const = 0;
};

// Reads the first bytes of a stream just opened: how many came, or -1 with
// the errno in `systemError` when the system refused (a directory opens as a
// file does and is only refused when read).  Data damaged before the first
// byte reads as no bytes at all: it holds no tape.
inline int readStreamHead(TapeStream& stream, void* bytes, unsigned count, int& systemError)
{
    const int got = stream.read(bytes, count);
    systemError = got < 0 ? stream.failureErrno() : 0;
    if (got < 0 && systemError == 0)
        return 0;
    return got;
}

#endif
