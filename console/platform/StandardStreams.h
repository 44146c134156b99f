#ifndef TONECAST_CONSOLE_PLATFORM_STANDARDSTREAMS_H
#define TONECAST_CONSOLE_PLATFORM_STANDARDSTREAMS_H

// Opens /dev/null on each of standard input, output and error that was
// closed by whoever started the program.  Otherwise the next file opened
// (the tape, sound.raw) would take the free descriptor, and the keyboard
// would read the tape or the messages would land in sound.raw.
void reserveStandardStreams();

// Moves what standard output leads to onto a descriptor of its own, for the
// samples alone, and returns it (-1 when none is free); standard output then
// leads where standard error does, so that every other line, the program's
// and any library's, goes there.
int divertStandardOutput();

#endif
