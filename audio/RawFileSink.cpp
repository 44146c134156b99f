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

int file = -1;
uint8_t* buffer = nullptr;
size_t bufferLength = 0;
uint8_t* pending = nullptr;
size_t pendingLength = 0;
size_t pendingCapacity = 0;
bool writeFailed = false;
bool gathering = false;

bool writeAll(const uint8_t* bytes, size_t count)
{
    size_t written = 0;
    while (written < count) {
        const ssize_t result = ::write(file, bytes + written, count - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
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

// Truncating only after the file is known not to be the tape; devices and
// pipes have nothing to truncate.
bool openWithoutHarm()
{
    file = ::open(fileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0)
        return false;
    struct stat opened;
    if (fstat(file, &opened) == 0 && !isSpared(opened) && (!S_ISREG(opened.st_mode) || ftruncate(file, 0) == 0)) {
        // A pipe or a device is fed each buffer as it comes: whoever reads it
        // plays in real time, and ESC must not wait behind seconds of sound.
        gathering = S_ISREG(opened.st_mode);
        return true;
    }
    ::close(file);
    file = -1;
    return false;
}

bool openRawFile(int sampleRate, int length)
{
    std::printf("Writing a %dHz, 8bit, mono, unsigned RAW file named \"%s\"\n", sampleRate, fileName);
    if (!openWithoutHarm())
        return false;
    bufferLength = static_cast<size_t>(length);
    // Room for the gathered buffers and the part page left over from a write.
    pendingCapacity = (bufferLength * buffersPerWrite + 2 * pageSize - 1) / pageSize * pageSize;
    pendingLength = 0;
    writeFailed = false;
    buffer = static_cast<uint8_t*>(std::malloc(bufferLength));
    pending = static_cast<uint8_t*>(std::aligned_alloc(pageSize, pendingCapacity));
    if (buffer == nullptr || pending == nullptr) {
        freeBuffers();
        ::close(file);
        file = -1;
        return false;
    }
    return true;
}

bool closeRawFile(bool)
{
    const bool flushed = flushPending(true);
    freeBuffers();
    const bool closed = ::close(file) == 0;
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

}  // namespace

void rawFileSinkSpare(const char* path)
{
    sparing = stat(path, &spared) == 0;
}

const OutputSink rawFileSink = {openRawFile, closeRawFile, rawFileBuffer, writeRawFileBuffer};
