#ifndef TONECAST_CONSOLE_PLAYER_H
#define TONECAST_CONSOLE_PLAYER_H

// The whole program: `tonecast <UEF filename> [mode]`, or `tonecast --help`
// (also -h) or `tonecast --version`.  Returns the exit code: 0 played to the
// end, stopped with ESC, or help or version shown; 1 usage; 2 the UEF file
// cannot be opened; 3 the output cannot be opened; 4 the output could not be
// written.
int runTonecast(int argc, char** argv);

#endif
