/*
 * Puts one fuzz input through the tape code and reports the first broken expectation as text, an
 * empty string meaning no fault. The input is written to a scratch directory twice, plain and
 * gzip-compressed, and each copy goes through the same series of checks. The size the gz reader
 * delivers and the format the file opens as give the bounds, and then the tone generator, the tape
 * source and the whole program are held against them. The program run changes the process's
 * standard descriptors, current directory and file size limit and puts them back, so checks cannot
 * run side by side in one process.
 */
#include "fuzz/TapeInputCheck.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "fuzz/TapeBound.h"
#include "console/Player.h"
#include "core/ToneGenerator.h"
#include "core/csw/CswFile.h"
#include "console/TapeArchive.h"
#include "core/uef/TapeBitSource.h"
#include "core/TapeImage.h"
#include "core/csw/CswFormat.h"
#include "core/sound/SoundFormat.h"
#include "core/uef/UefFile.h"

namespace {

// Has to equal the length in TapeBound.cpp, whose bounds count buffers of this size. At one byte a
// sample it is also the bytes a buffer takes in sound.raw.
const uint64_t bufferLength = 22050;
// Buffers played straight through the tone generator.
const uint64_t generatorBuffers = 4;
// Bit periods asked of the bit source while waiting for the end of the tape.
const uint64_t bitPeriodBudget = uint64_t{1} << 21;
// The whole program may write this much of sound.raw; a longer tape then
// meets the file size limit and must say that it could not write.
const uint64_t programBuffers = 4;
// Where the highest base frequency starts in checkBitSource, so that a tape that never raises it
// is still bounded at this one.
const uint32_t defaultBaseFrequency = 1200;

// Compared as a whole with what the program printed, so a change to the program's wording has to
// be made here too.
const char doneOutput[] =
    "Writing a 44100Hz, 8bit, mono, unsigned RAW file named \"sound.raw\"\n"
    "RECORD then any key - hold ESC to quit at any time\n"
    "Done\n";
const char cannotOpenUefOutput[] = "ERROR : cannot open UEF\n";
// Only the end of the output is compared with this, whatever the program printed before it.
const char cannotWriteTail[] = "ERROR : cannot write sound.raw\n";

// Empty until makeScratchDirectory succeeds, then the same for the rest of the process. Each input
// overwrites the files of the one before.
std::string scratchDirectory;

// Runs at exit, where an exception would terminate the process, hence the overload that reports
// through an error code.
void removeScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory, ignored);
}

// Does its work once: later calls return early, so the exit handler is registered a single time.
// The name is stored only after mkdtemp succeeded, which lets a later call try again after a
// failure.
bool makeScratchDirectory()
{
    if (!scratchDirectory.empty())
        return true;
    // mkdtemp replaces the six X's in place, so it needs a string of its own that it can write to.
    std::string pattern = (std::filesystem::temp_directory_path() / "tonecast-input-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    scratchDirectory = pattern;
    std::atexit(removeScratchDirectory);
    return true;
}

bool writePlain(const std::string& path, const uint8_t* data, size_t size)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    size_t written = 0;
    // write may take fewer bytes than asked, so the rest is offered again until all is written or
    // a call makes no progress.
    while (written < size) {
        const ssize_t result = ::write(file, data + written, size - written);
        if (result <= 0)
            break;
        written += static_cast<size_t>(result);
    }
    // The file is closed on a failed write too, and an error that shows only on closing counts as
    // a failure.
    return ::close(file) == 0 && written == size;
}

bool writeCompressed(const std::string& path, const uint8_t* data, size_t size)
{
    gzFile file = gzopen(path.c_str(), "wb1");
    if (file == nullptr)
        return false;
    // The casts hold because checkTapeInput turns away sizes above INT_MAX. An empty input skips
    // gzwrite, whose result of 0 also stands for an error.
    const bool written = size == 0 || gzwrite(file, data, static_cast<unsigned>(size)) == static_cast<int>(size);
    // gzclose writes out what zlib still holds, so a full disk may show only here.
    return gzclose(file) == Z_OK && written;
}

