#include "audio/RawFileSink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char fileName[] = "sound.raw";

int file = -1;
uint8_t* buffer = nullptr;
size_t bufferLength = 0;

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
    if (fstat(file, &opened) == 0 && !isSpared(opened) && (!S_ISREG(opened.st_mode) || ftruncate(file, 0) == 0))
        return true;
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
    buffer = static_cast<uint8_t*>(std::malloc(bufferLength));
    if (buffer == nullptr) {
        ::close(file);
        file = -1;
        return false;
    }
    return true;
}

bool closeRawFile(bool)
{
    std::free(buffer);
    buffer = nullptr;
    const bool closed = ::close(file) == 0;
    file = -1;
    return closed;
}

uint8_t* rawFileBuffer()
{
    return buffer;
}

bool writeRawFileBuffer()
{
    size_t written = 0;
    while (written < bufferLength) {
        const ssize_t result = ::write(file, buffer + written, bufferLength - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        written += static_cast<size_t>(result);
    }
    return true;
}

}  // namespace

void rawFileSinkSpare(const char* path)
{
    sparing = stat(path, &spared) == 0;
}

const OutputSink rawFileSink = {openRawFile, closeRawFile, rawFileBuffer, writeRawFileBuffer};
