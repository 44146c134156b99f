#include "console/audio/FileSink.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/PlayedFile.h"
#include "core/SampleFileFormat.h"

namespace {

// Into a regular file, buffers are gathered and written in whole pages,
// several at a time: a 22,050-byte write ends inside a page, and the kernel's
// work for the part pages costs about as much again as the copy itself.
constexpr size_t pageSize = 4096;
constexpr size_t buffersPerWrite = 16;
// How often a named pipe is tried again while it has no reader.
const int readerPollMs = 50;

const char defaultPath[] = "sound.raw";
// Without a path the sink writes to givenDescriptor.
const char* path = defaultPath;
const char* shownName = defaultPath;
int givenDescriptor = -1;
uint64_t expectedSamples = UINT64_MAX;

const SampleFileFormat* format = &rawSamples;
int rate = 0;
int file = -1;
// Where the header starts in the file, or -1 when the file cannot seek back
// to it.
off_t headerOffset = -1;
uint64_t bytesWritten = 0;
uint8_t* buffer = nullptr;
size_t bufferLength = 0;
uint8_t* pending = nullptr;
size_t pendingLength = 0;
size_t pendingCapacity = 0;
bool writeFailed = false;
bool gathering = false;
char failureText[160];
// A file made from the samples rather than of them, and its bytes for the
// current buffer.
std::unique_ptr<PlayedFile> played;
std::vector<uint8_t> playedBytes;
std::string closingNote;

// The played file is made in a thread of its own, a few buffers behind the
// player: reading the edges again and deflating them then cost the player
// nothing.  The player hands each buffer over and goes on; the maker takes
// all that was handed, makes and writes its bytes, and comes back for more.
// Each side wakes the other only when it waits, and the maker only once
// half its buffers are there: a wake at every buffer cost the player more
// time in the system than the maker's thread saved it.  A
// failure the maker meets (writeFailed, failureText) is the player's to see
// at a hand-over after it.
struct PlayedMaker {
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    // The samples handed over and not yet taken.
    std::vector<uint8_t> handed;
    bool makerWaits = false;
    bool playerWaits = false;
    bool ending = false;
};
PlayedMaker maker;
constexpr size_t buffersAhead = 8;

void noteFailure(const char* reason)
{
    std::snprintf(failureText, sizeof failureText, "%s: %s", shownName, reason);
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
        bytesWritten += static_cast<uint64_t>(result);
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
    return openErrno == ENXIO && stat(path, &named) == 0 && S_ISFIFO(named.st_mode);
}

// Refuses the file when it is the tape; otherwise a pipe or a device is fed
// each buffer as it comes: whoever reads it plays in real time, and ESC must
// not wait behind seconds of sound.
SinkOpening acceptOpened(const struct stat& opened)
{
    if (isSpared(opened)) {
        noteFailure("is the tape being played; left as it is");
        closeFile();
        return SinkOpening::failed;
    }
    gathering = S_ISREG(opened.st_mode);
    return SinkOpening::ready;
}

// A named pipe opened for writing would block until a reader comes; it is
// tried without blocking, again and again, so that the wait can be given up.
// Truncating only after the file is known not to be the tape; devices and
// pipes have nothing to truncate.
SinkOpening openWithoutHarm(GiveUpCheck giveUp)
{
    bool toldWaiting = false;
    while ((file = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666)) < 0) {
        const int openErrno = errno;
        if (!isPipeWithoutReader(openErrno)) {
            noteSystemFailure(openErrno);
            return SinkOpening::failed;
        }
        if (!toldWaiting) {
            std::fprintf(stderr, "tonecast: %s: waiting for a program to read the pipe (ESC quits)\n", shownName);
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
    return acceptOpened(opened);
}

// Whoever opened the descriptor chose what it holds; nothing is truncated.
SinkOpening adoptDescriptor()
{
    file = givenDescriptor;
    struct stat opened;
    if (fstat(file, &opened) != 0) {
        noteSystemFailure(errno);
        closeFile();
        return SinkOpening::failed;
    }
    return acceptOpened(opened);
}

// A file appended to puts every write at its end, whatever the offset.
off_t seekableHeaderOffset()
{
    const int flags = fcntl(file, F_GETFL);
    if (flags == -1 || (flags & O_APPEND) != 0)
        return -1;
    return lseek(file, 0, SEEK_CUR);
}

void announce(const std::string& kind)
{
    if (path == nullptr)
        std::printf("Writing a %s file to %s\n", kind.c_str(), shownName);
    else
        std::printf("Writing a %s file named \"%s\"\n", kind.c_str(), shownName);
}

SinkOpening openOutput(const SampleFileFormat& fileFormat, int sampleRate, int length, GiveUpCheck giveUp)
{
    closingNote.clear();
    const SinkOpening opening = path == nullptr ? adoptDescriptor() : openWithoutHarm(giveUp);
    if (opening != SinkOpening::ready)
        return opening;
    format = &fileFormat;
    rate = sampleRate;
    headerOffset = seekableHeaderOffset();
    bytesWritten = 0;
    bufferLength = static_cast<size_t>(length);
    // Room for the header, the gathered buffers and the part page left over
    // from a write.
    pendingCapacity = (format->headerLength + bufferLength * buffersPerWrite + 2 * pageSize - 1) / pageSize * pageSize;
    writeFailed = false;
    buffer = static_cast<uint8_t*>(std::malloc(bufferLength));
    pending = static_cast<uint8_t*>(std::aligned_alloc(pageSize, pendingCapacity));
    if (buffer == nullptr || pending == nullptr) {
        noteSystemFailure(ENOMEM);
        freeBuffers();
        closeFile();
        return SinkOpening::failed;
    }
    // The header goes out with the first samples, so a pipe's reader gets it
    // before any of them.
    if (format->headerLength > 0)
        format->fillHeader(pending, rate, expectedSamples);
    pendingLength = format->headerLength;
    return SinkOpening::ready;
}

SinkOpening openSampleFile(const SampleFileFormat& fileFormat, int sampleRate, int length, GiveUpCheck giveUp)
{
    played.reset();
    announce(std::to_string(sampleRate) + "Hz, 8bit, mono, unsigned " + fileFormat.name);
    return openOutput(fileFormat, sampleRate, length, giveUp);
}

// The maker's thread: the buffers handed over, until the end.  Only it
// writes while it runs; what it met is told under the lock.
void makePlayedFile()
{
    std::vector<uint8_t> samples;
    std::unique_lock<std::mutex> held(maker.lock);
    for (;;) {
        if (maker.handed.size() < buffersAhead / 2 * bufferLength && !maker.ending) {
            maker.makerWaits = true;
            maker.changed.wait(held, [] {
                return maker.handed.size() >= buffersAhead / 2 * bufferLength || maker.ending;
            });
            maker.makerWaits = false;
        }
        if (maker.handed.empty())
            return;
        samples.swap(maker.handed);
        maker.handed.clear();
        const bool wake = maker.playerWaits;
        const bool makes = !writeFailed;
        held.unlock();
        if (wake)
            maker.changed.notify_all();
        bool failed = false;
        if (makes && !played->take(samples.data(), samples.size(), playedBytes)) {
            noteSystemFailure(ENOMEM);
            failed = true;
        } else if (makes) {
            failed = !writeAll(playedBytes.data(), playedBytes.size());
            playedBytes.clear();
        }
        held.lock();
        writeFailed = writeFailed || failed;
    }
}

void startMaker()
{
    maker.handed.clear();
    maker.makerWaits = maker.playerWaits = false;
    maker.ending = false;
    maker.thread = std::thread(makePlayedFile);
}

// Waits for the buffers handed over to be made, and ends the thread.
void stopMaker()
{
    if (!maker.thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> held(maker.lock);
        maker.ending = true;
    }
    maker.changed.notify_all();
    maker.thread.join();
}

// The file's own header goes out with its first bytes.
SinkOpening openPlayedFile(int sampleRate, int length, GiveUpCheck giveUp)
{
    announce(played->name());
    const SinkOpening opening = openOutput(rawSamples, sampleRate, length, giveUp);
    if (opening == SinkOpening::ready)
        startMaker();
    return opening;
}

SinkOpening openRawFile(int sampleRate, int length, GiveUpCheck giveUp)
{
    return openSampleFile(rawSamples, sampleRate, length, giveUp);
}

SinkOpening openWavFile(int sampleRate, int length, GiveUpCheck giveUp)
{
    return openSampleFile(wavSamples, sampleRate, length, giveUp);
}

// Also after a failed write: the header then states the samples that did
// reach the file.
bool rewriteHeader()
{
    if (headerOffset < 0 || format->headerLength == 0 || bytesWritten < format->headerLength)
        return true;
    std::vector<uint8_t> header(format->headerLength);
    format->fillHeader(header.data(), rate, bytesWritten - format->headerLength);
    return pwrite(file, header.data(), header.size(), headerOffset) == static_cast<ssize_t>(header.size());
}

// Its bytes go out as they come: few, and a pipe's reader wants them.
bool writePlayedBytes()
{
    if (!writeFailed && !writeAll(playedBytes.data(), playedBytes.size()))
        writeFailed = true;
    playedBytes.clear();
    return !writeFailed;
}

// Its first bytes again, now that everything is known, where the file can
// go back to them.
bool finishPlayedFile()
{
    if (!played->finish(playedBytes)) {
        noteSystemFailure(ENOMEM);
        return false;
    }
    if (!writePlayedBytes())
        return false;
    closingNote = played->note();
    const std::vector<uint8_t> head = played->finalHead();
    if (headerOffset >= 0 && !head.empty()
        && pwrite(file, head.data(), head.size(), headerOffset) != static_cast<ssize_t>(head.size())) {
        noteSystemFailure(errno);
        return false;
    }
    return true;
}

bool closeSampleFile(bool)
{
    stopMaker();
    if (played != nullptr && !writeFailed && !finishPlayedFile())
        writeFailed = true;
    played.reset();
    bool delivered = flushPending(true);
    if (!rewriteHeader() && delivered) {
        noteSystemFailure(errno);
        delivered = false;
    }
    freeBuffers();
    const bool closed = ::close(file) == 0;
    if (delivered && !closed)
        noteSystemFailure(errno);
    file = -1;
    return delivered && closed;
}

uint8_t* sampleFileBuffer()
{
    return buffer;
}

bool writePlayedBuffer()
{
    std::unique_lock<std::mutex> held(maker.lock);
    if (maker.handed.size() >= buffersAhead * bufferLength) {
        maker.playerWaits = true;
        maker.changed.wait(held, [] { return maker.handed.size() < buffersAhead * bufferLength; });
        maker.playerWaits = false;
    }
    if (writeFailed)
        return false;
    maker.handed.insert(maker.handed.end(), buffer, buffer + bufferLength);
    const bool wake = maker.makerWaits && maker.handed.size() >= buffersAhead / 2 * bufferLength;
    held.unlock();
    if (wake)
        maker.changed.notify_all();
    return true;
}

bool writeSampleFileBuffer()
{
    std::memcpy(pending + pendingLength, buffer, bufferLength);
    pendingLength += bufferLength;
    if (!gathering)
        return flushPending(true);
    if (pendingCapacity - pendingLength < bufferLength)
        return flushPending(false);
    return !writeFailed;
}

const char* sampleFileFailure()
{
    return failureText;
}

}  // namespace

void fileSinkWriteTo(const char* filePath)
{
    path = filePath;
    shownName = filePath;
    givenDescriptor = -1;
}

void fileSinkWriteToDescriptor(int descriptor, const char* name)
{
    path = nullptr;
    shownName = name;
    givenDescriptor = descriptor;
}

void fileSinkExpectSamples(uint64_t count)
{
    expectedSamples = count;
}

void fileSinkWritePlayed(std::unique_ptr<PlayedFile> file)
{
    played = std::move(file);
}

std::string fileSinkClosingNote()
{
    return closingNote;
}

void fileSinkSpare(const char* tapePath)
{
    sparing = stat(tapePath, &spared) == 0;
}

const OutputSink rawFileSink = {openRawFile, closeSampleFile, sampleFileBuffer, writeSampleFileBuffer,
                                sampleFileFailure, false};
const OutputSink wavFileSink = {openWavFile, closeSampleFile, sampleFileBuffer, writeSampleFileBuffer,
                                sampleFileFailure, false};
const OutputSink playedFileSink = {openPlayedFile, closeSampleFile, sampleFileBuffer, writePlayedBuffer,
                                   sampleFileFailure, false};