// What the gz reader delivers of the file: for a plain file its size, for
// gzip data what decompresses before its end or its first damage.
uint64_t deliveredSize(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr)
        return 0;
    uint64_t total = 0;
    char block[16384];
    int got;
    while ((got = gzread(file, block, sizeof block)) > 0)
        total += static_cast<uint64_t>(got);
    gzclose(file);
    return total;
}

// Also reads tape images, so the text may hold zero bytes; appending by length keeps them. A file
// that cannot be opened reads as empty.
std::string readText(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        size_t got;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, got);
        std::fclose(file);
    }
    return text;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The sizes are compared first because the subtraction would wrap around for a text shorter
    // than the tail, and compare would then throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What the file opens as, and so which bounds hold for it.
struct OpenedAs {
    bool opens = false;
    bool recording = false;
    bool zrle = false;
    // A recording of sound, WAV or FLAC.
    bool sound = false;
};

OpenedAs openedAs(const std::string& path)
{
    TapeImage image;
    OpenedAs kind;
    // openTapeImage returns true when it refuses the file, hence the negation.
    kind.opens = !openTapeImage(image, path.c_str(), newestUefVersion);
    kind.recording = image.isRecording();
    kind.sound = kind.opens && (image.format == &wavFormat || image.format == &flacFormat);
    // The format is compared before the cast, which is valid only for a CSW image; the order of
    // the conditions matters.
    kind.zrle = kind.opens && image.format == &cswFormat
        && static_cast<OpenCswRecording&>(*image.tape).file.compression() == 2;
    return kind;
}

uint64_t buffersBound(const OpenedAs& kind, uint64_t decompressed)
{
    // Sound comes first, since checkBitSource expects a sound file to count as a recording as
    // well, and the recording bound is worked out for CSW data.
    if (kind.sound)
        return maxSoundBuffers(decompressed);
    return kind.recording ? maxRecordingBuffers(decompressed, kind.zrle) : maxBuffers(decompressed);
}

std::string checkGenerator(const std::string& path, const OpenedAs& kind, uint64_t decompressed)
{
    const uint64_t bound = buffersBound(kind, decompressed);
    bool ended = false;
    // With a bound of 2 the tape must end within 2 buffers. With a bound of 10 only 4 are played,
    // and a tape still running then proves nothing and passes. A bound of 0 asks that the tape has
    // ended as soon as it is primed.
    const uint64_t played = playThroughToneGenerator(path, std::min(bound, generatorBuffers), ended);
    if (!ended && played == bound)
        return "the tape did not end within its bound of " + std::to_string(bound) + " buffers";
    return "";
}

// Bit periods are counted in quarters, the length of the shortest piece.
int quartersOf(int piece)
{
    // A bit period of 1, a cycle at twice the base frequency and a fast half pulse give 4 + 2 + 1
    // = 7 quarters, or 1 3/4 bit periods. Counting whole quarters keeps the sum exact.
    switch (piece) {
    case zeroBitPeriod:
    case oneBitPeriod:
        return 4;
    case fastLowPulse:
    case fastHighPulse:
        return 1;
    case timedSilence:
        // Silence has no length in bit periods; checkBitSource adds up its seconds apart.
        return 0;
    default:
        return 2;
    }
}

