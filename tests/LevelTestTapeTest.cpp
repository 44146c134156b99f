// The level-test tape: its files and levels, and what `tonecast
// --level-test` plays: each file at its own level, which an outside FSK
// decoder reads back from the file's own stretch of the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TapeFixture.h"
#include "core/TapeBlocks.h"
#include "core/TapeDeck.h"
#include "core/TapeSession.h"
#include "tapes/LevelTestTape.h"

namespace {

// Checks the level-test tape twice: first as blocks on a session's timeline, then as sound the
// program writes. fileStretches turns the timeline into sample ranges, and play runs the program
// and returns its output with the bytes of sound.raw. The second test cuts the --level-test sound
// at those ranges, so it first establishes that the plain run, the tested run and the session's
// own sound line up sample for sample. Each cut is then measured against the plain peaks and
// decoded by sox and minimodem.
const std::string committedLevelTestTape = std::string(SOURCE_DIR) + "/tapes/level-test.uef";

// Where each file starts and ends on the tape played plainly, from the
// lead-in of its first block to the next file's.
struct FileStretch {
    std::string name;
    int64_t from;
    int64_t to;
};

// Each stretch first runs to the end of the tape and is cut short when the next file starts, so
// the last one keeps totalSamples as its end. With files starting at samples 0 and 5000 of 9000,
// the stretches are 0 to 5000 and 5000 to 9000, the end not included.
std::vector<FileStretch> fileStretches(TapeSession& session)
{
    const TapeTimeline& timeline = session.timeline();
    std::vector<FileStretch> stretches;
    for (size_t i = 0; i < timeline.blocks.size(); ++i) {
        if (!startsFile(timeline.blocks, i))
            continue;
        if (!stretches.empty())
            stretches.back().to = timeline.blocks[i].leadInSample;
        stretches.push_back({timeline.blocks[i].name, timeline.blocks[i].leadInSample, timeline.totalSamples});
    }
    return stretches;
}

struct Played {
    std::string output;
    std::vector<uint8_t> samples;
};

Played play(const std::string& directory, const std::string& arguments)
{
    // The old sound.raw goes first, so a run that writes nothing cannot pass off an earlier result
    // as its own; the decoding test also leaves a cut stretch under that name.
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && rm -f sound.raw && "
                                    + shellQuoted(TONECAST_PROGRAM) + " " + arguments + " < /dev/null 2> errors");
    EXPECT_EQ(run.exitCode, 0) << arguments;
    return {run.output, readBytes(directory + "/sound.raw")};
}

}  // namespace

TEST(LevelTestTape, OneFileOnceForEachLevelThreeDecibelsApart)
{
    TapeSession session;
    ASSERT_FALSE(session.openBytes(levelTestTape(), {})) << session.refusal();
    const TapeTimeline& timeline = session.timeline();
    // The last stretch ends at totalSamples, which needs a known length.
    ASSERT_TRUE(timeline.lengthKnown);
    EXPECT_TRUE(timeline.notes.empty());
    const std::vector<FileStretch> stretches = fileStretches(session);
    ASSERT_EQ(stretches.size(), static_cast<size_t>(levelTestFiles));
    for (int k = 0; k < levelTestFiles; ++k) {
        // For k = 3, 100 / 2^1.5 is 35.36 and the level 35. At k = 6 the difference is exactly
        // 0.5, hence "at most" and not "less than".
        SCOPED_TRACE(k);
        // Half the power each step: 100 / 2^(k/2), to the nearest percent
        // (12.5, halfway, down).
        EXPECT_LE(std::abs(levelTestLevels[k] - 100 / std::pow(2.0, k / 2.0)), 0.5);
        EXPECT_EQ(stretches[static_cast<size_t>(k)].name, "L" + std::to_string(levelTestLevels[k]));
    }
    std::vector<std::string> contents(stretches.size());
    size_t file = 0;
    for (size_t i = 0; i < timeline.blocks.size(); ++i) {
        const BlockStart& block = timeline.blocks[i];
        SCOPED_TRACE(block.name + " block " + std::to_string(block.number));
        // The first block does not advance the count, so `file` stays the index of the stretch the
        // block belongs to.
        if (i > 0 && startsFile(timeline.blocks, i))
            ++file;
        EXPECT_TRUE(block.dataIntact);
        EXPECT_EQ(block.name, stretches[file].name);
        EXPECT_EQ(block.header.loadAddress, levelTestLoadAddress);
        EXPECT_EQ(block.header.execAddress, levelTestExecAddress);
    }
    EXPECT_GE(timeline.blocks.size(), 2 * stretches.size()) << "a file of more than one block";
    EXPECT_EQ(std::string(levelTestFileText).find('\n'), std::string::npos) << "lines end with CR on the machine";
}

