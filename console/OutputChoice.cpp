/*
 * Looks the mode up in one table to pick the sink, its display name and the length flag. For a
 * file mode it also sets up the shared file sink, so it must run before that sink is opened.
 */
#include "console/OutputChoice.h"

#include <cstring>
#include <memory>

#include "console/audio/FileSink.h"
#include "console/audio/SoundCardSink.h"
#include "console/platform/StandardStreams.h"
#include "core/csw/CswWriter.h"
#include "core/uef/UefTranscriber.h"

namespace {

// The modes that write a file, each with the file it writes by default.
struct FileMode {
    const char* mode;
    const OutputSink* sink;
    const char* defaultOut;
    bool statesLength;
    // Null for file and wav, whose sinks are given no PlayedFile.
    std::unique_ptr<PlayedFile> (*makeFile)();
};

std::unique_ptr<PlayedFile> makeCsw()
{
    return std::make_unique<CswWriter>();
}

std::unique_ptr<PlayedFile> makeUef()
{
    return std::make_unique<UefTranscriber>("tonecast " TONECAST_VERSION);
}

const FileMode fileModes[] = {
    {"file", &rawFileSink, "sound.raw", false, nullptr},
    {"wav", &wavFileSink, "sound.wav", true, nullptr},
    {"csw", &playedFileSink, "sound.csw", false, makeCsw},
    {"uef", &playedFileSink, "sound.uef", false, makeUef},
};

}  // namespace

OutputChoice chooseOutput(int argc, char** argv)
{
    // Options must already be gone: `tonecast tape.uef wav -` gives argc 4, mode argv[2], OUT
    // argv[3].
    const char* mode = argc > 2 ? argv[2] : "";
    const FileMode* chosen = nullptr;
    for (const FileMode& fileMode : fileModes) {
        if (std::strcmp(mode, fileMode.mode) == 0)
            chosen = &fileMode;
    }
    // An unknown mode lands here too, and OUT is then ignored.
    if (chosen == nullptr)
        return {&soundCardSink, "sound card", false};
    if (chosen->makeFile != nullptr)
        fileSinkWritePlayed(chosen->makeFile());
    const char* out = argc > 3 ? argv[3] : chosen->defaultOut;
    if (std::strcmp(out, "-") == 0) {
        const char* name = "standard output";
        fileSinkWriteToDescriptor(divertStandardOutput(), name);
        return {chosen->sink, name, chosen->statesLength};
    }
    fileSinkWriteTo(out);
    // The name is not copied, so argv's strings must outlive the result.
    return {chosen->sink, out, chosen->statesLength};
}