// Every pulse a piece, lasting at most an hour.
std::string checkRecordingSource(const std::string& path, const OpenedAs& kind, uint64_t decompressed)
{
    TapeImage image;
    if (openTapeImage(image, path.c_str(), newestUefVersion))
        return "";
    TapeSource& source = attachTapeImage(image);
    source.prime();
    const uint64_t mostPulses = kind.sound ? maxSoundPulses(decompressed) : maxRecordedPulses(decompressed, kind.zrle);
    const double mostSeconds = kind.sound ? maxSoundSeconds(decompressed) : maxRecordedSeconds(decompressed, kind.zrle);
    uint64_t pulses = 0;
    double seconds = 0;
    // A tape that outlasts the budget of 2,097,152 pieces passes, provided it kept its bounds so
    // far.
    for (uint64_t delivered = 0; delivered < bitPeriodBudget; ++delivered) {
        source.nextPiece();
        // Asked before the piece is counted, as the piece fetched when the end is found is no
        // pulse of the tape.
        if (source.ended())
            return "";
        // Multiplying instead of dividing keeps the test exact: at 44,100 per second a pulse may
        // last 158,760,000 units, and one more is a fault.
        if (source.pulseLength > uint64_t{3600} * source.pulseRate)
            return "a pulse of " + std::to_string(source.pulseLength) + " at " + std::to_string(source.pulseRate)
                + " per second lasts over an hour";
        seconds += static_cast<double>(source.pulseLength) / source.pulseRate;
        if (++pulses > mostPulses)
            return "more than the bound of " + std::to_string(mostPulses) + " pulses";
        if (seconds > mostSeconds)
            return "more than the bound of " + std::to_string(mostSeconds) + " s of pulses";
    }
    return "";
}

std::string checkBitSource(const std::string& path, const OpenedAs& kind, uint64_t decompressed)
{
    if (kind.recording)
        return checkRecordingSource(path, kind, decompressed);
    UefFile tape;
    // A refusal is no fault here; checkProgram judges whether the program refuses the file too.
    if (tape.open(path.c_str(), "r", 10, 0))
        return "";
    const bool countsInMilliseconds = tape.version() <= 8;
    TapeBitSource source;
    source.tape = &tape;
    source.prime();
    uint32_t highest = defaultBaseFrequency;
    uint64_t quarters = 0;
    double silenceSeconds = 0;
    for (uint64_t delivered = 0; delivered < bitPeriodBudget; ++delivered) {
        const int piece = source.nextPiece();
        if (tape.wrapped())
            return "";
        quarters += static_cast<uint64_t>(quartersOf(piece));
        if (piece == timedSilence)
            silenceSeconds += source.silenceSeconds;
        // The highest so far, not the current one: periods counted under a higher frequency stay
        // in the sum after the frequency drops.
        highest = std::max(highest, static_cast<uint32_t>(source.baseFrequency));
        // Worked out anew for each piece because the bound of a file counting in milliseconds
        // grows with the frequency. At 1200, a file of 22 bytes has 10 beyond the header and may
        // hold 78,643 + 10 + 78,642 = 157,295 bit periods.
        const uint64_t bound = maxBitPeriods(decompressed, countsInMilliseconds, highest);
        if (quarters > 4 * bound)
            return "more than the bound of " + std::to_string(bound) + " bit periods";
        if (silenceSeconds > maxSilenceSeconds(decompressed))
            return "more than the bound of " + std::to_string(maxSilenceSeconds(decompressed)) + " s of gaps";
    }
    return "";
}