TEST(LevelTestTape, EachFileDecodesFromItsStretchAtItsLevel)
{
    if (std::system("command -v minimodem > /dev/null && command -v sox > /dev/null") != 0)
        GTEST_FAIL() << "minimodem and sox are needed (scripts/install-deps --test)";
    const std::string dir = makeTempDirectory();
    const Played plain = play(dir, shellQuoted(committedLevelTestTape) + " file");
    const Played tested = play(dir, "--level-test file");
    // The stretches are positions in the plain sound; they can index the tested sound only if the
    // levels change no lengths.
    ASSERT_EQ(tested.samples.size(), plain.samples.size());
    EXPECT_EQ(tested.output, "Writing a 44100Hz, 8bit, mono, unsigned RAW file named \"sound.raw\"\n"
                                 + levelTestInstructions()
                                 + "RECORD then any key - hold ESC to quit at any time\nDone\n");
    const auto [plainLow, plainHigh] = std::minmax_element(plain.samples.begin(), plain.samples.end());

    // The tape the console holds plays at full level as the committed one.
    TapeSession session;
    ASSERT_FALSE(session.openBytes(levelTestTape(), {}));
    // fill gets a bare pointer, so the plain sound must be a whole number of buffers long for the
    // last call to stay inside `held`.
    std::vector<uint8_t> held(plain.samples.size());
    for (size_t at = 0; at < held.size(); at += samplesPerBuffer)
        session.fill(held.data() + at);
    EXPECT_TRUE(held == plain.samples);
    const std::vector<FileStretch> stretches = fileStretches(session);
    ASSERT_EQ(stretches.size(), static_cast<size_t>(levelTestFiles));
    std::string names;
    for (size_t k = 0; k < stretches.size(); ++k) {
        const FileStretch& stretch = stretches[k];
        SCOPED_TRACE(stretch.name);
        const std::vector<uint8_t> samples(tested.samples.begin() + stretch.from, tested.samples.begin() + stretch.to);

        // The peaks fall with the level, within a level of the plain ones
        // scaled toward the centre.
        const double scale = levelTestLevels[k] / 100.0;
        // Unsigned samples centre on 127.5, halfway from 0 to 255. A plain peak of 255 at level 50
        // should come to 191.25, so 191 and 192 pass and 190 does not.
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        EXPECT_LT(std::abs(*high - (127.5 + (*plainHigh - 127.5) * scale)), 1.0) << int(*high);
        EXPECT_LT(std::abs(*low - (127.5 + (*plainLow - 127.5) * scale)), 1.0) << int(*low);

        writeBytes(dir + "/sound.raw", samples);
        // Raw samples carry no header, so sox is told their format. minimodem then reads 1200 baud
        // with 2400 Hz as one and 1200 Hz as zero.
        const std::string decode = "cd " + shellQuoted(dir)
            + " && sox -t raw -r 44100 -e unsigned -b 8 -c 1 sound.raw stretch.wav"
              " && minimodem --rx --quiet -M 2400 -S 1200 -f stretch.wav 1200 > decoded";
        ASSERT_EQ(std::system(decode.c_str()), 0);
        const std::string decoded = readText(dir + "/decoded");
        std::vector<std::vector<uint8_t>> blocks;
        ASSERT_TRUE(encodeFile(stretch.name, levelTestLoadAddress, levelTestExecAddress,
                               reinterpret_cast<const uint8_t*>(levelTestFileText), std::strlen(levelTestFileText),
                               blocks));
        size_t at = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            // Searching on from the previous match makes the blocks appear in tape order, while
            // stray bytes decoded between them do no harm. Building the string from iterators
            // keeps zero bytes in the comparison.
            at = decoded.find(std::string(blocks[i].begin(), blocks[i].end()), at);
            ASSERT_NE(at, std::string::npos) << "block " << i;
        }
        names += stretch.name + " ";
    }
    EXPECT_EQ(names, "L100 L71 L50 L35 L25 L18 L12 L9 ");

    // Turned over, the whole test is the same sound upside down.
    const Played inverted = play(dir, "--invert --level-test file");
    ASSERT_EQ(inverted.samples.size(), tested.samples.size());
    // Inversion mirrors about 127.5: 0 becomes 255 and 127 becomes 128.
    for (size_t i = 0; i < tested.samples.size(); ++i)
        ASSERT_EQ(inverted.samples[i], 255 - tested.samples[i]) << "sample " << i;
}
