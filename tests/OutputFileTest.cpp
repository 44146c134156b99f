// The output named on the command line, standard output, and the WAV file:
// the samples are those of sound.raw for the same run, and a WAV file's
// header, read by a reader that knows nothing of this program, states them.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TapeFixture.h"

namespace {

// Runs the built program through a shell in a temporary directory and compares its messages, exit
// status and output bytes with what is expected. runIn starts the runs that take their keys from a
// file; named and toStandardOutput spell out the first message, and readWav with wavFacts judge a
// WAV through a separate Python reader. runIn deletes sound.raw and sound.wav before it starts the
// program, so a test has to read one run's files before it makes the next run in that directory.
const std::string program = TONECAST_PROGRAM;
const std::string demoTape = std::string(SOURCE_DIR) + "/tapes/demo.uef";
const std::string wavReader = "/usr/bin/python3 " + shellQuoted(std::string(SOURCE_DIR) + "/tests/read-wav.py");
const std::string prompt = "RECORD then any key - hold ESC to quit at any time\n";
const size_t bufferLength = 22050;
// The demo tape lasts 15 s: 30 buffers.
const uint64_t demoSamples = 30 * bufferLength;
// 0xFFFFFFFE - 36: the most a header can state with its RIFF size in 32 bits.
const uint64_t largestStated = 4294967258u;

std::string named(const char* kind, const std::string& name)
{
    return std::string("Writing a 44100Hz, 8bit, mono, unsigned ") + kind + " file named \"" + name + "\"\n";
}

std::string toStandardOutput(const char* kind)
{
    return std::string("Writing a 44100Hz, 8bit, mono, unsigned ") + kind + " file to standard output\n";
}

struct ShellRun {
    std::string output;
    std::string errors;
    int exitCode;
};

// Runs the program in `directory` as `tonecast ARGUMENTS < keys 2> errors
// STREAMS` after the shell commands `setup`, and waits for whatever they left
// running.  The output is what reached standard output unless STREAMS sends
// it elsewhere.
ShellRun runIn(const std::string& directory, const std::string& arguments, const std::string& keys,
          const std::string& streams = "", const std::string& setup = "true")
{
    // The keys go through a file, so ESC bytes and spaces need no shell quoting. An empty string
    // gives a file at its end from the start, and the tape then plays through without a key.
    writeBytes(directory + "/keys", std::vector<uint8_t>(keys.begin(), keys.end()));
    // Arguments, streams and setup go in unquoted, so callers quote paths themselves. The
    // redirections belong to the program alone: the echo still reaches the captured output when
    // the program's own goes to a file. A setup that fails skips the program, and its status is
    // the one echoed. The closing wait lets background readers finish writing before the test
    // opens their files.
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && rm -f sound.raw sound.wav && " + setup
                                    + " && " + shellQuoted(program) + " " + arguments + " < keys 2> errors " + streams
                                    + "; echo \"exit $?\"; wait");
    const size_t end = run.output.rfind("exit ");
    if (end == std::string::npos)
        return {run.output, readText(directory + "/errors"), -1};
    // "exit " is five characters, and stoi stops at the newline after the number: a line Done
    // followed by a line exit 0 gives the output Done with its newline and the status 0.
    return {run.output.substr(0, end), readText(directory + "/errors"), std::stoi(run.output.substr(end + 5))};
}

// What the reader finds in a WAV file whose header states `samples`: one
// channel of one byte, 44,100 a second, not compressed, and a RIFF chunk 36
// bytes longer than the samples.
std::string wavFacts(uint64_t samples)
{
    // For three buffers this is 66150 and riff 66186. The 36 bytes are those of the 44-byte header
    // that follow the RIFF size field, which leaves out itself and the four bytes before it.
    return "1 1 44100 NONE " + std::to_string(samples) + " riff " + std::to_string(samples + 36) + "\n";
}

struct WavReading {
    std::string facts;
    std::vector<uint8_t> samples;
};

