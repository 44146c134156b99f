#ifndef TONECAST_CONSOLE_PLATFORM_REGULARFILE_H
#define TONECAST_CONSOLE_PLATFORM_REGULARFILE_H

// Whether a tape can be read again, and its place changed: not a pipe or a
// device, whose bytes belong to the player.
bool isRegularFile(const char* fileName);

#endif
