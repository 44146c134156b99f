#ifndef TONECAST_TAPES_DEMOTAPE_H
#define TONECAST_TAPES_DEMOTAPE_H

#include <cstdint>

// The one file on the demonstration tape: a short text with the machine's
// line ends (CR), to be read with *TYPE or loaded as bytes.
extern const char demoFileName[];
extern const char demoFileText[];
constexpr uint32_t demoFileLoadAddress = 0x00001900;
constexpr uint32_t demoFileExecAddress = 0x00001900;

// Writes the demonstration tape as a version 0.09 UEF file.  False when it
// could not be written.
bool writeDemoTape(const char* path);

#endif