// The reader writes the samples it finds to a second file next to the WAV and prints the facts.
// Its standard error is joined to them, so a file it can't read shows its complaint in the failed
// comparison of facts.
WavReading readWav(const std::string& path)
{
    const std::string samplesPath = path + ".samples";
    const ProgramRun run = runShell(wavReader + " " + shellQuoted(path) + " " + shellQuoted(samplesPath) + " 2>&1");
    return {run.output, readBytes(samplesPath)};
}

// A reader started just before the program may not have opened its pipe yet.
std::string withoutWaitForReader(std::string errors)
{
    // Cuts from the "tonecast: " that begins the message through its newline, whatever the pipe's
    // name in between. Just that one message goes: other text in the errors stays and still fails
    // the comparison with an empty string.
    const std::string waiting = "waiting for a program to read the pipe (ESC quits)\n";
    const size_t at = errors.find(waiting);
    if (at != std::string::npos) {
        const size_t start = errors.rfind("tonecast: ", at);
        errors.erase(start, at + waiting.size() - start);
    }
    return errors;
}

// One key is used up per buffer played: after the starting key, n of these and then ESC leave n +
// 1 buffers, so "x", two waits and ESC give three.
std::string wait(int buffers)
{
    return std::string(static_cast<size_t>(buffers), 'a');
}

const std::string left = "\x1b[D";
const std::string right = "\x1b[C";

