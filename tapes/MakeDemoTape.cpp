// Writes the demonstration tape: one short text file in blocks that a real
// machine loads, with leader, carrier between the blocks and a gap at the end.
#include <cstdio>

#include "tapes/DemoTape.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-demo-tape OUTPUT.uef\n");
        return 1;
    }
    if (!writeDemoTape(argv[1])) {
        std::fprintf(stderr, "make-demo-tape: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
