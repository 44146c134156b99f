#ifndef TONECAST_AUDIO_RAWFILESINK_H
#define TONECAST_AUDIO_RAWFILESINK_H

#include "audio/OutputSink.h"

// Writes the samples, headerless, to "sound.raw" in the current directory.
extern const OutputSink rawFileSink;

#endif
