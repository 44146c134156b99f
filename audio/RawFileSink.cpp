#include "audio/RawFileSink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char fileName[] = "sound.raw";

// Into a regular file, buffers are gathered and written in whole pages,
// several at a time: a 22,050-byte write ends inside a page, and the kernel's
// work for the part pages costs about as much again as the copy itself.
constexpr size_t pageSize = 4096;
constexpr size_t buffersPerWrite = 16;
// How often a named pipe is tried again while it has no reader.
const int readerPollMs = 50;

int file = -1;
uint8_t* buffer = nullptr;
size_t bufferLength = 0;
uint8_t* pending = nullptr;
size_t pendingLength = 0;
size_t pendingCapacity = 0;
bool writeFailed = false;
bool gathering = false;
char failureText[128];

void noteFailure(const char* reason)
{
    std::snprintf(failureText, sizeof failureText, "%s: %s", fileName, reason);
}

void noteSystemFailure(int error)
{
    noteFailure(std::strerror(error));
}

bool writeAll(const uint8_t* bytes, size_t count)
{
    size_t written = 0;
    while (written < count) {
        const ssize_t result = ::write(file, bytes + written, count - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            // A write that takes nothing and says nothing is a fault of the
            // device.
            noteSystemFailure(result < 0 ? errno : EIO);
            return false;
        }
        written += static_cast<size_t>(result);
    }
    return true;
}

// Writes the whole pages gathered so far, or with `everything` the rest too.
bool flushPending(bool everything)
{
    const size_t count = everything ? pendingLength : pendingLength / pageSize * pageSize;
    if (!writeFailed && !writeAll(pending, count))
        writeFailed = true;
    std::memmove(pending, pending + count, pendingLength - count);
    pendingLength -= count;
    return !writeFailed;
}

void freeBuffers()
{
    std::free(buffer);
    std::free(pending);
    buffer = nullptr;
    pending = nullptr;
}

bool sparing = false;
struct stat spared;

bool isSpared(const struct stat& opened)
{
    return sparing && opened.st_dev == spared.st_dev && opened.st_ino == spared.st_ino;
}

void closeFile()
{
    ::close(file);
    file = -1;
}

bool isPipeWithoutReader(int openErrno)
{
    struct stat named;
    return openErrno == ENXIO && stat(fileName, &named) == 0 && S_ISFIFO(named.st_mode);
}

// A named pipe opened for writing would block until a reader comes; it is
// tried without blocking, again and again, so that the wait can be given up.
// Truncating only after the file is known not to be the tape; devices and
// pipes have nothing to truncate.
SinkOpening openWithoutHarm(GiveUpCheck giveUp)
{
    bool toldWaiting = false;
    while ((file = ::open(fileName, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666)) < 0) {
        const int openErrno = errno;
        if (!isPipeWithoutReader(openErrno)) {
            noteSystemFailure(openErrno);
            return SinkOpening::failed;
        }
        if (!toldWaiting) {
            std::fprintf(stderr, "tonecast: %s: waiting for a program to read the pipe (ESC quits)\n", fileName);
            toldWaiting = true;
        }
        if (giveUp(readerPollMs))
            return SinkOpening::givenUp;
    }
    struct stat opened;
    const int flags = fcntl(file, F_GETFL);
    if (flags == -1 || fcntl(file, F_SETFL, flags & ~O_NONBLOCK) == -1 || fstat(file, &opened) != 0
        || (!isSpared(opened) && S_ISREG(opened.st_mode) && ftruncate(file, 0) != 0)) {
        noteSystemFailure(errno);
        closeFile();
        return SinkOpening::failed;
    }
    if (isSpared(opened)) {
        noteFailure("is the tape being played; left as it is");
        closeFile();
        return SinkOpening::failed;
    }
    // A pipe or a device is fed each buffer as it comes: whoever reads it
    // plays in real time, and ESC must not wait behind seconds of sound.
    gathering = S_ISREG(opened.st_mode);
    return SinkOpening::ready;
}

SinkOpening openRawFile(int sampleRate, int length, GiveUpCheck giveUp)
{
    std::printf("Writing a %dHz, 8bit, mono, unsigned RAW file named \"%s\"\n", sampleRate, fileName);
    const SinkOpening opening = openWithoutHarm(giveUp);
    if (opening != SinkOpening::ready)
        return opening;
    bufferLength = static_cast<size_t>(length);
    // Room for the gathered buffers and the part page left over from a write.
    pendingCapacity = (bufferLength * buffersPerWrite + 2 * pageSize - 1) / pageSize * pageSize;
    pendingLength = 0;
    writeFailed = false;
    buffer = static_cast<uint8_t*>(std::malloc(bufferLength));
    pending = static_cast<uint8_t*>(std::aligned_alloc(pageSize, pendingCapacity));
    if (buffer == nullptr || pending == nullptr) {
        noteSystemFailure(ENOMEM);
        freeBuffers();
        closeFile();
        return SinkOpening::failed;
    }
    return SinkOpening::ready;
}

bool closeRawFile(bool)
{
    const bool flushed = flushPending(true);
    freeBuffers();
    const bool closed = ::close(file) == 0;
    if (flushed && !closed)
        noteSystemFailure(errno);
    file = -1;
    return flushed && closed;
}

uint8_t* rawFileBuffer()
{
    return buffer;
}

bool writeRawFileBuffer()
{
    std::memcpy(pending + pendingLength, buffer, bufferLength);
    pendingLength += bufferLength;
    if (!gathering)
        return flushPending(true);
    if (pendingCapacity - pendingLength < bufferLength)
        return flushPending(false);
    return !writeFailed;
}

const char* rawFileFailure()
{
    return failureText;
}

}  // namespace

void rawFileSinkSpare(const char* path)
{
    sparing = stat(path, &spared) == 0;
}

const OutputSink rawFileSink = {openRawFile, closeRawFile, rawFileBuffer, writeRawFileBuffer, rawFileFailure, false};
