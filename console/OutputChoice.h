#ifndef TONECAST_CONSOLE_OUTPUTCHOICE_H
#define TONECAST_CONSOLE_OUTPUTCHOICE_H

#include "console/audio/OutputSink.h"

// Where `tonecast <UEF filename> [mode [OUT]]` sends the samples.
struct OutputChoice {
    const OutputSink* sink;
    // The output as the messages name it.
    const char* name;
    // Whether the output states the tape's length before the samples.
    bool statesLength;
};

// Mode `file` writes the samples alone, `wav` a WAV file, `csw` a CSW
// recording of their edges, into OUT (by default sound.raw, sound.wav or
// sound.csw); any other mode, or none, plays through the sound card.  OUT
// "-" is standard output: from here on everything else that is written to
// standard output goes to standard error.  Sets up the file sink for the
// file chosen.
OutputChoice chooseOutput(int argc, char** argv);

#endif
