// --invert and --level on the command line: what they do to every output,
// in any order and beside --turbo, the usage errors, the status line, and
// an outside FSK decoder reading the blocks back from the changed sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "SignalRule.h"
#include "TapeFixture.h"
#include "console/Progress.h"
#include "core/TapeBlocks.h"

namespace {

struct Played {
    int exitCode;
    // Standard output alone, since play sends standard error to the file `errors`.
    std::string output;
    std::vector<uint8_t> samples;
};

// Runs tonecast in `directory` with no keys; the samples are those of the
// output file named last, where it plays into one.
Played play(const std::string& directory, const std::vector<std::string>& arguments,
            const std::string& output = "sound.raw")
{
    // Both sound files go first, so a run that writes none cannot hand back the samples of the run
    // before; the test of usage errors relies on that.
    std::string command = "cd " + shellQuoted(directory) + " && rm -f sound.raw sound.wav && "
        + shellQuoted(TONECAST_PROGRAM);
    // Quoted one by one, an empty argument or one with a leading space reaches the program as it
    // stands.
    for (const std::string& argument : arguments)
        command += " " + shellQuoted(argument);
    const ProgramRun run = runShell(command + " < /dev/null 2> errors");
    return {run.exitCode, run.output, readBytes(directory + "/" + output)};
}

// Puts the options in front of the rest; taking them by value leaves the caller's table of cases
// untouched.
std::vector<std::string> with(std::vector<std::string> options, const std::vector<std::string>& rest)
{
    options.insert(options.end(), rest.begin(), rest.end());
    return options;
}

const std::string usage = "\nUSAGE : tonecast <UEF filename> [mode]\n"
                          "If mode is 'file', output will be to sound.raw rather than your soundcard.\n\n";

// Two files of framed bytes behind their carriers, as a UEF tape.
std::vector<std::vector<uint8_t>> testBlocks()
{
    // 300 bytes are more than one block holds: each file makes two, four in all.
    std::vector<std::vector<uint8_t>> blocks;
    for (const char* name : {"FIRST", "SECOND"}) {
        std::vector<uint8_t> data(300);
        // Steps of 7 go through all 256 values before any repeats, so every byte value is on the
        // tape. 'F' starts the first file at 70, 77, 84, and 252 is followed by 259 - 256 = 3.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + name[0]);
        EXPECT_TRUE(encodeFile(name, 0x1900, 0x8023, data.data(), data.size(), blocks));
    }
    return blocks;
}

std::vector<uint8_t> blockTape(const std::vector<std::vector<uint8_t>>& blocks)
{
    std::vector<Chunk> chunks = {{0x0000, {'t', 0}}};
    for (const std::vector<uint8_t>& block : blocks) {
        chunks.push_back(countChunk(0x0110, 1500));
        chunks.push_back({0x0100, block});
    }
    chunks.push_back(countChunk(0x0110, 300));
    chunks.push_back(countChunk(0x0112, 600));
    return uefBytes(9, 0, chunks);
}

// The same blocks recorded at 48,000 Hz: a 1 bit four pulses of 10 samples
// (two cycles of 2400 Hz), a 0 bit two of 20, each byte framed by a 0 and a
// 1, a carrier of 1 bits before each block, a gap of half a second after.
std::vector<uint8_t> blockRecording(const std::vector<std::vector<uint8_t>>& blocks)
{
    CswTape tape;
    // At this rate both tones have whole pulse lengths: half a cycle is 48,000 / 4800 = 10 samples
    // at 2400 Hz and 48,000 / 2400 = 20 at 1200 Hz.
    tape.rate = 48000;
    // Either bit lasts 40 samples, 4 × 10 or 2 × 20, which makes 48,000 / 40 = 1200 baud.
    const auto bit = [&tape](int value) { tape.pulses.insert(tape.pulses.end(), value ? 4 : 2, value ? 10 : 20); };
    tape.pulses.push_back(24000);
    for (const std::vector<uint8_t>& block : blocks) {
        for (int i = 0; i < 1500; ++i)
            bit(1);
        for (const uint8_t byte : block) {
            bit(0);
            // The lowest bit goes first: 0x46 is sent as 0 1 1 0 0 0 1 0 between its start and
            // stop bits.
            for (int i = 0; i < 8; ++i)
                bit((byte >> i) & 1);
            bit(1);
        }
        for (int i = 0; i < 300; ++i)
            bit(1);
        tape.pulses.push_back(24000);
    }
    return cswBytes(tape);
}

// What minimodem, an FSK decoder that owes nothing to tonecast, reads from
// sound.raw at 1200 baud: 2400 Hz for 1, 1200 Hz for 0, bytes framed by a
// start and a stop bit as on tape.
std::string decodedAt1200(const std::string& directory)
{
    // Raw samples carry no header, so sox is told their rate, encoding and channel to wrap them as
    // a WAV file for minimodem. play must have written sound.raw in this directory first.
    const std::string decode = "cd " + shellQuoted(directory)
        + " && sox -t raw -r 44100 -e unsigned -b 8 -c 1 sound.raw sound-decoded.wav"
          " && minimodem --rx --quiet -M 2400 -S 1200 -f sound-decoded.wav 1200 > decoded";
    EXPECT_EQ(std::system(decode.c_str()), 0);
    return readText(directory + "/decoded");
}

}  // namespace

