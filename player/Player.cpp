#include "player/Player.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "audio/RawFileSink.h"
#include "audio/SoundCardSink.h"
#include "platform/Keyboard.h"
#include "platform/StandardStreams.h"
#include "player/Progress.h"
#include "player/ToneGenerator.h"
#include "tape/TapeBitSource.h"
#include "tape/UefFile.h"

namespace {

const int sampleRate = 44100;
const int bufferLength = 22050;
const uint8_t maxMinorVersion = 10;
const uint8_t maxMajorVersion = 0;
// How long to sleep between asks while the sound card has no free buffer.
const int bufferPollMs = 5;

enum ExitCode { success = 0, usage = 1, cannotOpenUef = 2, cannotOpenOutput = 3, cannotWriteOutput = 4 };

// Lives until the program ends, on every way out, so the tape file is closed
// after everything else.
UefFile uefFile;

const OutputSink& selectSink(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[2], "file") == 0)
        return rawFileSink;
    return soundCardSink;
}

// Reads at most one key; true when it was ESC.
bool escapeRead(int timeoutMs)
{
    return keyWaiting(timeoutMs) && readKey() == escapeKey;
}

// The keyboard starts at the first wait for the output, which ESC must be
// able to end, or else once the output is open: the sound library installs
// its own handlers for SIGINT, SIGTERM and SIGQUIT when it starts, and the
// keyboard's, which restore the terminal, must be the ones in force.
bool keyboardStarted = false;

void startKeyboard()
{
    if (keyboardStarted)
        return;
    keyboardStart(STDIN_FILENO);
    keyboardStarted = true;
}

bool escapeWhileWaiting(int timeoutMs)
{
    startKeyboard();
    return escapeRead(timeoutMs);
}

// Standard output keeps its one line per failure; the reason goes to
// standard error.
void explainSinkFailure(const OutputSink& sink)
{
    std::fprintf(stderr, "tonecast: %s\n", sink.failure());
}

void explainRefusedTape(const char* name)
{
    const unsigned version = uefFile.version();
    switch (uefFile.openFailure()) {
    case UefFile::OpenFailure::system:
        std::fprintf(stderr, "tonecast: %s: %s\n", name, std::strerror(uefFile.openErrno()));
        break;
    case UefFile::OpenFailure::newerVersion:
        std::fprintf(stderr, "tonecast: %s: UEF version %u.%02u is newer than this program plays (%u.%02u at most)\n",
                     name, version >> 8, version & 0xFF, unsigned{maxMajorVersion}, unsigned{maxMinorVersion});
        break;
    default:
        std::fprintf(stderr, "tonecast: %s: not a UEF tape image\n", name);
        break;
    }
}

enum class PlaybackEnd { finished, writeFailed };

PlaybackEnd play(const OutputSink& sink, TapeBitSource& source, ToneGenerator& generator, Progress& progress,
                 bool& quit)
{
    while (!uefFile.wrapped() && !quit) {
        if (escapeRead(0))
            quit = true;
        uint8_t* buffer;
        while ((buffer = sink.acquireBuffer()) == nullptr) {
            if (escapeRead(bufferPollMs)) {
                quit = true;
                return PlaybackEnd::finished;
            }
        }
        fillBuffer(generator, source, buffer, bufferLength);
        if (!sink.releaseBuffer())
            return PlaybackEnd::writeFailed;
        progressBufferPlayed(progress);
    }
    return PlaybackEnd::finished;
}

void printUsage()
{
    std::printf("\nUSAGE : tonecast <UEF filename> [mode]\n");
    std::printf("If mode is 'file', output will be to sound.raw rather than your soundcard.\n\n");
}

void printHelp()
{
    printUsage();
    std::printf("  Left/Right  back to the block now playing / on to the next block\n"
                "  Up/Down     back to the file now playing / on to the next file\n"
                "  Home        back to the start of the tape\n"
                "  Space       pause / play on\n"
                "  ESC         quit\n");
}

}  // namespace

int runTonecast(int argc, char** argv)
{
    reserveStandardStreams();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc <= 1) {
        printUsage();
        return usage;
    }
    // Only the first argument: a tape named like an option plays as "./-h".
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printHelp();
        return success;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("tonecast %s\n", TONECAST_VERSION);
        return success;
    }
    if (uefFile.open(argv[1], "r", maxMinorVersion, maxMajorVersion)) {
        std::printf("ERROR : cannot open UEF\n");
        explainRefusedTape(argv[1]);
        return cannotOpenUef;
    }
    const OutputSink& sink = selectSink(argc, argv);
    rawFileSinkSpare(argv[1]);

    TapeBitSource source;
    source.tape = &uefFile;
    primeTapeBitSource(source);
    ToneGenerator generator;
    buildToneTables(generator);

    // A reader that goes away, or a file size limit, must show up as a failed
    // write, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Each run starts its own keyboard, also when one process runs several.
    keyboardStarted = false;
    const SinkOpening opening = sink.open(sampleRate, bufferLength, escapeWhileWaiting);
    if (opening == SinkOpening::failed) {
        std::printf("ERROR : cannot open sound device\n");
        explainSinkFailure(sink);
        return cannotOpenOutput;
    }
    if (opening == SinkOpening::givenUp) {
        std::printf("Aborted\n");
        return success;
    }

    Progress progress;
    progressStart(progress, argv[1], sampleRate, bufferLength);
    startKeyboard();
    std::printf("RECORD then any key - hold ESC to quit at any time\n");
    // At the end of the input no key can come: that starts playback.
    bool quit = readKey() == escapeKey;

    const PlaybackEnd end = play(sink, source, generator, progress, quit);
    const bool tapeEnded = uefFile.wrapped();
    const bool closed = sink.close(end == PlaybackEnd::finished && tapeEnded && !quit);
    progressClear(progress);
    if (end == PlaybackEnd::writeFailed || !closed) {
        std::printf("ERROR : cannot write sound.raw\n");
        explainSinkFailure(sink);
        return cannotWriteOutput;
    }
    std::printf(tapeEnded ? "Done\n" : "Aborted\n");
    return success;
}
