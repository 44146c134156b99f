#ifndef TONECAST_TESTS_PROGRAMRUN_H
#define TONECAST_TESTS_PROGRAMRUN_H

#include <string>

// Runs a shell command line; the command's exit code, or -1 when it did not
// exit normally.
int runShell(const std::string& commandLine);

// The text of a file, or an empty string.
std::string readText(const std::string& path);

// `text` quoted for the shell.
std::string shellQuoted(const std::string& text);

#endif