// Each tape is played once plain, and the runs with options are then checked sample by sample
// against that run, not against stored sound.
TEST(SignalOptions, EveryOutputIsThePlainOneByTheRuleWhateverTheOrder)
{
    const std::string dir = makeTempDirectory();
    const std::vector<std::vector<uint8_t>> blocks = testBlocks();
    writeBytes(dir + "/tape.uef", blockTape(blocks));
    writeBytes(dir + "/tape.csw", blockRecording(blocks));
    // `signal` is what the options should amount to: an option left out means upright or 100 %,
    // and a leading zero is still decimal, so 050 is 50.
    const struct {
        std::vector<std::string> options;
        OutputSignal signal;
    } cases[] = {
        {{"--invert"}, {true, 100}},
        {{"--level", "50"}, {false, 50}},
        {{"--level", "1"}, {false, 1}},
        {{"--level", "9", "--invert"}, {true, 9}},
        {{"--invert", "--level", "71"}, {true, 71}},
        {{"--level", "100"}, {false, 100}},
        {{"--level", "050"}, {false, 50}},
        // The last of two levels counts.
        {{"--level", "20", "--level", "35"}, {false, 35}},
    };
    for (const char* tape : {"tape.uef", "tape.csw"}) {
        const Played plain = play(dir, {tape, "file"});
        ASSERT_EQ(plain.exitCode, 0) << plain.output;
        // The rule knows silence and rests by their values alone, so it can judge nothing if the
        // plain sound holds any other value from 123 to 131; the test stops here then.
        ASSERT_TRUE(signalRuleApplies(plain.samples));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tape) + " " + c.options[0] + " " + std::to_string(c.signal.levelPercent));
            const Played raw = play(dir, with(c.options, {tape, "file"}));
            EXPECT_EQ(raw.exitCode, 0);
            EXPECT_NE(raw.output.find("Done"), std::string::npos) << raw.output;
            // firstOffTheRule stops at the end of the shorter sound and does not notice extra
            // samples after it, so the lengths are compared first.
            ASSERT_EQ(raw.samples.size(), plain.samples.size());
            EXPECT_EQ(firstOffTheRule(plain.samples, raw.samples, c.signal), plain.samples.size());
            // WAV mode holds the same samples after its header.
            const Played wav = play(dir, with(c.options, {tape, "wav"}), "sound.wav");
            // This has to be an ASSERT: std::equal below reads as many bytes after the header as
            // `raw` has, without checking that they are there.
            ASSERT_EQ(wav.samples.size(), 44 + raw.samples.size());
            EXPECT_TRUE(std::equal(raw.samples.begin(), raw.samples.end(), wav.samples.begin() + 44));
        }
    }

    // With turbo, in every order.
    const Played turbo = play(dir, {"--turbo", "tape.uef", "file"});
    // The baseline is a turbo run too, so the comparison shows the effect of the signal options
    // alone.
    ASSERT_EQ(turbo.exitCode, 0);
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--turbo", "--invert", "--level", "50"},
                                                    {"--invert", "--turbo", "--level", "50"},
                                                    {"--level", "50", "--invert", "--turbo"}}) {
        SCOPED_TRACE(options[0]);
        const Played raw = play(dir, with(options, {"tape.uef", "file"}));
        EXPECT_EQ(raw.exitCode, 0);
        ASSERT_EQ(raw.samples.size(), turbo.samples.size());
        EXPECT_EQ(firstOffTheRule(turbo.samples, raw.samples, {true, 50}), turbo.samples.size());
    }
}

