#ifndef TONECAST_AUDIO_RAWFILESINK_H
#define TONECAST_AUDIO_RAWFILESINK_H

#include "audio/OutputSink.h"

// Writes the samples, headerless, to "sound.raw" in the current directory.
// When that is a named pipe with no reader, opening waits for one, says so on
// standard error, and asks its GiveUpCheck between tries.
extern const OutputSink rawFileSink;

// Opening the sink fails, leaving the file as it is, when "sound.raw" is the
// file at `path` (the tape being played) under any name or link.
void rawFileSinkSpare(const char* path);

#endif
