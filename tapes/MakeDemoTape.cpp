// Writes the demonstration tape: one short text file in blocks that a real
// machine loads, with leader, carrier between the blocks and a gap at the end;
// or, with --level-test, the level-test tape: one small file once for each
// level, named by it.
#include <cstdio>
#include <cstring>

#include "tapes/DemoTape.h"
#include "tapes/LevelTestTape.h"

int main(int argc, char** argv)
{
    const bool levelTest = argc == 3 && std::strcmp(argv[1], "--level-test") == 0;
    if (argc != 2 && !levelTest) {
        std::fprintf(stderr, "usage: make-demo-tape [--level-test] OUTPUT.uef\n");
        return 1;
    }
    const char* path = argv[argc - 1];
    if (!(levelTest ? writeLevelTestTape(path) : writeDemoTape(path))) {
        std::fprintf(stderr, "make-demo-tape: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
