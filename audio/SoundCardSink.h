#ifndef TONECAST_AUDIO_SOUNDCARDSINK_H
#define TONECAST_AUDIO_SOUNDCARDSINK_H

#include "audio/OutputSink.h"

// Plays the samples in real time through the sound card.
extern const OutputSink soundCardSink;

#endif
