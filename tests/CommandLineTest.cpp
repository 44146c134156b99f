/*
 * Runs the built program as a child process and checks what its user meets: exit code, both output
 * streams and the samples left in sound.raw. Each test makes a temporary directory, writes small
 * tapes into it and calls runProgram, which feeds the keys from a file and hands back the captured
 * text. The texts expected are put together from the shared announcement and prompt, so a change
 * to either shows in many tests. The last test has an outside decoder read the sound instead of
 * comparing samples.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CarrierTape.h"
#include "TapeFixture.h"

namespace {

// What one finished run left behind. The two streams are kept apart because the ERROR line is
// expected on standard output and the reason for it on standard error.
struct ProgramRun {
    // The program's own status, 127 if it could not be started, or 128 plus the signal number if a
    // signal ended it.
    int exitCode;
    std::string output;
    std::string errors;
};

// Runs the program in `directory` with `keys` as its standard input; standard
// error is a file, so no status line is drawn.
ProgramRun runProgram(const std::string& directory, const std::vector<std::string>& arguments, const std::string& keys = "")
{
    // The three helper files lie in the same directory as the tapes and sound.raw; their dotted
    // names keep them clear of the names the tests use.
    const std::string keysPath = directory + "/.keys";
    const std::string outputPath = directory + "/.output";
    const std::string errorsPath = directory + "/.errors";
    // With a file as standard input the program meets end of input after the last key instead of
    // waiting for a terminal; empty `keys` means end of input at once.
    writeBytes(keysPath, std::vector<uint8_t>(keys.begin(), keys.end()));
    const pid_t child = fork();
    if (child == 0) {
        const int in = open(keysPath.c_str(), O_RDONLY);
        const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The files are opened before chdir, so their paths still resolve from the parent's
        // directory. The chdir then makes relative tape names and sound.raw land in `directory`; a
        // relative TONECAST_PROGRAM would be looked up from there too.
        if (in < 0 || out < 0 || errors < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(errors, 2) < 0
            || chdir(directory.c_str()) != 0)
            _exit(127);
        // No display and no sound server: the sound card cannot be opened.
        unsetenv("DISPLAY");
        unsetenv("PULSE_SERVER");
        // execv takes pointers to non-const char, hence the casts. The strings belong to
        // `arguments`, which outlives the call.
        std::vector<char*> argv = {const_cast<char*>(TONECAST_PROGRAM)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit leaves out the exit handlers and stdio buffers
        // copied from the test process, which would otherwise run or be flushed a second time.
        _exit(127);
    }
    int status = 0;
    // The output may be read only after the child has ended; before that the files could still be
    // incomplete.
    waitpid(child, &status, 0);
    const std::vector<uint8_t> output = readBytes(outputPath);
    const std::vector<uint8_t> errors = readBytes(errorsPath);
    // Removed after reading, so that the next run in this directory starts without them.
    for (const std::string& path : {keysPath, outputPath, errorsPath})
        unlink(path.c_str());
    // A crash cannot pass for an ordinary exit code: an abort, signal 6, comes back as 134.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), std::string(output.begin(), output.end()),
            std::string(errors.begin(), errors.end())};
}

// lstat looks at the name itself, so a symbolic link counts as existing even if its target does
// not.
bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

const std::string announcement = "Writing a 44100Hz, 8bit, mono, unsigned RAW file named \"sound.raw\"\n";
// Kept apart from the announcement because a run that cannot open its output prints the
// announcement but never gets as far as the prompt.
const std::string prompt = "RECORD then any key - hold ESC to quit at any time\n";
// Half a second at 44100 Hz, one byte a sample. The expected lengths of sound.raw are whole
// multiples of it.
const size_t bufferLength = 22050;

// The table pairs arguments with exit code and output. An option in the wrong case, such as
// --HELP, is taken for the name of a tape, which does not exist here, hence code 2 rather than the
// usage text.
TEST(CommandLine, UsageHelpAndVersion)
{
    const std::string usage = "\nUSAGE : tonecast <UEF filename> [mode]\n"
                              "If mode is 'file', output will be to sound.raw rather than your soundcard.\n\n";
    const std::string help = usage
        + "  tonecast <UEF filename> file [OUT]  the samples alone into OUT (sound.raw)\n"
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
          "  several).\n\n"
          "  Left/Right  back to the block now playing / on to the next block\n"
          "  Up/Down     back to the file now playing / on to the next file\n"
          "  Home        back to the start of the tape\n"
          "  Space       pause / play on\n"
          "  ESC         quit\n";
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
    } cases[] = {
        {{}, 1, usage},
        {{"--help"}, 0, help},
        {{"-h"}, 0, help},
        {{"--help", "file"}, 0, help},
        {{"--version"}, 0, "tonecast " TONECAST_VERSION "\n"},
        {{"--version", "file"}, 0, "tonecast " TONECAST_VERSION "\n"},
        {{"--HELP"}, 2, "ERROR : cannot open UEF\n"},
        // Turbo plays a tape: with nothing to play it is a usage error.
        {{"--turbo"}, 1, usage},
        {{"--turbo", "--help"}, 1, usage},
        {{"--turbo", "--version"}, 1, usage},
        {{"--list", "--turbo"}, 1, usage},
        {{"--turbo", "./-h", "file"}, 0, announcement + prompt + "Done\n"},
        // Options are only looked for in the first place; a tape may have
        // any name.
        {{"./-h", "file"}, 0, announcement + prompt + "Done\n"},
    };
    const std::string dir = makeTempDirectory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
        // The tape is named -h, like an option, so that ./-h shows a path is not mistaken for one.
        writePlainUef(dir + "/-h", 9, 0, {countChunk(0x0110, 1)});
        // A sound.raw left by the case before would upset the check that only playing creates one.
        unlink((dir + "/sound.raw").c_str());
        const ProgramRun run = runProgram(dir, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.output);
        // Only the expected texts of runs that play a tape contain "Done", so this asks for
        // sound.raw in exactly those cases.
        EXPECT_EQ(exists(dir + "/sound.raw"), c.output.find("Done") != std::string::npos);
    }
}

TEST(CommandLine, UnopenableTapesAreRefusedInBothModesWithTheReason)
{
    const std::string dir = makeTempDirectory();
    // The minor version comes before the major one: 11, 0 is version 0.11, and 0, 1 in the next
    // line is 1.00.
    writePlainUef(dir + "/new.uef", 11, 0, {countChunk(0x0110, 1)});
    writePlainUef(dir + "/major.uef", 0, 1, {countChunk(0x0110, 1)});
    writeBytes(dir + "/text.uef", {'h', 'e', 'l', 'l', 'o', '\n'});
    ASSERT_EQ(mkdir((dir + "/folder.uef").c_str(), 0755), 0);
    const struct {
        const char* tape;
        const char* reason;
    } cases[] = {
        {"missing.uef", "tonecast: missing.uef: No such file or directory\n"},
        {"folder.uef", "tonecast: folder.uef: Is a directory\n"},
        {"text.uef", "tonecast: text.uef: not a UEF tape image or CSW recording\n"},
        {"new.uef", "tonecast: new.uef: UEF version 0.11 is newer than this program plays (0.10 at most)\n"},
        {"major.uef", "tonecast: major.uef: UEF version 1.00 is newer than this program plays (0.10 at most)\n"},
    };
    for (const auto& c : cases) {
        // An empty mode list means playing through the sound card. The tape must be refused first,
        // or the failure to open the card would give another message and code.
        for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"file"}}) {
            SCOPED_TRACE(std::string(c.tape) + (mode.empty() ? " through the sound card" : " in file mode"));
            std::vector<std::string> arguments = {c.tape};
            arguments.insert(arguments.end(), mode.begin(), mode.end());
            const ProgramRun run = runProgram(dir, arguments);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.output, "ERROR : cannot open UEF\n");
            EXPECT_EQ(run.errors, c.reason);
            EXPECT_FALSE(exists(dir + "/sound.raw"));
        }
    }
}

// The other side of the limit from the refused version 0.11.
TEST(CommandLine, VersionTenIsTheNewestPlayed)
{
    const std::string dir = makeTempDirectory();
    writePlainUef(dir + "/tape.uef", 10, 0, {countChunk(0x0110, 1)});
    const ProgramRun run = runProgram(dir, {"tape.uef", "file"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, announcement + prompt + "Done\n");
    EXPECT_EQ(run.errors, "");
}

TEST(CommandLine, OnlyTheExactModeFileWritesSoundRaw)
{
    const std::string dir = makeTempDirectory();
    writeCompressedUef(dir + "/tape.uef", 9, 0, {countChunk(0x0110, 1)});
    // Case, a letter more or less and an empty argument all count as a different mode.
    for (const char* mode : {"File", "FILE", "files", "fil", "", "sound"}) {
        const ProgramRun run = runProgram(dir, {"tape.uef", mode});
        EXPECT_EQ(run.output.find("Writing a"), std::string::npos) << mode;
        EXPECT_FALSE(exists(dir + "/sound.raw")) << mode;
    }
    // The third argument names the output; those after it are ignored.
    const ProgramRun run = runProgram(dir, {"tape.uef", "file", "sound.raw", "extra", "arguments"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(exists(dir + "/sound.raw"));
    EXPECT_FALSE(exists(dir + "/extra"));
}

TEST(CommandLine, FileModeWritesEverySampleOfTheTape)
{
    const std::string dir = makeTempDirectory();
    const std::vector<Chunk> chunks = {countChunk(0x0110, 1999)};
    writeCompressedUef(dir + "/tape.uef", 9, 0, chunks);
    writePlainUef(dir + "/plain.uef", 9, 0, chunks);
    const std::vector<uint8_t> expected = expectedCarrierTape(1999);
    // 2000 times 37.1 is about 74200 samples, or 3.4 buffers of 22050. The last buffer is written
    // whole, which makes 4 buffers, 88200 bytes.
    ASSERT_EQ(expected.size(), 4 * bufferLength) << "2000 periods of 37.1 samples fill 3.4 buffers";
    for (const char* tape : {"tape.uef", "plain.uef"}) {
        const ProgramRun run = runProgram(dir, {tape, "file"});
        EXPECT_EQ(run.exitCode, 0) << tape;
        EXPECT_EQ(run.output, announcement + prompt + "Done\n") << tape;
        EXPECT_EQ(readBytes(dir + "/sound.raw"), expected) << tape;
    }
}

TEST(CommandLine, StartingKeyAndEsc)
{
    struct KeyCase {
        const char* name;
        std::string keys;
        const char* ending;
        // How many whole buffers sound.raw holds when the program stops. The first key only starts
        // playback; after it one key is taken per buffer, so in "xyz" and ESC the y, the z and the
        // ESC each go with a buffer, which gives 3.
        size_t buffers;
    };
    // The tape lasts 2000 bit periods: four buffers.
    const KeyCase cases[] = {
        {"end of input starts playback", "", "Done\n", 4},
        {"any key starts playback", "x", "Done\n", 4},
        {"an arrow key is not ESC", "\x1b[A", "Done\n", 4},
        {"ESC as the starting key plays nothing", "\x1b", "Aborted\n", 0},
        {"ESC during playback finishes the buffer it starts", "x\x1b", "Aborted\n", 1},
        {"keys other than ESC are ignored", "xyz\x1b", "Aborted\n", 3},
    };
    const std::string dir = makeTempDirectory();
    writeCompressedUef(dir + "/tape.uef", 9, 0, {countChunk(0x0110, 1999)});
    const std::vector<uint8_t> whole = expectedCarrierTape(1999);
    for (const KeyCase& c : cases) {
        const ProgramRun run = runProgram(dir, {"tape.uef", "file"}, c.keys);
        EXPECT_EQ(run.exitCode, 0) << c.name;
        EXPECT_EQ(run.output, announcement + prompt + c.ending) << c.name;
        // What was written must be the beginning of the full tape: nothing for 0 buffers, the
        // first 66150 bytes for 3.
        EXPECT_EQ(readBytes(dir + "/sound.raw"),
                  std::vector<uint8_t>(whole.begin(), whole.begin() + c.buffers * bufferLength)) << c.name;
    }
}

// About 100 periods of 37.1 samples fit in a single buffer, so the one that takes the ESC is also
// the last, and the run ends as "Done" rather than "Aborted".
TEST(CommandLine, TapeEndingInTheBufferOfTheEscIsDone)
{
    const std::string dir = makeTempDirectory();
    writeCompressedUef(dir + "/tape.uef", 9, 0, {countChunk(0x0110, 99)});
    const ProgramRun run = runProgram(dir, {"tape.uef", "file"}, "x\x1b");
    EXPECT_EQ(run.output, announcement + prompt + "Done\n");
    EXPECT_EQ(readBytes(dir + "/sound.raw"), expectedCarrierTape(99));
}

TEST(CommandLine, TapeWithoutTapeChunksIsDoneAtOnce)
{
    const std::string dir = makeTempDirectory();
    writeCompressedUef(dir + "/none.uef", 9, 0, {{0x0000, {'h', 'i', 0}}});
    writeCompressedUef(dir + "/empty.uef", 9, 0, {});
    for (const char* tape : {"none.uef", "empty.uef"}) {
        // With nothing to play, even ESC as the starting key ends in "Done", unlike on a tape with
        // sound.
        for (const char* keys : {"", "\x1b"}) {
            const ProgramRun run = runProgram(dir, {tape, "file"}, keys);
            EXPECT_EQ(run.exitCode, 0) << tape;
            EXPECT_EQ(run.output, announcement + prompt + "Done\n") << tape;
            // Checked first, so that a missing file cannot pass for an empty one.
            ASSERT_TRUE(exists(dir + "/sound.raw"));
            EXPECT_EQ(readBytes(dir + "/sound.raw").size(), 0u) << tape;
        }
    }
}

TEST(CommandLine, FailedWritesAreReported)
{
    const std::string dir = makeTempDirectory();
    writeCompressedUef(dir + "/tape.uef", 9, 0, {countChunk(0x0110, 1999)});
    // /dev/full opens normally and fails each write for lack of space, so the error comes after
    // the prompt, with code 4.
    ASSERT_EQ(symlink("/dev/full", (dir + "/sound.raw").c_str()), 0);
    const ProgramRun full = runProgram(dir, {"tape.uef", "file"});
    EXPECT_EQ(full.exitCode, 4);
    EXPECT_EQ(full.output, announcement + prompt + "ERROR : cannot write sound.raw\n");
    EXPECT_EQ(full.errors, "tonecast: sound.raw: No space left on device\n");

    // This removes the link, not the device. A directory of the same name then makes the opening
    // itself fail, before the prompt and with code 3.
    ASSERT_EQ(unlink((dir + "/sound.raw").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/sound.raw").c_str(), 0755), 0);
    const ProgramRun directory = runProgram(dir, {"tape.uef", "file"});
    EXPECT_EQ(directory.exitCode, 3);
    EXPECT_EQ(directory.output, announcement + "ERROR : cannot open sound device\n");
    EXPECT_EQ(directory.errors, "tonecast: sound.raw: Is a directory\n");
}

}  // namespace

namespace {

// minimodem, an FSK decoder that knows nothing of this program, reads the
// framed bytes back out of sound.raw: 2400 Hz for 1, 1200 Hz for 0.
TEST(CommandLine, IndependentDecoderReadsTheFramedBytesBack)
{
    // Missing tools fail the test instead of skipping it, so the check cannot drop out unnoticed.
    if (std::system("command -v minimodem > /dev/null && command -v sox > /dev/null") != 0)
        GTEST_FAIL() << "minimodem and sox are needed (scripts/install-deps --test)";
    const std::string dir = makeTempDirectory();
    const std::string text = "PRINT \"tonecast\"\r10 GOTO 10\r\x01\x7f~{}|";
    // Carrier surrounds the text and a gap follows; the decoder must make no bytes out of either,
    // since its output is compared with the text alone.
    writeCompressedUef(dir + "/tape.uef", 9, 0,
                       {countChunk(0x0110, 1200), {0x0100, std::vector<uint8_t>(text.begin(), text.end())},
                        countChunk(0x0110, 300), countChunk(0x0112, 600)});
    ASSERT_EQ(runProgram(dir, {"tape.uef", "file"}).exitCode, 0);
    // Raw samples carry no format, so sox is told the one in the announcement. The && chain stops
    // at a failing step and passes its status on to the assertion.
    const std::string decode = "cd '" + dir + "' && sox -t raw -r 44100 -e unsigned -b 8 -c 1 sound.raw sound.wav"
        " && minimodem --rx --quiet -M 2400 -S 1200 -f sound.wav 1200 > decoded";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::vector<uint8_t> decoded = readBytes(dir + "/decoded");
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), text);
}

}  // namespace