// Runs the program in the scratch directory with standard input at its end
// and standard output and standard error in files of its own; returns the
// exit code.  The limit on the size of sound.raw holds for every file the
// process writes, and the fuzzer's own log may already be past it.
int runProgram(const std::string& path, bool turbo, std::string& output, uint64_t& soundSize)
{
    const std::string outputPath = scratchDirectory + "/output.txt";
    const std::string errorPath = scratchDirectory + "/errors.txt";
    const std::string soundPath = scratchDirectory + "/sound.raw";
    ::unlink(soundPath.c_str());
    // Text still buffered belongs to the fuzzer's own output; unflushed, it would end up in
    // output.txt and spoil the comparison.
    std::fflush(stdout);
    const int savedInput = ::dup(STDIN_FILENO);
    const int savedOutput = ::dup(STDOUT_FILENO);
    const int savedError = ::dup(STDERR_FILENO);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int outputFile = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errorFile = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(outputFile, STDOUT_FILENO);
    ::dup2(errorFile, STDERR_FILENO);
    ::close(nothing);
    ::close(outputFile);
    ::close(errorFile);
    const std::filesystem::path savedDirectory = std::filesystem::current_path();
    std::error_code ignored;
    std::filesystem::current_path(scratchDirectory, ignored);
    rlimit savedLimit;
    ::getrlimit(RLIMIT_FSIZE, &savedLimit);
    rlimit limit = savedLimit;
    // The soft limit may not exceed the hard one, or setrlimit would fail. Otherwise it is 4 ×
    // 22,050 = 88,200 bytes.
    limit.rlim_cur = std::min<rlim_t>(programBuffers * bufferLength, savedLimit.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &limit);

    // The argument vector needs writable characters, so the program gets a copy of the path.
    std::string name = path;
    char program[] = "tonecast";
    char mode[] = "file";
    char turboOption[] = "--turbo";
    char* plainArgv[] = {program, name.data(), mode, nullptr};
    char* turboArgv[] = {program, turboOption, name.data(), mode, nullptr};
    // The counts leave out the closing null pointer, as argc does.
    const int code = turbo ? runTonecast(4, turboArgv) : runTonecast(3, plainArgv);

    // The program's last text has to reach output.txt before standard output is switched back.
    std::fflush(stdout);
    ::setrlimit(RLIMIT_FSIZE, &savedLimit);
    std::filesystem::current_path(savedDirectory, ignored);
    ::dup2(savedInput, STDIN_FILENO);
    ::dup2(savedOutput, STDOUT_FILENO);
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedInput);
    ::close(savedOutput);
    ::close(savedError);
    output = readText(outputPath);
    struct stat sound;
    // No sound.raw counts as 0 bytes. Since an older one was removed before the run, the size is
    // this run's.
    soundSize = ::stat(soundPath.c_str(), &sound) == 0 ? static_cast<uint64_t>(sound.st_size) : 0;
    return code;
}

// Under turbo the same bound holds: every piece is shorter, and a carrier or
// gap that keeps its seconds gains less than half a piece.
std::string checkProgram(const std::string& path, bool turbo, const OpenedAs& kind, uint64_t decompressed)
{
    const bool opens = kind.opens;
    const uint64_t bound = buffersBound(kind, decompressed);
    std::string output;
    uint64_t soundSize = 0;
    const int code = runProgram(path, turbo, output, soundSize);
    const std::string seen = std::string(turbo ? "with --turbo, " : "") + "exit code " + std::to_string(code) + ", "
        + std::to_string(soundSize) + " bytes of sound.raw, output \"" + output + "\"";
    if (!opens)
        return code == 2 && output == cannotOpenUefOutput ? "" : "the file does not open, yet " + seen;
    const uint64_t limit = programBuffers * bufferLength;
    // A finished tape leaves whole buffers, no more than its bound: with a bound of 3, at most
    // 66,150 bytes.
    if (code == 0 && output == doneOutput && soundSize % bufferLength == 0
        && soundSize / bufferLength <= std::min(bound, programBuffers))
        return "";
    // Running into the limit is right only for a tape that may be longer than 4 buffers, and the
    // file must then be filled exactly to the limit.
    if (code == 4 && endsWith(output, cannotWriteTail) && soundSize == limit && bound > programBuffers)
        return "";
    return "the program misreports its output: " + seen;
}

// A zip archive's tape is checked as the tape it holds; the program is
// given the archive.
std::string checkFile(const std::string& path, const char* kind)
{
    const TapeLocation located = locateTape(path);
    const std::string tapePath = located.refused() ? path : located.path;
    const uint64_t decompressed = deliveredSize(tapePath);
    // A refused location leaves all of OpenedAs false, so checkProgram expects the program to
    // refuse the file as well.
    const OpenedAs opened = located.refused() ? OpenedAs{} : openedAs(tapePath);
    // The first fault is kept and the checks after it are skipped, so the message names the
    // earliest one.
    std::string fault = checkGenerator(tapePath, opened, decompressed);
    if (fault.empty())
        fault = compareBytesWithFile(tapePath, generatorBuffers);
    if (fault.empty())
        fault = checkBitSource(tapePath, opened, decompressed);
    for (const bool turbo : {false, true}) {
        if (fault.empty())
            fault = checkProgram(path, turbo, opened, decompressed);
    }
    return fault.empty() ? fault : std::string(kind) + ": " + fault;
}

}  // namespace

