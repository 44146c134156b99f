/*
 * Runs the program under test as a child on a pseudo-terminal and watches it from the master side.
 * startOnTerminal() fills in the Terminal; readUntil() and drain() add to its one output string,
 * so text read by either stays searchable. The child's pid goes to waitForEnd() or endingSignal(),
 * which reap it, so only the first such call for a child tells how it ended.
 */
#include "PseudoTerminal.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const program = TONECAST_PROGRAM;

std::chrono::steady_clock::time_point deadline()
{
    return std::chrono::steady_clock::now() + patience;
}

}  // namespace

Terminal startOnTerminal(const std::string& directory, const std::string& tape)
{
    Terminal terminal;
    terminal.child = forkpty(&terminal.master, nullptr, nullptr, nullptr);
    if (terminal.child == 0) {
        if (chdir(directory.c_str()) == 0)
            execl(program, program, tape.c_str(), "file", static_cast<char*>(nullptr));
        // Reached only when chdir() or execl() failed. _exit() skips the exit handlers and the
        // stdio buffers that the child copied from the test process.
        _exit(127);
    }
    // O_NOCTTY keeps this terminal from becoming the test process's own controlling terminal.
    if (terminal.child > 0)
        terminal.slave = open(ptsname(terminal.master), O_RDWR | O_NOCTTY);
    return terminal;
}

bool readUntil(Terminal& terminal, const std::string& text)
{
    const auto giveUp = deadline();
    // The whole output is searched each time, so text split over two reads is found, and text that
    // came earlier returns at once.
    while (terminal.output.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        pollfd readable = {terminal.master, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is looked at even when the program writes
        // nothing.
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

void drain(Terminal& terminal)
{
    pollfd readable = {terminal.master, POLLIN, 0};
    char block[256];
    ssize_t got;
    while (poll(&readable, 1, 0) > 0 && (got = read(terminal.master, block, sizeof block)) > 0)
        terminal.output.append(block, static_cast<size_t>(got));
}

int waitForEnd(pid_t child)
{
    const auto giveUp = deadline();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(child, SIGKILL);
            // Blocks only briefly after SIGKILL and collects the child, so no zombie stays behind.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

int endingSignal(pid_t child)
{
    const int status = waitForEnd(child);
    if (status == -1)
        return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool becomesKeyAtATime(int slave)
{
    const auto giveUp = deadline();
    termios settings;
    while (tcgetattr(slave, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO)) != 0) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return (settings.c_lflag & (ICANON | ECHO)) == 0;
}

// Looks once, without waiting, and wants line editing and echo both on. With just one of them on,
// neither this nor becomesKeyAtATime() holds.
bool lineAtATime(int slave)
{
    termios settings;
    return tcgetattr(slave, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}
