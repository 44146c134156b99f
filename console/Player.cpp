#include "console/Player.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

#include "console/DeckKeys.h"
#include "console/OutputChoice.h"
#include "console/Progress.h"
#include "console/TapeArchive.h"
#include "console/TapeSurvey.h"
#include "console/audio/FileSink.h"
#include "console/platform/Keyboard.h"
#include "console/platform/StandardStreams.h"
#include "core/Catalogue.h"
#include "core/TapeImage.h"
#include "core/ToneGenerator.h"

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
TapeImage tapeImage;

// Reads at most one key; true when it was ESC.
bool escapeRead(int timeoutMs)
{
    return readDeckKey(timeoutMs) == DeckKey::quit;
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
    std::fprintf(stderr, "tonecast: %s: %s\n", name, tapeRefusal(tapeImage, maxMinorVersion, maxMajorVersion).c_str());
}

enum class PlaybackEnd { finished, writeFailed };

// A key pressed again within this time goes one block or one file further.
const auto pressedAgainWithin = std::chrono::seconds(2);
// While paused, an output that does not pace the player gets silence at the
// rate it would be played.
const auto bufferDuration = std::chrono::milliseconds(1000 * bufferLength / sampleRate);

// The tape deck around the playback loop: where the tape is, and what the
// keys have done.
struct Deck {
    Deck(const char* name, TapeSource& tapeSource, ToneGenerator& toneGenerator, Progress& statusLine)
        : tapeName(name), source(tapeSource), generator(toneGenerator), progress(statusLine)
    {
    }

    const char* tapeName;
    TapeSource& source;
    ToneGenerator& generator;
    Progress& progress;
    // The sample of the tape at which the next buffer starts.
    int64_t position = 0;
    bool paused = false;
    bool quit = false;
    // The blocks, surveyed at the first key that needs them unless the status
    // line already did.
    TapeTimeline surveyed;
    bool surveyDone = false;
    DeckKey lastKey = DeckKey::none;
    std::chrono::steady_clock::time_point lastPress;
    int lastBlock = -1;
    bool cannotGoBackNoted = false;
};

const std::vector<BlockStart>& blocksOf(Deck& deck)
{
    if (deck.progress.active)
        return deck.progress.timeline.blocks;
    if (!deck.surveyDone) {
        deck.surveyed = surveyTape(deck.tapeName, bufferLength, surveyLimit, false, tapeImage.turbo);
        deck.surveyDone = true;
    }
    return deck.surveyed.blocks;
}

bool goTo(Deck& deck, const TapePlace& place, int64_t sample)
{
    if (!deck.source.moveTo(place))
        return false;
    restartPhase(deck.generator);
    deck.position = sample;
    progressAt(deck.progress, deck.position, true);
    return true;
}

bool goesBack(DeckKey key)
{
    return key == DeckKey::previousBlock || key == DeckKey::previousFile || key == DeckKey::start;
}

// A tape read from a pipe can only go on.
bool canGoBack(Deck& deck)
{
    if (isRegularFile(deck.tapeName))
        return true;
    if (!deck.cannotGoBackNoted) {
        progressNote(deck.progress, "the tape comes through a pipe: it cannot go back");
        deck.cannotGoBackNoted = true;
    }
    return false;
}

