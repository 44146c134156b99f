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
#include "console/audio/FileSink.h"
#include "console/platform/Keyboard.h"
#include "console/platform/RegularFile.h"
#include "console/platform/StandardStreams.h"
#include "core/TapeSession.h"
#include "core/sound/SoundFormat.h"
#include "tapes/LevelTestTape.h"

namespace {

// How long to sleep between asks while the sound card has no free buffer.
const int bufferPollMs = 5;

enum ExitCode { success = 0, usage = 1, cannotOpenUef = 2, cannotOpenOutput = 3, cannotWriteOutput = 4 };

// Lives until the program ends, on every way out, so the tape file is closed
// after everything else.
TapeSession session;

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
    std::fprintf(stderr, "tonecast: %s: %s\n", name, session.refusal().c_str());
}

enum class PlaybackEnd { finished, writeFailed };

// While paused, an output that does not pace the player gets silence at the
// rate it would be played.
const auto bufferDuration = std::chrono::milliseconds(1000 * samplesPerBuffer / samplesPerSecond);

// The deck around the playback loop: what the keys have done that the tape
// session does not keep.
struct Deck {
    explicit Deck(Progress& statusLine) : progress(statusLine) {}

    Progress& progress;
    bool paused = false;
    bool quit = false;
    bool cannotGoBackNoted = false;
};

int64_t millisecondsNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    const TapeWind wind = session.press(key, millisecondsNow());
    if (wind.outcome == TapeWind::wound) {
        progressAt(deck.progress, session.position(), true);
    } else if (wind.outcome == TapeWind::cannotGoBack && !deck.cannotGoBackNoted) {
        progressNote(deck.progress, "the tape comes through a pipe: it cannot go back");
        deck.cannotGoBackNoted = true;
    }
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
    while (!session.ended() && !deck.quit) {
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
        if (deck.paused)
            std::memset(buffer, session.silence(), samplesPerBuffer);
        else
            session.fill(buffer);
        if (!sink.releaseBuffer())
            return PlaybackEnd::writeFailed;
        lastRelease = std::chrono::steady_clock::now();
        progressAt(deck.progress, session.position(), false);
    }
    return PlaybackEnd::finished;
}

// The options that may stand before the tape, in any order.
struct PlayOptions {
    bool turbo = false;
    bool inverted = false;
    bool levelGiven = false;
    int levelPercent = fullLevelPercent;
    bool levelTest = false;
    SoundChannel channel = SoundChannel::strongest;

    bool any() const { return turbo || inverted || levelGiven || levelTest || channel != SoundChannel::strongest; }
    TapeOptions forTape() const
    {
        TapeOptions options;
        options.turbo = turbo;
        options.inverted = inverted;
        options.levelPercent = levelPercent;
        return options;
    }
};

// A whole number of percent from 1 to 100, in decimal digits alone.
bool readLevel(const char* text, int& percent)
{
    int value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || value > fullLevelPercent)
            return false;
        value = value * 10 + (*digit - '0');
    }
    if (*text == '\0' || value < lowestLevelPercent || value > fullLevelPercent)
        return false;
    percent = value;
    return true;
}

// Takes the options out of the arguments from `at` on, up to the first
// argument that is none; false when --level has no level after it that
// readLevel takes, or --channel neither left nor right.
bool takeOptions(std::vector<char*>& arguments, size_t at, PlayOptions& options)
{
    while (arguments.size() > at) {
        const char* argument = arguments[at];
        size_t taken = 1;
        if (std::strcmp(argument, "--turbo") == 0) {
            options.turbo = true;
        } else if (std::strcmp(argument, "--invert") == 0) {
            options.inverted = true;
        } else if (std::strcmp(argument, "--level-test") == 0) {
            options.levelTest = true;
        } else if (std::strcmp(argument, "--channel") == 0) {
            const char* side = arguments.size() > at + 1 ? arguments[at + 1] : "";
            if (std::strcmp(side, "left") != 0 && std::strcmp(side, "right") != 0)
                return false;
            options.channel = std::strcmp(side, "left") == 0 ? SoundChannel::left : SoundChannel::right;
            taken = 2;
        } else if (std::strcmp(argument, "--level") == 0) {
            if (arguments.size() <= at + 1 || !readLevel(arguments[at + 1], options.levelPercent))
                return false;
            options.levelGiven = true;
            taken = 2;
        } else {
            break;
        }
        const auto from = arguments.begin() + static_cast<std::ptrdiff_t>(at);
        arguments.erase(from, from + static_cast<std::ptrdiff_t>(taken));
    }
    return true;
}

// Whether the arguments from `at` on leave something to play: a tape, or
// the level test, which is a tape of its own with its own levels.
bool somethingToPlay(const std::vector<char*>& arguments, size_t at, const PlayOptions& options)
{
    return options.levelTest ? !options.levelGiven : arguments.size() > at;
}

// Opens the tape the user named, found in an archive or not, as the options
// say; false, having said why, when it cannot be played.  Messages name the
// tape as the user did; the readers open the location's path.  A recording
// plays as recorded, and says so.
bool openTape(const char* name, const TapeLocation& tape, const PlayOptions& options)
{
    if (tape.refused()) {
        std::printf("ERROR : cannot open UEF\n");
        std::fprintf(stderr, "tonecast: %s: %s\n", name, tape.refusal.c_str());
        return false;
    }
    playSoundChannel(options.channel);
    if (session.openPath(tape.path, isRegularFile(tape.path.c_str()), options.forTape())) {
        std::printf("ERROR : cannot open UEF\n");
        explainRefusedTape(name);
        return false;
    }
    if (options.turbo && session.isRecording())
        std::fprintf(stderr, "tonecast: %s: a %s plays as recorded: --turbo is for UEF tapes\n", name,
                     session.tapeImage().format->description);
    const std::string channel = soundChannelNote(session.tapeImage());
    if (!channel.empty())
        std::fprintf(stderr, "tonecast: %s: stereo: playing %s\n", name, channel.c_str());
    else if (options.channel != SoundChannel::strongest)
        std::fprintf(stderr, "tonecast: %s: not a stereo recording: --channel chooses nothing\n", name);
    return true;
}

