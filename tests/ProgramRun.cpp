/*
 * Lets tests run a command through the shell, then inspect its exit code, its output and the files
 * it wrote.
 */
#include "ProgramRun.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

ProgramRun runShell(const std::string& script)
{
    ProgramRun run = {-1, ""};
    FILE* pipe = popen(script.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char block[4096];
    size_t got;
    // Reads to end of file before pclose waits, since a child blocked on a full pipe would never
    // exit.
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0)
        run.output.append(block, got);
    const int status = pclose(pipe);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.exitCode = 128 + WTERMSIG(status);
    return run;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string shellQuoted(const std::string& text)
{
    std::string quotedText = "'";
    for (const char c : text)
        quotedText += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quotedText + "'";
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test goes first, or the subtraction would wrap.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
