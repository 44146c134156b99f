#ifndef TONECAST_TESTS_PSEUDOTERMINAL_H
#define TONECAST_TESTS_PSEUDOTERMINAL_H

#include <chrono>
#include <string>
#include <sys/types.h>

// How long these tests wait for the program to do what they expect.
constexpr std::chrono::seconds patience{20};

// The program on a terminal of its own: a pseudo-terminal that is its
// controlling terminal, standard input, output and error.
struct Terminal {
    pid_t child = -1;
    int master = -1;
    int slave = -1;
    std::string output;
};

// Starts the program in `directory` in file mode on a fresh terminal.
Terminal startOnTerminal(const std::string& directory, const std::string& tape);

// Reads what the program writes until `text` has appeared; false when it
// did not within the patience of these tests.
bool readUntil(Terminal& terminal, const std::string& text);

// Takes what the program wrote and nobody has read yet.
void drain(Terminal& terminal);

// The wait status of the ended program, or -1 when it did not end in time
// (it is then killed).
int waitForEnd(pid_t child);

// The signal that ended the program, 0 for a normal exit, -1 when it did not
// end in time.
int endingSignal(pid_t child);

// Polls, within the patience of these tests, until the terminal takes keys
// one at a time without echo, as the program sets it.
bool becomesKeyAtATime(int slave);

bool lineAtATime(int slave);

#endif
