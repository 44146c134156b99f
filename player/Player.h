#ifndef TONECAST_PLAYER_PLAYER_H
#define TONECAST_PLAYER_PLAYER_H

// The whole program: `tonecast <UEF filename> [mode]`.  Returns the exit code:
// 0 played to the end or stopped with ESC, 1 usage, 2 the UEF file cannot be
// opened, 3 the output cannot be opened, 4 the output could not be written.
int runTonecast(int argc, char** argv);

#endif