void press(Deck& deck, DeckKey key)
{
    switch (key) {
    case DeckKey::none:
    case DeckKey::other:
        return;
    case DeckKey::quit:
        deck.quit = true;
        return;
    case DeckKey::pause:
        deck.paused = !deck.paused;
        progressPaused(deck.progress, deck.paused);
        return;
    case DeckKey::noMoreKeys:
        if (deck.paused) {
            deck.paused = false;
            progressPaused(deck.progress, false);
        }
        return;
    default:
        break;
    }
    if (goesBack(key) && !canGoBack(deck))
        return;
    const auto now = std::chrono::steady_clock::now();
    if (key == DeckKey::start) {
        goTo(deck, deck.source.start(), 0);
        deck.lastKey = DeckKey::none;
        return;
    }
    const std::vector<BlockStart>& blocks = blocksOf(deck);
    const int again = key == deck.lastKey && now - deck.lastPress < pressedAgainWithin ? deck.lastBlock : -1;
    const int block = blockForKey(blocks, key, deck.position, again);
    if (block < 0 || !goTo(deck, blocks[static_cast<size_t>(block)].leadIn, blocks[static_cast<size_t>(block)].leadInSample))
        return;
    deck.lastKey = key;
    deck.lastPress = now;
    deck.lastBlock = block;
}

// Waits, taking keys, until the time for the next buffer of silence.
void waitWhilePaused(Deck& deck, std::chrono::steady_clock::time_point due)
{
    while (deck.paused && !deck.quit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        press(deck, readDeckKey(static_cast<int>(left.count())));
    }
}

PlaybackEnd play(const OutputSink& sink, Deck& deck)
{
    auto lastRelease = std::chrono::steady_clock::now();
    while (!deck.source.ended() && !deck.quit) {
        // At most one key a pass; a pass in which ESC was read still plays
        // its buffer.
        press(deck, readDeckKey(0));
        if (deck.paused && !sink.realTime && !deck.quit)
            waitWhilePaused(deck, lastRelease + bufferDuration);
        uint8_t* buffer;
        while ((buffer = sink.acquireBuffer()) == nullptr) {
            press(deck, readDeckKey(bufferPollMs));
            if (deck.quit)
                return PlaybackEnd::finished;
        }
        if (deck.paused) {
            std::memset(buffer, silenceLevel, bufferLength);
        } else {
            fillBuffer(deck.generator, deck.source, buffer, bufferLength);
            deck.position += bufferLength;
        }
        if (!sink.releaseBuffer())
            return PlaybackEnd::writeFailed;
        lastRelease = std::chrono::steady_clock::now();
        progressAt(deck.progress, deck.position, false);
    }
    return PlaybackEnd::finished;
}

// Opens the tape the user named, found in an archive or not; false, having
// said why, when it cannot be played.  Messages name the tape as the user
// did; the readers open the location's path.
bool openTape(const char* name, const TapeLocation& tape)
{
    if (tape.refused()) {
        std::printf("ERROR : cannot open UEF\n");
        std::fprintf(stderr, "tonecast: %s: %s\n", name, tape.refusal.c_str());
        return false;
    }
    if (openTapeImage(tapeImage, tape.path.c_str(), maxMinorVersion, maxMajorVersion)) {
        std::printf("ERROR : cannot open UEF\n");
        explainRefusedTape(name);
        return false;
    }
    return true;
}

