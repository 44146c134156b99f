/*
 * Feeds bytes through a pipe to the keyboard reader and checks the key codes that come out. Plain
 * bytes come back as themselves, while escape sequences become a 0 followed by a second code. The
 * end of the input has a code of its own, endOfInput.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "console/platform/Keyboard.h"

namespace {

// The codes read from an input holding `bytes`, up to and including the
// first endOfInput.
std::vector<int> keysFrom(const std::string& bytes)
{
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The reader can see the end of a pipe only once its write end is closed.
    close(ends[1]);
    keyboardStart(ends[0]);
    std::vector<int> codes;
    // The limit stops a reader that fails to report the end; the longest case below yields 13
    // codes.
    while (codes.size() < 20) {
        codes.push_back(readKey());
        if (codes.back() == endOfInput)
            break;
    }
    close(ends[0]);
    return codes;
}

TEST(Keyboard, BytesOfAnInputThatIsNoTerminalAreTheKeys)
{
    struct KeyCase {
        const char* name;
        std::string bytes;
        std::vector<int> codes;
    };
    const int end = endOfInput;
    // A modifier is dropped, so ESC [1;5C reads as the plain cursor key 0, 77. A hex escape takes
    // in every hex digit after it, so a case with a letter from a to f right after \x1b needs its
    // literal split.
    const KeyCase cases[] = {
        {"plain keys", "a \n", {'a', ' ', '\n', end}},
        {"nothing at all", "", {end}},
        {"a lone ESC", "\x1b", {27, end}},
        {"ESC after a key", "q\x1b", {'q', 27, end}},
        {"two ESCs", "\x1b\x1b", {27, 27, end}},
        {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75, end}},
        {"application cursor key", "\x1bOA", {0, 72, end}},
        {"F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62, end}},
        {"F5, F10 and F12", "\x1b[15~\x1b[21~\x1b[24~", {0, 63, 0, 68, 0, 134, end}},
        {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[F", {0, 82, 0, 83, 0, 73, 0, 81, 0, 71, 0, 79, end}},
        {"modified key", "\x1b[1;5C", {0, 77, end}},
        {"Linux console F1", "\x1b[[A", {0, 59, end}},
        {"Alt+x", "\x1bx", {0, 'x', end}},
        {"sequence cut off by the end", "\x1b[1", {0, '[', end}},
        {"keys after a sequence", "\x1b[Aq\x1b", {0, 72, 'q', 27, end}},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(keysFrom(c.bytes), c.codes) << c.name;
}

TEST(Keyboard, NoKeyIsWaitingAfterTheEndOfInput)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    keyboardStart(ends[0]);
    EXPECT_FALSE(keyWaiting(0));
    ASSERT_EQ(write(ends[1], "k", 1), 1);
    EXPECT_TRUE(keyWaiting(0));
    EXPECT_EQ(readKey(), 'k');
    close(ends[1]);
    EXPECT_TRUE(keyWaiting(0)) << "the end itself is there to be read";
    EXPECT_EQ(readKey(), endOfInput);
    // The end counts as waiting until it has been read once, yet readKey goes on returning it.
    EXPECT_FALSE(keyWaiting(0));
    EXPECT_EQ(readKey(), endOfInput);
    close(ends[0]);
}

}  // namespace
