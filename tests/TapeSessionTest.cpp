// The tape session that every front end plays through: which block is now
// playing, where each key lands at each moment, winding to files and blocks,
// and a tape that can be read only once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TapeFixture.h"
#include "core/Catalogue.h"
#include "core/TapeSession.h"

namespace {

const Chunk origin = {0x0000, {'t', 'e', 's', 't', 0}};

// GAME blocks 0 to 2, a gap, then LEVEL blocks 0 and 1: every block after a
// carrier of its own, and a gap before the first.
std::vector<uint8_t> twoFileTape()
{
    // The tests rely on this order: GAME has indices 0 to 2 and LEVEL 3 and 4, which makes file 1
    // start at block 3.
    return uefBytes(10, 0, {origin, countChunk(0x0112, 600),
                            countChunk(0x0110, 1500), blockChunk("GAME", 0, 0x10),
                            countChunk(0x0110, 600), blockChunk("GAME", 1, 0x11),
                            countChunk(0x0110, 600), blockChunk("GAME", 2, 0x12),
                            countChunk(0x0112, 1200),
                            countChunk(0x0110, 1500), blockChunk("LEVEL", 0, 0x20),
                            countChunk(0x0110, 600), blockChunk("LEVEL", 1, 0x21),
                            countChunk(0x0110, 300)});
}

void openTape(TapeSession& session, const TapeOptions& options = {})
{
    // openBytes returns true when it refuses a tape, and refusal() then says why.
    ASSERT_FALSE(session.openBytes(twoFileTape(), options)) << session.refusal();
    // The tests index blocks up to 4 without checking again.
    ASSERT_EQ(session.timeline().blocks.size(), 5u);
}

}  // namespace

