#ifndef TONECAST_TESTS_PROGRAMRUN_H
#define TONECAST_TESTS_PROGRAMRUN_H

#include <string>

struct ProgramRun {
    int exitCode;  // 128 + the signal when a signal ended the shell
    std::string output;
};

// Runs a POSIX shell script and captures its standard output.
ProgramRun runShell(const std::string& script);

// The path quoted for the shell.
std::string quoted(const std::string& path);

#endif
