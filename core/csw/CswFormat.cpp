/*
 * Lets the player handle CSW recordings through a table of functions, cswFormat. The tape that
 * make() creates holds both the file and the source that plays it, and is handed back to every
 * other function. Opening comes first; then either refusal() explains the failure, or attach()
 * joins source to file for playing. survey() works on the source alone.
 */
#include "core/csw/CswFormat.h"

#include <cstdio>
#include <cstring>

#include "core/csw/RecordingSurvey.h"

namespace {

OpenCswRecording& cswOf(FormatTape& tape)
{
    // Unchecked, so the tape must be one that make() created.
    return static_cast<OpenCswRecording&>(tape);
}

std::unique_ptr<FormatTape> make()
{
    return std::make_unique<OpenCswRecording>();
}

bool open(FormatTape& tape, std::unique_ptr<TapeStream> stream, const uint8_t* head, int headLength, UefVersion)
{
    // True means failure here, and the stream is given up either way.
    return cswOf(tape).file.openStream(std::move(stream), head, headLength);
}

std::string refusal(const FormatTape& tape, UefVersion)
{
    const CswFile& csw = static_cast<const OpenCswRecording&>(tape).file;
    char text[128];
    switch (csw.openFailure()) {
    case CswFile::OpenFailure::system:
        return std::strerror(csw.openErrno());
    case CswFile::OpenFailure::cutShort:
        return "CSW recording whose header is cut short";
    case CswFile::OpenFailure::unknownVersion:
        // Two digits for the minor version: 1 and 1 read as "1.01".
        std::snprintf(text, sizeof text, "CSW version %u.%02u is not one this program plays (1.00 to 2.xx)",
                      unsigned{csw.majorVersion()}, unsigned{csw.minorVersion()});
        return text;
    case CswFile::OpenFailure::unknownCompression:
        std::snprintf(text, sizeof text, "CSW compression %u is not one this program plays (%s)",
                      unsigned{csw.compression()}, csw.majorVersion() == 1 ? "1, RLE" : "1, RLE, or 2, Z-RLE");
        return text;
    case CswFile::OpenFailure::noSampleRate:
        return "CSW recording with a sample rate of 0";
    default:
        return unrecognisedTapeRefusal();
    }
}

// A recording plays as recorded, turbo or not.
TapeSource& attach(FormatTape& tape, const TurboPlan&)
{
    OpenCswRecording& csw = cswOf(tape);
    csw.source.attach(csw.file);
    return csw.source;
}

TapeTimeline survey(FormatTape& tape, int bufferLength, int64_t maxPieces)
{
    return surveyRecording(cswOf(tape).source, bufferLength, maxPieces);
}

}  // namespace

// The signature's length leaves out its closing null: 23 of the 24 bytes.
const TapeFormat cswFormat = {
    "CSW recording", CswFile::signature, sizeof CswFile::signature - 1, true, make, open, refusal, attach, survey,
    nullptr,
};