TEST(TapeSession, TheBlockNowPlayingIsTheOneWhoseLeadInHasBeenReached)
{
    TapeSession session;
    openTape(session);
    const std::vector<BlockStart>& blocks = session.timeline().blocks;
    // The first case needs a position before this lead-in, and so does the wind to the start at
    // the end of the test.
    ASSERT_GT(blocks[0].leadInSample, 0) << "the tape starts with a gap";
    const struct {
        const char* what;
        int64_t position;
        int playing;
    } cases[] = {
        {"the gap before the first carrier", blocks[0].leadInSample - 1, -1},
        {"the first lead-in carrier", blocks[0].leadInSample, 0},
        {"the first header", blocks[0].sample, 0},
        {"the first block's data", blocks[0].sample + 4000, 0},
        // The status line once named block 0 here, by the headers reached.
        {"the carrier that leads into block 1", (blocks[1].leadInSample + blocks[1].sample) / 2, 1},
        {"the gap between the files", blocks[3].leadInSample - 1, 2},
        {"the next file's lead-in", blocks[3].leadInSample, 3},
        {"past the last block", session.timeline().totalSamples, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blockNowPlaying(blocks, c.position), c.playing) << c.what;

    // The session names the same block where a wind leaves it.
    for (int block = 0; block < 5; ++block) {
        // A wind stops exactly on the lead-in, which already counts as reached, so the block
        // itself is named and not the one before.
        ASSERT_EQ(session.windToBlock(block).outcome, TapeWind::wound);
        EXPECT_EQ(session.blockNowPlaying(), block);
    }
    ASSERT_EQ(session.windToStart().outcome, TapeWind::wound);
    // Sample 0 lies in the opening gap, so no block is playing yet, not even block 0.
    EXPECT_EQ(session.blockNowPlaying(), -1);
}

TEST(TapeSession, AKeyPressedAgainWithinTwoSecondsGoesFurther)
{
    TapeSession session;
    openTape(session);
    // Starting at the last block leaves room for three steps back in a row.
    ASSERT_EQ(session.windToBlock(4).outcome, TapeWind::wound);
    const struct {
        const char* what;
        DeckKey key;
        int64_t moment;
        int block;
    } steps[] = {
        {"Left at a lead-in: the block now playing", DeckKey::previousBlock, 10000, 4},
        {"Left again 1.5 s later: the block before", DeckKey::previousBlock, 11500, 3},
        {"and again 1.5 s after that", DeckKey::previousBlock, 13000, 2},
        {"Left 2.1 s later is a first press", DeckKey::previousBlock, 15100, 2},
        {"Up: the start of the file now playing", DeckKey::previousFile, 15200, 0},
        {"Up again at the first file stays there", DeckKey::previousFile, 15300, 0},
        {"Down: the next file", DeckKey::nextFile, 15400, 3},
        {"Right: the next block", DeckKey::nextBlock, 15500, 4},
        {"Up after Right is a first press", DeckKey::previousFile, 15600, 3},
    };
    // The steps share one session, so each starts from where the one before left the tape and the
    // clock. The two seconds run from the latest press, not the first: 13000 is 3 s after 10000
    // but 1.5 s after 11500, and still goes further. At 15100 the gap is 2.1 s, so block 2 is only
    // restarted. Up at 15200 follows closely, but on a different key, and so counts as a first
    // press.
    for (const auto& step : steps) {
        const TapeWind wind = session.press(step.key, step.moment);
        ASSERT_EQ(wind.outcome, TapeWind::wound) << step.what;
        EXPECT_EQ(wind.block, step.block) << step.what;
        const int64_t leadIn = session.timeline().blocks[static_cast<size_t>(step.block)].leadInSample;
        // The wind reports its landing place and the session must really stand there, so both are
        // compared with the lead-in.
        EXPECT_EQ(wind.sample, leadIn) << step.what;
        EXPECT_EQ(session.position(), leadIn) << step.what;
    }

    // A click in between makes the next key a first press.
    session.press(DeckKey::previousBlock, 20000);
    session.windToBlock(4);
    // Only 500 ms after the same key, this would go back past block 4 if it still counted as a
    // repeat.
    EXPECT_EQ(session.press(DeckKey::previousBlock, 20500).block, 4);

    // The tape now stands at the last block of the last file, so Right and Down have no target;
    // the other two keys wind nowhere from any place.
    const int64_t before = session.position();
    for (const DeckKey key : {DeckKey::nextBlock, DeckKey::nextFile, DeckKey::pause, DeckKey::other}) {
        const TapeWind wind = session.press(key, 30000);
        EXPECT_EQ(wind.outcome, TapeWind::nowhere);
        // A key that goes nowhere still reports the position, which has not moved.
        EXPECT_EQ(wind.sample, before);
    }
    // Where the output runs behind the fill, a key counts from what is heard.
    EXPECT_EQ(session.press(DeckKey::nextBlock, 30000, session.timeline().blocks[0].sample).block, 1);
    // The session is at block 1 by now, yet the position passed in decides.
    EXPECT_EQ(session.blockNowPlaying(session.timeline().blocks[2].sample), 2);

    const TapeWind home = session.press(DeckKey::start, 30000);
    EXPECT_EQ(home.outcome, TapeWind::wound);
    // The start of the tape is a place and not a block, hence -1 although the wind succeeded.
    EXPECT_EQ(home.block, -1);
    EXPECT_EQ(session.position(), 0);
}

TEST(TapeSession, WindsToAFileOrABlockThatIsThereOnly)
{
    TapeSession session;
    openTape(session);
    const std::vector<BlockStart>& blocks = session.timeline().blocks;
    EXPECT_EQ(session.windToFile(1).block, 3);
    EXPECT_EQ(session.position(), blocks[3].leadInSample);
    EXPECT_EQ(session.windToFile(0).block, 0);
    EXPECT_EQ(session.windToBlock(2).block, 2);
    // The list is evaluated in order, just after the wind to block 2. Each index is one past the
    // end or negative, and every result must give the lead-in of block 2, which shows that no
    // refused wind moved the tape.
    for (const TapeWind wind : {session.windToFile(2), session.windToFile(-1), session.windToBlock(5),
                                session.windToBlock(-1)}) {
        EXPECT_EQ(wind.outcome, TapeWind::nowhere);
        EXPECT_EQ(wind.sample, blocks[2].leadInSample);
    }
}

// The survey foretells what the fill makes: as many whole buffers as it
// says, under turbo as without.
TEST(TapeSession, PlaysAsLongAsItsSurveySays)
{
    for (const bool turbo : {false, true}) {
        // A new session for each pass, as the one before has been played to its end.
        TapeSession session;
        TapeOptions options;
        options.turbo = turbo;
        openTape(session, options);
        EXPECT_EQ(session.playsTurbo(), turbo);
        std::vector<uint8_t> buffer(samplesPerBuffer);
        int64_t filled = 0;
        // The limit of 100 buffers turns a tape that never ends into a failed comparison instead
        // of a test that hangs.
        while (!session.ended() && filled < 100 * samplesPerBuffer) {
            session.fill(buffer.data());
            // Each fill counts as a whole buffer, even the last, so the survey's total has to be
            // rounded up to whole buffers for the two to match.
            filled += samplesPerBuffer;
        }
        EXPECT_TRUE(session.timeline().lengthKnown);
        EXPECT_EQ(filled, session.timeline().totalSamples) << (turbo ? "turbo" : "plain");
        EXPECT_EQ(session.position(), filled);
    }
}

TEST(TapeSession, ATapeReadOnceHasNoSurveyAndOnlyGoesOn)
{
    const std::string path = makeTempDirectory() + "/tape.uef";
    writeBytes(path, twoFileTape());
    TapeSession again;
    // Both sessions open the same ordinary file; the second argument alone says whether it may be
    // read again.
    ASSERT_FALSE(again.openPath(path, true, {}));
    TapeSession once;
    ASSERT_FALSE(once.openPath(path, false, {}));

    EXPECT_FALSE(once.timeline().lengthKnown);
    // Without a survey there are no block starts, so no key has a block to aim for.
    EXPECT_TRUE(once.timeline().blocks.empty());
    for (const DeckKey key : {DeckKey::previousBlock, DeckKey::previousFile, DeckKey::start})
        EXPECT_EQ(once.press(key, 0).outcome, TapeWind::cannotGoBack);
    EXPECT_EQ(once.windToStart().outcome, TapeWind::cannotGoBack);
    // Going forward is not refused as going back is: with no list of blocks there is simply no
    // next one.
    EXPECT_EQ(once.press(DeckKey::nextBlock, 0).outcome, TapeWind::nowhere);

    // Listed, it is surveyed on the reader that would play it.
    TapeSession listed;
    // A session of its own, so that listing the tape does not disturb the checks on `once`.
    ASSERT_FALSE(listed.openPath(path, false, {}));
    EXPECT_EQ(listed.catalogue(), again.catalogue());
    // Two empty catalogues would also be equal, so look for a name that is on the tape.
    EXPECT_NE(again.catalogue().find("LEVEL"), std::string::npos);
}

TEST(TapeSession, SaysWhyATapeIsRefusedAndWhatItIs)
{
    TapeSession session;
    // The same session is used throughout: a refused tape leaves it closed but able to open
    // another.
    EXPECT_TRUE(session.openBytes({'n', 'o', 't', ' ', 'a', ' ', 't', 'a', 'p', 'e', '!'}, {}));
    EXPECT_EQ(session.refusal(), "not a UEF tape image or CSW recording");
    EXPECT_FALSE(session.isOpen());
    // Version 0.11, the minor number given first; the origin chunk alone is enough, as the version
    // is what gets it refused.
    EXPECT_TRUE(session.openBytes(uefBytes(11, 0, {origin}), {}));
    EXPECT_EQ(session.refusal(), "UEF version 0.11 is newer than this program plays (0.10 at most)");

    CswTape recording;
    // 2000 pulses of 9 samples make 18000 samples, about 0.41 s at the default rate of 44100.
    recording.pulses = std::vector<uint32_t>(2000, 9);
    TapeOptions turbo;
    turbo.turbo = true;
    ASSERT_FALSE(session.openBytes(cswBytes(recording), turbo)) << session.refusal();
    EXPECT_TRUE(session.isRecording());
    // Turbo was asked for in the options, so this shows that the session overrides them for a
    // recording.
    EXPECT_FALSE(session.playsTurbo()) << "a recording plays as recorded";
}