TEST(OutputFile, WavHoldsTheSamplesOfTheRawRunAndStatesThem)
{
    const std::string directory = makeTempDirectory();
    const std::string tape = shellQuoted(demoTape);
    const struct {
        const char* what;
        std::string keys;
        const char* ending;
    } cases[] = {
        {"the whole tape", "", "Done\n"},
        {"ESC as the starting key", "\x1b", "Aborted\n"},
        {"ESC after three buffers", "x" + wait(2) + "\x1b", "Aborted\n"},
        {"Left in the second block", "x" + wait(8) + left, "Done\n"},
        {"Right, then ESC", "x" + right + wait(3) + "\x1b", "Aborted\n"},
        {"a pause ended by ESC: one silent buffer", "x" + wait(1) + " \x1b", "Aborted\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ShellRun wav = runIn(directory, tape + " wav", c.keys);
        EXPECT_EQ(wav.exitCode, 0);
        EXPECT_EQ(wav.output, named("WAV", "sound.wav") + prompt + c.ending);
        EXPECT_EQ(wav.errors, "");
        EXPECT_FALSE(readBytes(directory + "/sound.wav").empty());
        EXPECT_TRUE(readBytes(directory + "/sound.raw").empty()) << "the WAV is not written beside sound.raw";
        // Read now, because the raw run below deletes sound.wav.
        const WavReading reading = readWav(directory + "/sound.wav");
        const ShellRun raw = runIn(directory, tape + " file", c.keys);
        const std::vector<uint8_t> rawSamples = readBytes(directory + "/sound.raw");
        EXPECT_EQ(raw.output, named("RAW", "sound.raw") + prompt + c.ending);
        EXPECT_EQ(reading.facts, wavFacts(rawSamples.size()));
        EXPECT_TRUE(reading.samples == rawSamples) << reading.samples.size() << " samples against " << rawSamples.size();
    }
}

// The keys come down a live pipe here, since from a file both spaces would be there at once and
// the pause would take no time. The 1.2 s between them hold two whole half-second buffers, with
// 0.2 s left over. The exit status is the program's, as it ends the pipeline.
TEST(OutputFile, APausePlayedOnInRealTimeIsCountedInTheHeader)
{
    const std::string directory = makeTempDirectory();
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && (printf 'xa '; sleep 1.2; printf ' ') | "
                                    + shellQuoted(program) + " " + shellQuoted(demoTape) + " wav 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0);
    const WavReading reading = readWav(directory + "/sound.wav");
    // At least two half-second buffers of silence more than the tape.
    ASSERT_GE(reading.samples.size(), demoSamples + 2 * bufferLength);
    EXPECT_EQ(readBytes(directory + "/sound.wav").size(), 44 + reading.samples.size());
    EXPECT_EQ(reading.facts, wavFacts(reading.samples.size()));
    // x and one wait play two buffers before the space takes effect, so sample 44,100 is the first
    // of the pause. The ASSERT on the size above keeps this index in range.
    EXPECT_EQ(reading.samples[2 * bufferLength], 127) << "silence after two buffers of tape";
}

TEST(OutputFile, NamedFilesAndStandardOutputGetTheSamplesAndNothingElse)
{
    const std::string tape = shellQuoted(demoTape);
    const std::string reference = makeTempDirectory();
    // Three buffers, stopped with ESC: what the tape gives when a WAV header
    // that cannot be rewritten states more than it holds.
    const std::string keys = "x" + wait(2) + "\x1b";
    ASSERT_EQ(runIn(reference, tape + " file", keys).exitCode, 0);
    const std::vector<uint8_t> threeBuffers = readBytes(reference + "/sound.raw");
    ASSERT_EQ(threeBuffers.size(), 3 * bufferLength);
    const struct {
        const char* what;
        std::string arguments;
        // Shell commands run before the program. A named pipe gets a background cat here, because
        // opening a pipe for writing waits until something has it open for reading.
        std::string setup;
        std::string streams;
        std::string messages;
        // Where the samples are found, and with a header the samples it
        // states.
        std::string samples;
        bool wav;
        // The count in the header, which can differ from the samples held. A file can be rewritten
        // at the end to 66,150; a pipe cannot be sought back in, so it keeps the 661,500 the
        // survey gave before playing began. Raw cases leave it 0.
        uint64_t stated;
    } cases[] = {
        {"a raw file named in another directory", "file sub/out.raw", "mkdir sub", "",
         named("RAW", "sub/out.raw"), "sub/out.raw", false, 0},
        {"a WAV file named", "wav out.wav extra", "true", "", named("WAV", "out.wav"), "out.wav", true,
         3 * bufferLength},
        {"raw samples on standard output, a file", "file -", "true", "> out", toStandardOutput("RAW"), "out", false, 0},
        {"raw samples on standard output, a pipe", "file -", "mkfifo pipe && { cat pipe > out & }", "> pipe",
         toStandardOutput("RAW"), "out", false, 0},
        {"a WAV file on standard output, a file: rewritten", "wav -", "true", "> out", toStandardOutput("WAV"), "out",
         true, 3 * bufferLength},
        {"a WAV file on standard output, a pipe: the survey's length", "wav -", "mkfifo pipe && { cat pipe > out & }",
         "> pipe", toStandardOutput("WAV"), "out", true, demoSamples},
        {"a WAV file into a named pipe: the survey's length", "wav out.pipe",
         "mkfifo out.pipe && { cat out.pipe > out & }", "", named("WAV", "out.pipe"), "out", true, demoSamples},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string directory = makeTempDirectory();
        const ShellRun run = runIn(directory, tape + " " + c.arguments, keys, c.streams, c.setup);
        EXPECT_EQ(run.exitCode, 0);
        const std::string messages = c.messages + prompt + "Aborted\n";
        if (c.streams.empty()) {
            EXPECT_EQ(run.output, messages);
            EXPECT_EQ(withoutWaitForReader(run.errors), "");
        } else {
            EXPECT_EQ(run.output, "");
            // With samples on standard output, a message there would be read as sound, so the same
            // lines are expected on standard error in the same order.
            EXPECT_EQ(run.errors, messages);
        }
        EXPECT_TRUE(readBytes(directory + "/sound.raw").empty());
        EXPECT_TRUE(readBytes(directory + "/sound.wav").empty());
        const std::string path = directory + "/" + c.samples;
        if (!c.wav) {
            EXPECT_TRUE(readBytes(path) == threeBuffers);
            continue;
        }
        const WavReading reading = readWav(path);
        EXPECT_EQ(reading.facts, wavFacts(c.stated));
        EXPECT_TRUE(reading.samples == threeBuffers) << reading.samples.size() << " samples";
    }
}

// Appended to a file, the header cannot be reached again: it keeps the
// survey's length, after what the file held.
TEST(OutputFile, AWavAppendedToAFileKeepsTheSurveysLength)
{
    const std::string directory = makeTempDirectory();
    writeBytes(directory + "/out", {'o', 'l', 'd'});
    // With >> each write lands at the end of the file whatever the position, so a second header
    // would go after the samples instead of over the first.
    const ShellRun run = runIn(directory, shellQuoted(demoTape) + " wav -", "x\x1b", ">> out");
    EXPECT_EQ(run.exitCode, 0);
    std::vector<uint8_t> appended = readBytes(directory + "/out");
    ASSERT_GT(appended.size(), 3u);
    EXPECT_EQ(std::string(appended.begin(), appended.begin() + 3), "old");
    writeBytes(directory + "/appended.wav", std::vector<uint8_t>(appended.begin() + 3, appended.end()));
    const WavReading reading = readWav(directory + "/appended.wav");
    EXPECT_EQ(reading.facts, wavFacts(demoSamples));
    EXPECT_EQ(reading.samples.size(), bufferLength);
}

// A tape that comes through a pipe can be read once, so it can't be surveyed for its length before
// it plays. The header then states 4,294,967,258 samples, and with the 36 bytes more its RIFF size
// is 4,294,967,294. One cat feeds the tape and another drains the output.
TEST(OutputFile, ATapeOfUnknownLengthGetsTheLargestHeader)
{
    const std::string directory = makeTempDirectory();
    const ShellRun run = runIn(directory, "tape.pipe wav -", "x\x1b", "> pipe",
                          "mkfifo tape.pipe pipe && { cat " + shellQuoted(demoTape) + " > tape.pipe & } && "
                          "{ cat pipe > out & }");
    EXPECT_EQ(run.exitCode, 0);
    const WavReading reading = readWav(directory + "/out");
    EXPECT_EQ(reading.facts, wavFacts(largestStated));
    EXPECT_EQ(reading.samples.size(), bufferLength);
}

// The program runs in the background of the same shell, and the loop looks for its message up to
// 400 times, 0.05 s apart, before cat opens the pipe. The limit of about 20 s ends the loop when
// the message does not come.
TEST(OutputFile, ANamedPipeIsWaitedForByItsName)
{
    const std::string directory = makeTempDirectory();
    const std::string waiting = "tonecast: out.pipe: waiting for a program to read the pipe (ESC quits)\n";
    // The program starts first; the reader comes once it says it waits.
    const ProgramRun run = runShell(
        "cd " + shellQuoted(directory) + " && mkfifo out.pipe && " + shellQuoted(program) + " "
        + shellQuoted(demoTape) + " wav out.pipe < /dev/null > output 2> errors & cd " + shellQuoted(directory)
        + " && i=0; until grep -q waiting errors 2> /dev/null || [ $i -ge 400 ]; do sleep 0.05; i=$((i + 1)); done;"
        " cat out.pipe > out; wait $!; echo \"exit $?\"");
    // The program's own streams go to files, so the echo is the whole output. wait $! gives the
    // status of the background list, whose last command is the program.
    EXPECT_EQ(run.output, "exit 0\n");
    EXPECT_EQ(readText(directory + "/errors"), waiting);
    EXPECT_EQ(readText(directory + "/output"), named("WAV", "out.pipe") + prompt + "Done\n");
    const WavReading reading = readWav(directory + "/out");
    EXPECT_EQ(reading.facts, wavFacts(demoSamples));
    EXPECT_EQ(reading.samples.size(), demoSamples);
}

TEST(OutputFile, FaultsNameTheOutputTheyHappenTo)
{
    const std::string cannotOpen = "ERROR : cannot open sound device\n";
    const std::string refusedTape = "is the tape being played; left as it is\n";
    const struct {
        const char* what;
        std::string arguments;
        std::string setup;
        // The case with >> opens the tape for appending; with a plain > the shell would empty it
        // before the program could refuse it.
        std::string streams;
        // 2 for a tape that can't be opened, 3 for an output refused or not opened, 4 for a write
        // that fails once playing has begun.
        int exitCode;
        std::string output;
        std::string errors;
    } cases[] = {
        {"a directory named as the output", "tape.uef wav dir", "mkdir dir", "", 3,
         named("WAV", "dir") + cannotOpen, "tonecast: dir: Is a directory\n"},
        {"a full device named as the output", "tape.uef file full", "ln -s /dev/full full", "", 4,
         named("RAW", "full") + prompt + "ERROR : cannot write full\n", "tonecast: full: No space left on device\n"},
        {"the tape named as the output", "tape.uef wav tape.uef", "true", "", 3, named("WAV", "tape.uef") + cannotOpen,
         "tonecast: tape.uef: " + refusedTape},
        {"the tape as the output through a link", "tape.uef file link", "ln -s tape.uef link", "", 3,
         named("RAW", "link") + cannotOpen, "tonecast: link: " + refusedTape},
        {"standard output full", "tape.uef file -", "true", "> /dev/full", 4, "",
         toStandardOutput("RAW") + prompt + "ERROR : cannot write standard output\n"
             + "tonecast: standard output: No space left on device\n"},
        {"standard output a pipe whose reader left", "tape.uef wav -",
         "mkfifo pipe && { head -c 100 pipe > /dev/null & }", "> pipe", 4, "",
         toStandardOutput("WAV") + prompt + "ERROR : cannot write standard output\n"
             + "tonecast: standard output: Broken pipe\n"},
        {"standard output the tape", "tape.uef wav -", "true", ">> tape.uef", 3, "",
         toStandardOutput("WAV") + cannotOpen + "tonecast: standard output: " + refusedTape},
        {"a full device named as a CSW recording", "tape.uef csw full", "ln -s /dev/full full", "", 4,
         "Writing a 44100Hz CSW 2 (Z-RLE) file named \"full\"\n" + prompt + "ERROR : cannot write full\n",
         "tonecast: full: No space left on device\n"},
        {"standard output full of a UEF image", "tape.uef uef -", "true", "> /dev/full", 4, "",
         "Writing a UEF 0.10 (gzip) file to standard output\n" + prompt + "ERROR : cannot write standard output\n"
             + "tonecast: standard output: No space left on device\n"},
        {"a tape that cannot be opened", "missing.uef file -", "true", "> out", 2, "",
         "ERROR : cannot open UEF\ntonecast: missing.uef: No such file or directory\n"},
    };
    const std::vector<uint8_t> tape = readBytes(demoTape);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string directory = makeTempDirectory();
        writeBytes(directory + "/tape.uef", tape);
        const ShellRun run = runIn(directory, c.arguments, "", c.streams, c.setup);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_TRUE(readBytes(directory + "/tape.uef") == tape);
        EXPECT_TRUE(readBytes(directory + "/out").empty());
    }
}

