// The files made from what is played: `csw` writes a CSW 2 recording whose
// pulses are the edges of the samples file mode writes for the same run,
// keys and all, from a UEF tape, a CSW recording or a recording of sound; its
// messages follow the other file modes'.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TapeFixture.h"
#include "core/TapeImage.h"
#include "core/csw/CswFile.h"
#include "core/csw/CswFormat.h"

namespace {

const std::string tonecast = TONECAST_PROGRAM;
const std::string demoTape = std::string(SOURCE_DIR) + "/tapes/demo.uef";
const std::string prompt = "RECORD then any key - hold ESC to quit at any time\n";

struct ShellRun {
    std::string output;
    std::string errors;
};

// `tonecast ARGUMENTS < keys` in `directory`, after the shell commands
// `setup`.
ShellRun runIn(const std::string& directory, const std::string& arguments, const std::string& keys,
          const std::string& setup = "true")
{
    writeBytes(directory + "/keys", std::vector<uint8_t>(keys.begin(), keys.end()));
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && " + setup + " && " + shellQuoted(tonecast)
                                    + " " + arguments + " < keys 2> errors; wait");
    return {run.output, readText(directory + "/errors")};
}

// Where the level crosses the centre, 127.5, in played samples: the first
// sample on the other side.
std::vector<uint64_t> edgesOf(const std::vector<uint8_t>& samples)
{
    std::vector<uint64_t> edges;
    for (size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i] >= 128) != (samples[i - 1] >= 128))
            edges.push_back(i);
    }
    return edges;
}

// A CSW recording read through the reader the player plays them with:
// where each edge falls, its rate, whether it starts high and the pulse
// count its header states.
struct CswReading {
    bool opened = false;
    uint8_t major = 0;
    uint8_t compression = 0;
    uint32_t rate = 0;
    bool startsHigh = false;
    uint32_t statedPulses = 0;
    std::vector<uint64_t> edges;
    uint64_t total = 0;
};

CswReading readCsw(const std::string& path)
{
    CswReading reading;
    TapeImage image;
    if (openTapeImage(image, path.c_str(), newestUefVersion) || image.format != &cswFormat)
        return reading;
    CswFile& file = static_cast<OpenCswRecording&>(*image.tape).file;
    reading.opened = true;
    reading.major = file.majorVersion();
    reading.compression = file.compression();
    reading.rate = file.sampleRate();
    reading.startsHigh = file.startsHigh();
    const std::vector<uint8_t> bytes = readBytes(path);
    for (int i = 0; i < 4 && bytes.size() > 0x20; ++i)
        reading.statedPulses |= static_cast<uint32_t>(bytes[0x1D + i]) << (8 * i);
    uint32_t pulse;
    while (file.nextPulse(pulse)) {
        reading.total += pulse;
        reading.edges.push_back(reading.total);
    }
    // The last pulse ends with the samples, at no edge.
    if (!reading.edges.empty())
        reading.edges.pop_back();
    return reading;
}

std::string wait(int buffers)
{
    return std::string(static_cast<size_t>(buffers), 'a');
}

const std::string right = "\x1b[C";
const std::string left = "\x1b[D";

}  // namespace