TEST(SignalOptions, BadLevelsAndOptionsWithoutATapeAreUsageErrors)
{
    const std::string dir = makeTempDirectory();
    // The tape exists, so a run that names it is refused for its other arguments, not for a
    // missing file.
    writeBytes(dir + "/tape.uef", blockTape(testBlocks()));
    // A level is digits alone, from 1 to 100: signs, spaces, fractions and a percent sign are
    // refused, as is a number too large for 32 bits. In the second case --level takes the tape's
    // name as its value. A bad level is an error even beside --list, whose catalogue does not
    // depend on it.
    const std::vector<std::vector<std::string>> cases = {
        {"--level"},
        {"--level", "tape.uef", "file"},
        {"--level", "0", "tape.uef", "file"},
        {"--level", "101", "tape.uef", "file"},
        {"--level", "1000000000000", "tape.uef", "file"},
        {"--level", "-5", "tape.uef", "file"},
        {"--level", "+5", "tape.uef", "file"},
        {"--level", "50%", "tape.uef", "file"},
        {"--level", "5.5", "tape.uef", "file"},
        {"--level", " 50", "tape.uef", "file"},
        {"--level", "", "tape.uef", "file"},
        {"--invert"},
        {"--invert", "--level", "50"},
        {"--invert", "--help"},
        {"--level", "50", "--version"},
        {"--list", "--invert"},
        {"--list", "--level", "0", "tape.uef"},
        // The level test sets its own levels.
        {"--level-test", "--level", "50", "file"},
        {"--level", "50", "--level-test", "file"},
        {"--list", "--level-test", "--level", "50"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        std::string named;
        for (const std::string& argument : arguments)
            named += " '" + argument + "'";
        SCOPED_TRACE(named);
        const Played run = play(dir, arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, usage);
        // Nothing was played: play had deleted sound.raw, and the run did not make a new one.
        EXPECT_TRUE(run.samples.empty());
    }
}

TEST(SignalOptions, TheCatalogueIsTheSameUnderEitherOption)
{
    const std::string dir = makeTempDirectory();
    writeBytes(dir + "/tape.uef", blockTape(testBlocks()));
    const Played plain = play(dir, {"--list", "tape.uef"});
    ASSERT_EQ(plain.exitCode, 0);
    // The last file's name must be there, or the comparisons below could pass on two empty
    // catalogues.
    ASSERT_NE(plain.output.find("SECOND"), std::string::npos) << plain.output;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--list", "--invert", "--level", "50", "tape.uef"},
          {"--invert", "--list", "tape.uef"}, {"--level", "9", "--list", "--invert", "tape.uef"}}) {
        const Played listed = play(dir, arguments);
        EXPECT_EQ(listed.exitCode, 0) << arguments[1];
        EXPECT_EQ(listed.output, plain.output) << arguments[1];
    }
}

TEST(SignalOptions, TheStatusLineNamesThem)
{
    // An upright signal at 100 % adds no words; the others come in a fixed order, two spaces
    // apart.
    const struct {
        bool turbo;
        OutputSignal signal;
        bool paused;
        const char* status;
    } cases[] = {
        {false, {false, 100}, false, ""},
        {false, {true, 100}, false, "inverted"},
        {false, {false, 50}, false, "level 50 %"},
        {true, {true, 9}, false, "turbo  inverted  level 9 %"},
        {false, {false, 1}, true, "level 1 %  paused"},
    };
    for (const auto& c : cases) {
        Progress progress;
        progress.turbo = c.turbo;
        progress.signal = c.signal;
        progress.paused = c.paused;
        EXPECT_EQ(progressStatus(progress, std::chrono::steady_clock::now()), c.status);
    }
}

// An FSK decoder tells bits by frequency, which neither turning the sound over nor lowering it
// changes, so the same bytes must come back.
TEST(SignalOptions, IndependentDecoderReadsEveryBlockTurnedOverAndAtHalfLevel)
{
    // A missing tool fails the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    if (std::system("command -v minimodem > /dev/null && command -v sox > /dev/null") != 0)
        GTEST_FAIL() << "minimodem and sox are needed (scripts/install-deps --test)";
    const std::string dir = makeTempDirectory();
    const std::vector<std::vector<uint8_t>> blocks = testBlocks();
    ASSERT_EQ(blocks.size(), 4u);
    writeBytes(dir + "/tape.uef", blockTape(blocks));
    writeBytes(dir + "/tape.csw", blockRecording(blocks));
    for (const char* tape : {"tape.uef", "tape.csw"}) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"--invert"}, {"--level", "50"}, {"--invert", "--level", "50"}}) {
            SCOPED_TRACE(std::string(tape) + " " + options.back());
            ASSERT_EQ(play(dir, with(options, {tape, "file"})).exitCode, 0);
            const std::string decoded = decodedAt1200(dir);
            // Built from iterators, the string keeps its zero bytes. A search, not a comparison,
            // allows for stray bytes decoded before, between or after the blocks.
            for (size_t i = 0; i < blocks.size(); ++i)
                EXPECT_NE(decoded.find(std::string(blocks[i].begin(), blocks[i].end())), std::string::npos)
                    << "block " << i;
        }
    }
}
