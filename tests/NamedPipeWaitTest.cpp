// sound.raw is a named pipe that nobody reads yet: opening it waits for a
// reader, as pipes do, but ESC still ends the run, and a reader that comes
// later gets the whole tape.
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "CarrierTape.h"
#include "ProgramRun.h"
#include "PseudoTerminal.h"
#include "TapeFixture.h"

namespace {

const char* const program = TONECAST_PROGRAM;
const std::string announcement = "Writing a 44100Hz, 8bit, mono, unsigned RAW file named \"sound.raw\"\n";
const std::string prompt = "RECORD then any key - hold ESC to quit at any time\n";
const std::string waiting = "tonecast: sound.raw: waiting for a program to read the pipe (ESC quits)\n";

// In `directory`, beside the pipe sound.raw, a tape of 2000 bit periods of
// carrier: four buffers.
std::string preparePipeAndTape(const std::string& directory)
{
    EXPECT_EQ(mkfifo((directory + "/sound.raw").c_str(), 0600), 0);
    writePlainUef(directory + "/tape.uef", 9, 0, {countChunk(0x0110, 1999)});
    return "tape.uef";
}

// Starts the program in file mode in `directory` with its standard output and
// error in files there; its standard input is a pipe whose write end is
// returned in `keys`.
pid_t startWithKeyPipe(const std::string& directory, const std::string& tape, int& keys)
{
    int keyPipe[2];
    if (pipe(keyPipe) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int out = open((directory + "/.output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = open((directory + "/.errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || errors < 0 || dup2(keyPipe[0], 0) < 0 || dup2(out, 1) < 0 || dup2(errors, 2) < 0
            || chdir(directory.c_str()) != 0)
            _exit(127);
        close(keyPipe[1]);
        execl(program, program, tape.c_str(), "file", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(keyPipe[0]);
    keys = keyPipe[1];
    return child;
}

bool fileComesToHold(const std::string& path, const std::string& text)
{
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (readText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Everything the program writes into the pipe until it closes it.
std::vector<uint8_t> readPipe(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // Not blocking, so that a program that never opens its end cannot hold
    // the test: until a writer has come, poll waits.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader < 0)
        return bytes;
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd readable = {reader, POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0)
            continue;
        uint8_t block[65536];
        const ssize_t got = read(reader, block, sizeof block);
        if (got == 0)
            break;
        if (got > 0)
            bytes.insert(bytes.end(), block, block + got);
    }
    close(reader);
    return bytes;
}

TEST(NamedPipeWait, KeysAndAReaderThatComeDuringTheWait)
{
    const struct {
        const char* name;
        // Given once the program says it waits; then its input ends.
        std::string keys;
        bool readerComes;
        std::string output;
    } cases[] = {
        {"ESC ends the wait", "\x1b", false, announcement + "Aborted\n"},
        {"the end of the input does not; the reader gets the whole tape", "", true,
         announcement + prompt + "Done\n"},
        {"nor does another key", "x", true, announcement + prompt + "Done\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = makeTempDirectory();
        const std::string tape = preparePipeAndTape(directory);
        int keys = -1;
        const pid_t child = startWithKeyPipe(directory, tape, keys);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(fileComesToHold(directory + "/.errors", waiting));
        EXPECT_EQ(write(keys, c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
        close(keys);
        const std::vector<uint8_t> sound = c.readerComes ? readPipe(directory + "/sound.raw") : std::vector<uint8_t>();
        const int status = waitForEnd(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(readText(directory + "/.output"), c.output);
        EXPECT_EQ(readText(directory + "/.errors"), waiting);
        if (c.readerComes) {
            EXPECT_TRUE(sound == expectedCarrierTape(1999)) << sound.size() << " bytes";
        }
    }
}

TEST(NamedPipeWait, EscOnTheTerminalEndsTheWaitAndRestoresTheTerminal)
{
    const std::string directory = makeTempDirectory();
    const std::string tape = preparePipeAndTape(directory);
    Terminal terminal = startOnTerminal(directory, tape);
    ASSERT_GT(terminal.child, 0);
    ASSERT_TRUE(readUntil(terminal, "waiting for a program to read the pipe")) << terminal.output;
    EXPECT_TRUE(becomesKeyAtATime(terminal.slave));
    ASSERT_EQ(write(terminal.master, "\x1b", 1), 1);
    const int status = waitForEnd(terminal.child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(lineAtATime(terminal.slave));
    drain(terminal);
    EXPECT_NE(terminal.output.find("Aborted"), std::string::npos) << terminal.output;
    EXPECT_EQ(terminal.output.find("RECORD"), std::string::npos) << terminal.output;
    close(terminal.slave);
    close(terminal.master);
}

}  // namespace