// What the keys do to the sound, they do to the recording: its edges are
// those of the samples of the same run, and its header says so.
TEST(PlayedFile, ACswRecordingHoldsTheEdgesOfWhatIsPlayed)
{
    const std::string directory = makeTempDirectory();
    const std::string tape = shellQuoted(demoTape);
    const struct {
        const char* what;
        std::string keys;
        const char* ending;
    } cases[] = {
        {"the whole tape", "", "Done\n"},
        {"Right, then ESC", "x" + right + wait(3) + "\x1b", "Aborted\n"},
        {"Left in the second block", "x" + wait(8) + left, "Done\n"},
        {"a pause", "x" + wait(1) + " " + wait(1) + " ", "Done\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ShellRun csw = runIn(directory, tape + " csw", c.keys, "rm -f sound.csw sound.raw");
        EXPECT_EQ(csw.output, "Writing a 44100Hz CSW 2 (Z-RLE) file named \"sound.csw\"\n" + prompt + c.ending);
        EXPECT_EQ(csw.errors, "");
        const CswReading reading = readCsw(directory + "/sound.csw");
        ASSERT_TRUE(reading.opened);
        runIn(directory, tape + " file", c.keys);
        const std::vector<uint8_t> samples = readBytes(directory + "/sound.raw");
        EXPECT_EQ(reading.major, 2);
        EXPECT_EQ(reading.compression, 2);
        EXPECT_EQ(reading.rate, 44100u);
        EXPECT_EQ(reading.startsHigh, samples.at(0) >= 128);
        EXPECT_EQ(reading.total, samples.size());
        EXPECT_EQ(reading.statedPulses, reading.edges.size() + 1);
        EXPECT_TRUE(reading.edges == edgesOf(samples)) << reading.edges.size() << " edges against "
                                                       << edgesOf(samples).size();
    }
}

// A recording of a recording is the same recording: a CSW recording and a
// recording of sound give a CSW recording that plays their edges, and lists
// their files.
TEST(PlayedFile, ARecordingMadeACswRecordingPlaysAndListsAsItself)
{
    const std::string directory = makeTempDirectory();
    const ProgramRun made = runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(tonecast) + " "
                                     + shellQuoted(demoTape) + " wav demo.wav < /dev/null > /dev/null && "
                                     + shellQuoted(CASSETTE_MODEL_PROGRAM) + " --snr 25 --speed 2 demo.wav tape.wav"
                                     + " && " + shellQuoted(tonecast) + " tape.wav csw tape.csw < /dev/null > /dev/null"
                                     + " && " + shellQuoted(tonecast) + " tape.csw csw again.csw < /dev/null > /dev/null");
    ASSERT_EQ(made.exitCode, 0);
    for (const char* recording : {"tape.wav", "tape.csw"}) {
        SCOPED_TRACE(recording);
        const std::string made = std::string(recording) == "tape.wav" ? "tape.csw" : "again.csw";
        const auto listed = [&](const std::string& tape) {
            std::string text = runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(tonecast) + " --list "
                                        + tape).output;
            // A recording of sound ends with its figures, a CSW recording
            // without them; the recording made holds the whole buffers
            // played, and plays half a second longer.
            const size_t figures = text.find("Recording  ");
            text = figures == std::string::npos ? text : text.substr(0, figures);
            const size_t length = text.find("Tape  ");
            return length == std::string::npos ? text : text.erase(length, text.find("  ", length + 6) - length);
        };
        EXPECT_EQ(listed(made), listed(recording));
        EXPECT_NE(listed(made).find("3 blocks"), std::string::npos);
        runIn(directory, recording + std::string(" file"), "");
        const std::vector<uint8_t> samples = readBytes(directory + "/sound.raw");
        EXPECT_TRUE(readCsw(directory + "/" + made).edges == edgesOf(samples));
    }
}

// To standard output, the messages go to standard error; into a pipe the
// header cannot be written again, and its pulse count stays 0.
TEST(PlayedFile, ACswRecordingGoesToStandardOutputAndThroughAPipe)
{
    const std::string tape = shellQuoted(demoTape);
    const std::string directory = makeTempDirectory();
    const ShellRun toFile = runIn(directory, tape + " csw - > out.csw", "");
    EXPECT_EQ(toFile.output, "");
    EXPECT_EQ(toFile.errors, "Writing a 44100Hz CSW 2 (Z-RLE) file to standard output\n" + prompt + "Done\n");
    const CswReading fromFile = readCsw(directory + "/out.csw");
    EXPECT_EQ(fromFile.statedPulses, fromFile.edges.size() + 1);
    const ShellRun toPipe = runIn(directory, tape + " csw - > pipe", "", "mkfifo pipe && { cat pipe > piped.csw & }");
    const CswReading fromPipe = readCsw(directory + "/piped.csw");
    EXPECT_EQ(fromPipe.statedPulses, 0u);
    EXPECT_TRUE(fromPipe.edges == fromFile.edges);
}
