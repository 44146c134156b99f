// The program on a terminal of its own (a pseudo-terminal) that hangs up:
// it must end, leave the terminal as it found it, and never say "Done".
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TapeFixture.h"

namespace {

const char* const program = TONECAST_PROGRAM;
const char prompt[] = "RECORD then any key";
const auto patience = std::chrono::seconds(20);

struct Terminal {
    pid_t child = -1;
    int master = -1;
    int slave = -1;
    std::string output;
};

// Starts the program in `directory` with the pseudo-terminal as its
// controlling terminal, standard input and output.
Terminal startOnTerminal(const std::string& directory, const std::string& tape)
{
    Terminal terminal;
    terminal.child = forkpty(&terminal.master, nullptr, nullptr, nullptr);
    if (terminal.child == 0) {
        if (chdir(directory.c_str()) == 0)
            execl(program, program, tape.c_str(), "file", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (terminal.child > 0)
        terminal.slave = open(ptsname(terminal.master), O_RDWR | O_NOCTTY);
    return terminal;
}

// Reads what the program writes until `text` has appeared.
bool readUntil(Terminal& terminal, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (terminal.output.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd readable = {terminal.master, POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char block[256];
        const ssize_t got = read(terminal.master, block, sizeof block);
        if (got <= 0)
            return false;
        terminal.output.append(block, static_cast<size_t>(got));
    }
    return true;
}

// Takes what the program wrote and nobody has read yet.
void drain(Terminal& terminal)
{
    pollfd readable = {terminal.master, POLLIN, 0};
    char block[256];
    ssize_t got;
    while (poll(&readable, 1, 0) > 0 && (got = read(terminal.master, block, sizeof block)) > 0)
        terminal.output.append(block, static_cast<size_t>(got));
}

// The signal that ended the program, 0 for a normal exit, -1 when it did not
// end in time (it is then killed).
int endingSignal(pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool keyAtATime(int slave)
{
    termios settings;
    return tcgetattr(slave, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO)) == 0;
}

bool lineAtATime(int slave)
{
    termios settings;
    return tcgetattr(slave, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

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
    EXPECT_TRUE(keyAtATime(terminal.slave));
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
    EXPECT_TRUE(keyAtATime(terminal.slave));
    kill(terminal.child, SIGHUP);
    EXPECT_EQ(endingSignal(terminal.child), SIGHUP);
    EXPECT_TRUE(lineAtATime(terminal.slave));
    drain(terminal);
    EXPECT_EQ(terminal.output.find("Done"), std::string::npos) << terminal.output;
    close(pipeEnd);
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