uint64_t playThroughToneGenerator(const std::string& path, uint64_t limit, bool& ended)
{
    // Set before opening, so that a refused file counts as ended after 0 buffers and
    // checkGenerator finds no fault in it.
    ended = true;
    TapeImage image;
    if (openTapeImage(image, path.c_str(), newestUefVersion))
        return 0;
    TapeSource& source = attachTapeImage(image);
    source.prime();
    ToneGenerator generator;
    buildToneTables(generator);
    std::vector<uint8_t> buffer(bufferLength);
    uint64_t played = 0;
    // The end is asked for before each buffer, so the buffer in which it is found is counted, as
    // maxBuffers counts it.
    while (!source.ended() && played < limit) {
        fillBuffer(generator, source, buffer.data(), buffer.size());
        ++played;
    }
    ended = source.ended();
    return played;
}

std::string compareBytesWithFile(const std::string& path, uint64_t limit)
{
    TapeImage fromFile;
    TapeImage fromBytes;
    const std::string text = readText(path);
    const bool fileRefused = openTapeImage(fromFile, path.c_str(), newestUefVersion);
    const bool bytesRefused = openTapeBytes(fromBytes, std::vector<uint8_t>(text.begin(), text.end()), newestUefVersion);
    const std::string fileReason = fileRefused ? tapeRefusal(fromFile, newestUefVersion) : "";
    const std::string bytesReason = bytesRefused ? tapeRefusal(fromBytes, newestUefVersion) : "";
    // Both ways must agree on whether the tape opens and, when it does not, on the reason given.
    if (fileRefused != bytesRefused || fileReason != bytesReason)
        return "its bytes in memory open otherwise than the file (\"" + bytesReason + "\" against \"" + fileReason
            + "\")";
    if (fileRefused)
        return "";
    TapeSource& fileSource = attachTapeImage(fromFile);
    TapeSource& bytesSource = attachTapeImage(fromBytes);
    fileSource.prime();
    bytesSource.prime();
    // Each source has its own generator, so nothing one leaves behind can reach the other's sound.
    ToneGenerator fileGenerator;
    ToneGenerator bytesGenerator;
    buildToneTables(fileGenerator);
    buildToneTables(bytesGenerator);
    std::vector<uint8_t> fileBuffer(bufferLength);
    std::vector<uint8_t> bytesBuffer(bufferLength);
    // Only the file's end stops the loop. Should the bytes end earlier, that shows as differing
    // sound or in the comparison of the ends below.
    for (uint64_t played = 0; played < limit && !fileSource.ended(); ++played) {
        fillBuffer(fileGenerator, fileSource, fileBuffer.data(), fileBuffer.size());
        fillBuffer(bytesGenerator, bytesSource, bytesBuffer.data(), bytesBuffer.size());
        if (fileBuffer != bytesBuffer)
            return "its bytes in memory play otherwise than the file in buffer " + std::to_string(played);
    }
    return bytesSource.ended() == fileSource.ended() ? "" : "its bytes in memory end otherwise than the file";
}

std::string checkTapeInput(const uint8_t* data, size_t size)
{
    // zlib reports the bytes written as an int, so a larger input could not be checked by
    // writeCompressed; it is skipped without a fault.
    if (size > INT_MAX)
        return "";
    if (!makeScratchDirectory())
        return "cannot make a scratch directory";
    const std::string plain = scratchDirectory + "/tape.uef";
    const std::string compressed = scratchDirectory + "/tape.uef.gz";
    if (!writePlain(plain, data, size) || !writeCompressed(compressed, data, size))
        return "cannot write the input files";
    // The compressed copy is tried only when the plain one has no fault. For an input that is
    // itself gzip data the two differ: the gz reader undoes one layer, so the second copy delivers
    // the input's bytes still compressed.
    const std::string fault = checkFile(plain, "as a plain file");
    return fault.empty() ? checkFile(compressed, "gzip-compressed") : fault;
}
