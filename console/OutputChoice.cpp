/*
 * Picks the sink from the command line and, for file output, points the file sink at its target
 * before returning, so the sink can be opened straight away.
 */
#include "console/OutputChoice.h"

#include <cstring>

#include "console/audio/FileSink.h"
#include "console/audio/SoundCardSink.h"
#include "console/platform/StandardStreams.h"

OutputChoice chooseOutput(int argc, char** argv)
{
    const char* mode = argc > 2 ? argv[2] : "";
    const bool raw = std::strcmp(mode, "file") == 0;
    if (!raw && std::strcmp(mode, "wav") != 0)
        return {&soundCardSink, "sound card", false};
    const OutputSink* sink = raw ? &rawFileSink : &wavFileSink;
    // A bare "wav" gives sound.wav; the sound card ignores OUT.
    const char* out = argc > 3 ? argv[3] : raw ? "sound.raw" : "sound.wav";
    if (std::strcmp(out, "-") == 0) {
        const char* name = "standard output";
        fileSinkWriteToDescriptor(divertStandardOutput(), name);
        return {sink, name, !raw};
    }
    fileSinkWriteTo(out);
    return {sink, out, !raw};
}
