#ifndef TONECAST_CONSOLE_AUDIO_SOUNDCARDSINK_H
#define TONECAST_CONSOLE_AUDIO_SOUNDCARDSINK_H

#include "console/audio/OutputSink.h"

// Plays the samples in real time through the sound card, with the audio
// library's own choice of device.  Opening fails when the library finds no
// usable device.  Closing with playOut lets the queued sound finish; when the
// sound card had to play any buffer before it was ready, closing says so on
// standard error.
extern const OutputSink soundCardSink;

#endif
