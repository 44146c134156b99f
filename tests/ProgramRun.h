#ifndef TONECAST_TESTS_PROGRAMRUN_H
#define TONECAST_TESTS_PROGRAMRUN_H

#include <string>

struct ProgramRun {
    int exitCode;  // 128 + the signal when a signal ended the shell, -1 when it could not run
    std::string output;
};

// Runs a POSIX shell script and captures its standard output.
ProgramRun runShell(const std::string& script);

// The text of a file, or an empty string.
std::string readText(const std::string& path);

// `text` quoted for the shell.
std::string shellQuoted(const std::string& text);

// Whether `text` ends with `tail`: what a program printed last.
bool endsWith(const std::string& text, const std::string& tail);

#endif