// The header is rewritten after a failed write too: the file is then a
// shorter WAV, of the samples that reached it.
TEST(OutputFile, AWavCutShortByAFailedWriteStatesWhatItHolds)
{
    const std::string directory = makeTempDirectory();
    ASSERT_EQ(runIn(directory, shellQuoted(demoTape) + " file", "").exitCode, 0);
    const std::vector<uint8_t> raw = readBytes(directory + "/sound.raw");
    // 100 blocks of 512 bytes.
    const ShellRun run = runIn(directory, shellQuoted(demoTape) + " wav out.wav", "", "", "ulimit -f 100");
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.output, named("WAV", "out.wav") + prompt + "ERROR : cannot write out.wav\n");
    // Passing the limit also raises SIGXFSZ, which ends a process by default; this message and
    // status 4 need the write to come back with an error instead.
    EXPECT_EQ(run.errors, "tonecast: out.wav: File too large\n");
    // The limit of 51,200 bytes takes in the header, which leaves 51,156 samples and a RIFF size
    // of 51,192.
    const size_t held = 51200 - 44;
    const WavReading reading = readWav(directory + "/out.wav");
    EXPECT_EQ(reading.facts, wavFacts(held));
    EXPECT_TRUE(reading.samples == std::vector<uint8_t>(raw.begin(), raw.begin() + held));
}

}  // namespace
