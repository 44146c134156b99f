#include <gtest/gtest.h>

#include <vector>

#include "console/audio/PlaybackWatch.h"

namespace {

// Two slots of 100 samples at 100 samples per second: a slot lasts one
// second and the voice goes round every two.
const int slotLength = 100;
const int slotCount = 2;
const int rate = 100;
const int look = -1;

struct Step {
    double seconds;
    int voicePosition;  // in the loop, -1 before the voice started
    int writeSlot;      // a slot written right after this look, or `look`
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    int fellBehind;
    int64_t nextBuffer;
};

PlaybackWatch run(const std::vector<Step>& steps)
{
    PlaybackWatch watch;
    startPlaybackWatch(watch, slotLength, slotCount, rate);
    for (const Step& step : steps) {
        observeVoice(watch, step.voicePosition, step.seconds);
        if (step.writeSlot != look)
            noteBufferWritten(watch, step.writeSlot);
    }
    return watch;
}

const std::vector<Case> cases = {
    {"each slot written while the voice plays the other",
     {{0, -1, 0}, {0, -1, 1}, {0.5, 50, look}, {1.2, 120, 0}, {2.3, 30, 1}, {3.1, 110, 0}, {4.2, 20, look}},
     0, 5},
    {"a long wait in the stream's own silence before the first buffer",
     {{0.3, 30, look}, {10.3, 30, look}, {10.8, 80, 1}, {11.2, 120, 0}, {12.1, 10, look}},
     0, 2},
    {"a buffer written into the slot being played",
     {{0, -1, 0}, {0.5, 50, look}, {1.2, 120, 1}, {1.9, 190, 0}, {2.5, 50, 1}, {3.2, 120, look}},
     1, 4},
    {"the first buffer written into the slot being played",
     {{0.3, 30, look}, {0.4, 40, 0}, {1.2, 120, look}, {2.1, 10, look}},
     1, 1},
    {"a stall of more than a lap, counted once",
     {{0, -1, 0}, {0, -1, 1}, {0.5, 50, look}, {1.2, 120, 0}, {4.3, 30, 1}, {5.2, 120, look}},
     1, 4},
    {"two separate times behind",
     {{0, -1, 0}, {0.5, 50, look}, {1.2, 120, 1}, {1.9, 190, 0}, {2.5, 50, 1}, {3.2, 120, 0}, {4.6, 60, 1},
      {5.7, 170, 0}, {6.8, 80, look}, {7.3, 130, 1}, {7.9, 190, 0}, {8.5, 50, look}},
     2, 9},
};

TEST(PlaybackWatch, CountsEachTimeTheVoiceReachesABufferNotReady)
{
    for (const Case& c : cases) {
        const PlaybackWatch watch = run(c.steps);
        EXPECT_EQ(watch.fellBehind, c.fellBehind) << c.name;
        EXPECT_EQ(watch.nextBuffer, c.nextBuffer) << c.name;
    }
}

TEST(PlaybackWatch, KnowsWhichSlotTheVoicePlays)
{
    PlaybackWatch watch;
    startPlaybackWatch(watch, slotLength, slotCount, rate);
    observeVoice(watch, -1, 0);
    EXPECT_FALSE(voiceInSlot(watch, 0));
    EXPECT_FALSE(voiceInSlot(watch, 1));
    observeVoice(watch, 150, 1.5);
    EXPECT_FALSE(voiceInSlot(watch, 0));
    EXPECT_TRUE(voiceInSlot(watch, 1));
    // Three and a half seconds later by the clock the voice is in its third lap.
    observeVoice(watch, 50, 5.0);
    EXPECT_EQ(watch.position, 450);
    EXPECT_TRUE(voiceInSlot(watch, 0));
}

}  // namespace
