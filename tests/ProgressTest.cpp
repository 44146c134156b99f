/*
 * Checks the text of the progress display, then its effect on a real run of the program. The first
 * two tests call the formatting functions on tables of cases, the second with a hand-built
 * one-minute timeline. The last runs the program in two temporary directories, with and without a
 * terminal, and compares the files left there.
 */
#include <string>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TapeFixture.h"
#include "console/Progress.h"

namespace {

const int rate = 44100;

TapeTimeline oneMinuteTape()
{
    TapeTimeline timeline;
    timeline.lengthKnown = true;
    timeline.totalSamples = 60 * rate;
    // Each block's last field is where its lead-in starts, a second before the block itself. The
    // second name holds a bell and an escape character, which must vanish while the printable
    // "[2J" stays.
    timeline.blocks = {{10 * rate, "GAME", 0x00, {}, 9 * rate}, {20 * rate, std::string("GA\aME\x1b[2J"), 0x1A, {}, 19 * rate}};
    return timeline;
}

}  // namespace

TEST(Progress, FormatsPlayingTimeAsMinutesAndWholeSeconds)
{
    // Seconds round down: 59 * 44100 + 44099 is one sample short of a minute and still shows 0:59.
    // Minutes run past 99 without becoming hours.
    const struct {
        int64_t samples;
        const char* shown;
    } cases[] = {
        {0, "0:00"},
        {rate - 1, "0:00"},
        {rate, "0:01"},
        {59 * rate + rate - 1, "0:59"},
        {60 * rate, "1:00"},
        {(13 * 60 + 5) * int64_t{rate}, "13:05"},
        {(99 * 60 + 59) * int64_t{rate}, "99:59"},
        {(100 * 60) * int64_t{rate}, "100:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPlayTime(c.samples, rate), c.shown) << c.samples;
}

TEST(Progress, LineShowsBarPercentageTimesAndTheBlockBeingPlayed)
{
    const TapeTimeline tape = oneMinuteTape();
    TapeTimeline unknown = tape;
    unknown.lengthKnown = false;
    // Percentage and bar both round down: 19.5 of 60 seconds is 32.5%, shown as 32% and 6 of 20
    // cells. Positions past the end stay at 100%. Width 30 cuts the line to 29 characters.
    const struct {
        const TapeTimeline* timeline;
        int64_t played;
        size_t width;
        const char* line;
    } cases[] = {
        {&tape, 0, 80, "[--------------------]   0%  0:00 / 1:00"},
        {&tape, 15 * rate, 80, "[#####---------------]  25%  0:15 / 1:00  GAME block 00"},
        // In a block's lead-in carrier the block it leads into is playing.
        {&tape, 9 * rate - 1, 80, "[##------------------]  14%  0:08 / 1:00"},
        {&tape, 9 * rate, 80, "[###-----------------]  15%  0:09 / 1:00  GAME block 00"},
        {&tape, 19 * rate + rate / 2, 80, "[######--------------]  32%  0:19 / 1:00  GAME[2J block 1A"},
        // Only printable characters of a name reach the terminal; block
        // numbers are hexadecimal.
        {&tape, 30 * rate, 80, "[##########----------]  50%  0:30 / 1:00  GAME[2J block 1A"},
        {&tape, 60 * rate + 22050, 80, "[####################] 100%  1:00 / 1:00  GAME[2J block 1A"},
        {&tape, 15 * rate, 30, "[#####---------------]  25%  "},
        {&unknown, 15 * rate, 80, "0:15  GAME block 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressLine(*c.timeline, c.played, rate, c.width), c.line) << c.played << " width " << c.width;
}

// The line goes to standard error only when that is a terminal, and leaves
// standard output and the samples exactly as they are without it.
TEST(Progress, AppearsOnATerminalOnlyAndChangesNoOutput)
{
    if (runShell("command -v script >/dev/null 2>&1").exitCode != 0)
        GTEST_SKIP() << "script(1) is not installed";
    const std::string program = shellQuoted(TONECAST_PROGRAM);
    const std::string tape = shellQuoted(std::string(SOURCE_DIR) + "/tapes/demo.uef");
    const std::string onTerminal = makeTempDirectory();
    const std::string offTerminal = makeTempDirectory();

    // Standard output goes to a file, so in the terminal run only standard error still reaches the
    // terminal.
    const std::string inner = program + " " + tape + " file </dev/null >out";
    // The whole command is quoted again to reach script as one argument; -e hands back its exit
    // code.
    ASSERT_EQ(runShell("cd " + shellQuoted(onTerminal) + " && script -qefc " + shellQuoted(inner)
                       + " typescript >/dev/null 2>&1 </dev/null").exitCode,
              0);
    ASSERT_EQ(runShell("cd " + shellQuoted(offTerminal) + " && " + inner + " 2>err").exitCode, 0);

    const std::string samples = readText(offTerminal + "/sound.raw");
    // Without this, two missing files would both read as empty and compare equal.
    ASSERT_FALSE(samples.empty());
    EXPECT_TRUE(readText(onTerminal + "/sound.raw") == samples);
    EXPECT_EQ(readText(onTerminal + "/out"), readText(offTerminal + "/out"));
    EXPECT_EQ(readText(offTerminal + "/err"), "");

    const std::string terminal = readText(onTerminal + "/typescript");
    // One byte is one sample here, so the file size gives the playing time.
    const std::string total = formatPlayTime(static_cast<int64_t>(samples.size()), rate);
    const size_t line = terminal.find("\r[");
    ASSERT_NE(line, std::string::npos) << terminal;
    // From its first sample the demo tape is in its first block's lead-in.
    EXPECT_NE(terminal.find(" / " + total + "  README block 00\x1b[K", line), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\r\x1b[K", line), std::string::npos) << "the line is cleared at the end";
}
