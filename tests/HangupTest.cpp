// The program on a terminal of its own (a pseudo-terminal) that hangs up:
// it must end, leave the terminal as it found it, and never say "Done".
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PseudoTerminal.h"
#include "TapeFixture.h"

namespace {

const char prompt[] = "RECORD then any key";

std::string writeTape()
{
    const std::string path = makeTempDirectory() + "/long.uef";
    writePlainUef(path, 9, 0, {countChunk(0x0110, 65535)});
    return path;
}

TEST(Hangup, WhileWaitingForTheStartingKeyTheTerminalIsRestored)
{
    const std::string directory = makeTempDirectory();
    Terminal terminal = startOnTerminal(directory, writeTape());
    ASSERT_GT(terminal.child, 0);
    ASSERT_TRUE(readUntil(terminal, prompt)) << terminal.output;
    EXPECT_TRUE(becomesKeyAtATime(terminal.slave));
    kill(terminal.child, SIGHUP);
    EXPECT_EQ(endingSignal(terminal.child), SIGHUP);
    EXPECT_TRUE(lineAtATime(terminal.slave));
    struct stat sound;
    ASSERT_EQ(stat((directory + "/sound.raw").c_str(), &sound), 0);
    EXPECT_EQ(sound.st_size, 0);
    close(terminal.slave);
    close(terminal.master);
}

// sound.raw is a pipe that nobody empties, so playback stalls in a write,
// as it would on a slow device, when the hangup comes.
TEST(Hangup, DuringPlaybackTheTerminalIsRestoredAndNoSuccessReported)
{
    const std::string directory = makeTempDirectory();
    const std::string pipePath = directory + "/sound.raw";
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    const int pipeEnd = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipeEnd, 0);
    Terminal terminal = startOnTerminal(directory, writeTape());
    ASSERT_GT(terminal.child, 0);
    ASSERT_TRUE(readUntil(terminal, prompt)) << terminal.output;
    ASSERT_EQ(write(terminal.master, " ", 1), 1);
    int queued = 0;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (ioctl(pipeEnd, FIONREAD, &queued) == 0 && queued < 22050 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(queued, 22050);
    EXPECT_TRUE(becomesKeyAtATime(terminal.slave));
    kill(terminal.child, SIGHUP);
    EXPECT_EQ(endingSignal(terminal.child), SIGHUP);
    EXPECT_TRUE(lineAtATime(terminal.slave));
    drain(terminal);
    EXPECT_EQ(terminal.output.find("Done"), std::string::npos) << terminal.output;
    close(pipeEnd);
    close(terminal.slave);
    close(terminal.master);
}

// sound.raw is a named pipe that nobody has opened yet: the program waits
// for a reader, with the keyboard already taking keys, when the hangup comes.
TEST(Hangup, WhileWaitingForAReaderOfThePipeTheTerminalIsRestored)
{
    const std::string directory = makeTempDirectory();
    ASSERT_EQ(mkfifo((directory + "/sound.raw").c_str(), 0600), 0);
    Terminal terminal = startOnTerminal(directory, writeTape());
    ASSERT_GT(terminal.child, 0);
    ASSERT_TRUE(readUntil(terminal, "waiting for a program to read the pipe")) << terminal.output;
    EXPECT_TRUE(becomesKeyAtATime(terminal.slave));
    kill(terminal.child, SIGHUP);
    EXPECT_EQ(endingSignal(terminal.child), SIGHUP);
    EXPECT_TRUE(lineAtATime(terminal.slave));
    drain(terminal);
    EXPECT_EQ(terminal.output.find(prompt), std::string::npos) << terminal.output;
    close(terminal.slave);
    close(terminal.master);
}

// The terminal itself goes away: the kernel hangs up and the program ends
// instead of waiting for a key that can never come.
TEST(Hangup, TerminalGoneEndsTheProgram)
{
    const std::string directory = makeTempDirectory();
    Terminal terminal = startOnTerminal(directory, writeTape());
    ASSERT_GT(terminal.child, 0);
    ASSERT_TRUE(readUntil(terminal, prompt)) << terminal.output;
    close(terminal.slave);
    close(terminal.master);
    EXPECT_EQ(endingSignal(terminal.child), SIGHUP);
}

}  // namespace
