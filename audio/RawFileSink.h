#ifndef TONECAST_AUDIO_RAWFILESINK_H
#define TONECAST_AUDIO_RAWFILESINK_H

#include "audio/OutputSink.h"

// Writes the samples, headerless, to "sound.raw" in the current directory.
extern const OutputSink rawFileSink;

// Opening the sink fails, leaving the file as it is, when "sound.raw" is the
// file at `path` (the tape being played) under any name or link.
void rawFileSinkSpare(const char* path);

#endif