// The level-test tape, which the program holds, each file at its own level.
const char levelTestName[] = "the level test";

bool openLevelTest(const PlayOptions& options)
{
    TapeOptions tapeOptions = options.forTape();
    tapeOptions.fileLevels = levelTestFileLevels();
    if (session.openBytes(levelTestTape(), tapeOptions)) {
        std::printf("ERROR : cannot open UEF\n");
        explainRefusedTape(levelTestName);
        return false;
    }
    return true;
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
                "  tonecast <UEF filename> csw [OUT]   a CSW recording of its edges, OUT (sound.csw)\n"
                "  tonecast <UEF filename> uef [OUT]   a UEF image of the tape as read, OUT (sound.uef)\n"
                "  OUT - is standard output, and the messages go to standard error\n"
                "  tonecast --list <UEF filename>     the files on the tape and where they start (-l)\n"
                "  tonecast --turbo <UEF filename> ...  loads sooner: 1.05 times as fast, and\n"
                "                                     carriers between a file's blocks cut\n"
                "  tonecast --invert <UEF filename> ...  the signal upside down\n"
                "  tonecast --level PERCENT <UEF filename> ...\n"
                "                                     the tones at PERCENT (1 to 100) of full level\n"
                "  tonecast --level-test [mode [OUT]]  a tape to find the right volume with\n"
                "  tonecast --channel left|right <recording> ...\n"
                "                                     the channel of a stereo recording to play\n"
                "                                     (without it, the one with the stronger tones)\n"
                "  --turbo, --invert, --level and --channel go before the tape, in any order.\n"
                "  The tape is a UEF file, a CSW recording, a WAV or FLAC recording of a\n"
                "  cassette, or a zip archive holding one (ARCHIVE.zip/MEMBER names one of\n"
                "  several).\n\n");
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
    PlayOptions options;
    if (!takeOptions(arguments, 1, options) || !somethingToPlay(arguments, 1, options)) {
        printUsage();
        return usage;
    }
    // Only the first argument after the options: a tape named like an
    // option plays as "./-h".
    const char* first = arguments.size() > 1 ? arguments[1] : "";
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "--version") == 0) {
        if (options.any()) {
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
        if (!takeOptions(arguments, 2, options) || !somethingToPlay(arguments, 2, options)) {
            printUsage();
            return usage;
        }
        // The tape stays where it was found while the survey reads it again.
        const TapeLocation listed = options.levelTest ? TapeLocation{} : locateTape(arguments[2]);
        if (options.levelTest ? !openLevelTest(options) : !openTape(arguments[2], listed, options))
            return cannotOpenUef;
        std::fputs(session.catalogue().c_str(), stdout);
        return success;
    }
    // The level test stands where the tape would, before the mode.
    if (options.levelTest)
        arguments.insert(arguments.begin() + 1, const_cast<char*>(levelTestName));
    const OutputChoice output = chooseOutput(static_cast<int>(arguments.size()), arguments.data());
    const TapeLocation tape = options.levelTest ? TapeLocation{} : locateTape(first);
    if (options.levelTest ? !openLevelTest(options) : !openTape(first, tape, options))
        return cannotOpenUef;
    const OutputSink& sink = *output.sink;
    fileSinkSpare(tape.sourceFile.c_str());
    // An output that states the tape's length states it before the first
    // sample: the survey gives it, when the tape can be read twice and ends
    // within it.  The status line and the keys then use the same survey.
    if (output.statesLength) {
        const TapeTimeline& timeline = session.timeline();
        fileSinkExpectSamples(timeline.lengthKnown ? static_cast<uint64_t>(timeline.totalSamples) : UINT64_MAX);
    }

    // A reader that goes away, or a file size limit, must show up as a failed
    // write, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Each run starts its own keyboard, also when one process runs several.
    keyboardStarted = false;
    const SinkOpening opening = sink.open(samplesPerSecond, samplesPerBuffer, escapeWhileWaiting);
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
    progressStart(progress, session);
    startKeyboard();
    if (options.levelTest)
        std::fputs(levelTestInstructions().c_str(), stdout);
    std::printf("RECORD then any key - hold ESC to quit at any time\n");
    // At the end of the input no key can come: that starts playback.
    Deck deck(progress);
    deck.quit = readKey() == escapeKey;

    const PlaybackEnd end = play(sink, deck);
    const bool ended = session.ended();
    const bool closed = sink.close(end == PlaybackEnd::finished && ended && !deck.quit);
    progressClear(progress);
    if (end == PlaybackEnd::writeFailed || !closed) {
        std::printf("ERROR : cannot write %s\n", output.name);
        explainSinkFailure(sink);
        return cannotWriteOutput;
    }
    // A file made from the samples may say what it holds.
    const std::string note = fileSinkClosingNote();
    if (!note.empty())
        std::printf("%s\n", note.c_str());
    std::printf(ended ? "Done\n" : "Aborted\n");
    return success;
}
