/*
 * Hands the command line to runTonecast and exits with its result.
 */
#include "console/Player.h"

int main(int argc, char** argv)
{
    return runTonecast(argc, argv);
}