// Takes `--turbo` out of the arguments where it stands at `at`.
bool takeTurbo(std::vector<char*>& arguments, size_t at)
{
    if (arguments.size() <= at || std::strcmp(arguments[at], "--turbo") != 0)
        return false;
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// Turbo for the open tape, or none for a recording, which plays as recorded
// and says so.
TurboPlan turboForOpenTape(const char* name, const char* path)
{
    if (tapeImage.isRecording) {
        std::fprintf(stderr, "tonecast: %s: a CSW recording plays as recorded: --turbo is for UEF tapes\n", name);
        return {};
    }
    return planTurboFor(path, bufferLength);
}

void printUsage()
{
    std::printf("\nUSAGE : tonecast <UEF filename> [mode]\n");
    std::printf("If mode is 'file', output will be to sound.raw rather than your soundcard.\n\n");
}

void printHelp()
{
    printUsage();
    std::printf("  tonecast <UEF filename> file [OUT]  the samples alone into OUT (sound.raw)\n"
                "  tonecast <UEF filename> wav [OUT]   a WAV file OUT (sound.wav)\n"
                "  OUT - is standard output, and the messages go to standard error\n"
                "  tonecast --list <UEF filename>     the files on the tape and where they start (-l)\n"
                "  tonecast --turbo <UEF filename> ...  loads sooner: 1.05 times as fast, and\n"
                "                                     carriers between a file's blocks cut\n"
                "  The tape is a UEF file, a CSW recording, or a zip archive holding one\n"
                "  (ARCHIVE.zip/MEMBER names one of several).\n\n");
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
    std::vector<char*> arguments(argv, argv + argc);
    const bool turbo = takeTurbo(arguments, 1);
    if (arguments.size() <= 1) {
        printUsage();
        return usage;
    }
    // Only the first argument: a tape named like an option plays as "./-h".
    const char* first = arguments[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "--version") == 0) {
        if (turbo) {
            printUsage();
            return usage;
        }
        if (std::strcmp(first, "--version") == 0)
            std::printf("tonecast %s\n", TONECAST_VERSION);
        else
            printHelp();
        return success;
    }
    if (std::strcmp(first, "--list") == 0 || std::strcmp(first, "-l") == 0) {
        const bool listTurbo = takeTurbo(arguments, 2) || turbo;
        if (arguments.size() <= 2) {
            printUsage();
            return usage;
        }
        const TapeLocation listed = locateTape(arguments[2]);
        if (!openTape(arguments[2], listed))
            return cannotOpenUef;
        const char* listedPath = listed.path.c_str();
        const TurboPlan plan = listTurbo ? turboForOpenTape(arguments[2], listedPath) : TurboPlan{};
        std::fputs(tapeCatalogue(surveyTape(listedPath, bufferLength, surveyLimit, true, plan), sampleRate).c_str(),
                   stdout);
        return success;
    }
    const OutputChoice output = chooseOutput(static_cast<int>(arguments.size()), arguments.data());
    const TapeLocation tape = locateTape(first);
    if (!openTape(first, tape))
        return cannotOpenUef;
    const char* tapePath = tape.path.c_str();
    // The tape image outlives a run: each run sets its own way of playing.
    tapeImage.turbo = turbo ? turboForOpenTape(first, tapePath) : TurboPlan{};
    const OutputSink& sink = *output.sink;
    fileSinkSpare(tape.sourceFile.c_str());
    // An output that states the tape's length states it before the first
    // sample: the survey gives it, when the tape can be read twice and ends
    // within it.  The status line and the keys then use the same survey.
    TapeTimeline timeline;
    const bool surveyed = output.statesLength;
    if (surveyed) {
        timeline = surveyTape(tapePath, bufferLength, surveyLimit, false, tapeImage.turbo);
        fileSinkExpectSamples(timeline.lengthKnown ? static_cast<uint64_t>(timeline.totalSamples) : UINT64_MAX);
    }

    TapeSource& source = attachTapeImage(tapeImage);
    source.prime();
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
    progressStart(progress, tapePath, sampleRate, bufferLength, tapeImage.turbo, surveyed ? &timeline : nullptr);
    startKeyboard();
    std::printf("RECORD then any key - hold ESC to quit at any time\n");
    // At the end of the input no key can come: that starts playback.
    Deck deck(tapePath, source, generator, progress);
    if (surveyed && !progress.active) {
        deck.surveyed = std::move(timeline);
        deck.surveyDone = true;
    }
    deck.quit = readKey() == escapeKey;

    const PlaybackEnd end = play(sink, deck);
    const bool ended = source.ended();
    const bool closed = sink.close(end == PlaybackEnd::finished && ended && !deck.quit);
    progressClear(progress);
    if (end == PlaybackEnd::writeFailed || !closed) {
        std::printf("ERROR : cannot write %s\n", output.name);
        explainSinkFailure(sink);
        return cannotWriteOutput;
    }
    std::printf(ended ? "Done\n" : "Aborted\n");
    return success;
}
