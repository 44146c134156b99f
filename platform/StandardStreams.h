#ifndef TONECAST_PLATFORM_STANDARDSTREAMS_H
#define TONECAST_PLATFORM_STANDARDSTREAMS_H

// Opens /dev/null on each of standard input, output and error that was
// closed by whoever started the program.  Otherwise the next file opened
// (the tape, sound.raw) would take the free descriptor, and the keyboard
// would read the tape or the messages would land in sound.raw.
void reserveStandardStreams();

#endif
