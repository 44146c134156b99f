/*
 * Opens a tape from a path or from bytes, chooses its reader by the first bytes and connects the
 * matching source. Both ways of opening reset the image and then share openTapeStream, which sets
 * isRecording; the refusal text, the source, the turbo plan and the survey all follow that flag.
 * Any turbo plan must be in the image before a source is attached, because attaching takes the
 * speed from it.
 */
#include "core/TapeImage.h"

#include <cstdio>
#include <cstring>

#include "core/GzipFileStream.h"
#include "core/InflatingStream.h"
#include "core/csw/RecordingSurvey.h"
#include "core/uef/UefSurvey.h"

namespace {

std::string systemReason(int error)
{
    return std::strerror(error);
}

std::string uefRefusal(const UefFile& uef, uint8_t maxMinor, uint8_t maxMajor)
{
    // The major version is in the high byte and the minor in the low one: 0x000A is shown as 0.10.
    const unsigned version = uef.version();
    char text[128];
    switch (uef.openFailure()) {
    case UefFile::OpenFailure::system:
        return systemReason(uef.openErrno());
    case UefFile::OpenFailure::newerVersion:
        std::snprintf(text, sizeof text, "UEF version %u.%02u is newer than this program plays (%u.%02u at most)",
                      version >> 8, version & 0xFF, unsigned{maxMajor}, unsigned{maxMinor});
        return text;
    default:
        return "not a UEF tape image or CSW recording";
    }
}

std::string cswRefusal(const CswFile& csw)
{
    char text[128];
    switch (csw.openFailure()) {
    case CswFile::OpenFailure::system:
        return systemReason(csw.openErrno());
    case CswFile::OpenFailure::cutShort:
        return "CSW recording whose header is cut short";
    case CswFile::OpenFailure::unknownVersion:
        std::snprintf(text, sizeof text, "CSW version %u.%02u is not one this program plays (1.00 to 2.xx)",
                      unsigned{csw.majorVersion()}, unsigned{csw.minorVersion()});
        return text;
    case CswFile::OpenFailure::unknownCompression:
        // The accepted methods listed depend on the major version, as version 1 is offered RLE
        // alone.
        std::snprintf(text, sizeof text, "CSW compression %u is not one this program plays (%s)",
                      unsigned{csw.compression()}, csw.majorVersion() == 1 ? "1, RLE" : "1, RLE, or 2, Z-RLE");
        return text;
    case CswFile::OpenFailure::noSampleRate:
        return "CSW recording with a sample rate of 0";
    default:
        return "not a UEF tape image or CSW recording";
    }
}

// Clearing the flag and the errno as well as closing both readers keeps an earlier tape from
// deciding how the next one is reported or played.
void closeTapeImage(TapeImage& image)
{
    image.isRecording = false;
    image.systemErrno = 0;
    image.csw.close();
    image.uef.close();
}

// Hands an open stream to the reader its first bytes call for.
bool openTapeStream(TapeImage& image, std::unique_ptr<TapeStream> stream, uint8_t maxMinor, uint8_t maxMajor)
{
    // Both signatures are at least ten bytes long, and a UEF file's reader
    // takes exactly ten before its version: no more is read than it would.
    static_assert(UefFile::magicLength == CswFile::headLength, "one head read serves both readers");
    uint8_t head[UefFile::magicLength];
    // On a system refusal the errno stays in the image, where tapeRefusal looks before asking
    // either reader.
    const int got = readStreamHead(*stream, head, sizeof head, image.systemErrno);
    if (got < 0)
        return true;
    // The length is tested first because bytes past `got` were never filled in. A shorter head
    // goes to the UEF reader, whose result then stands for the file.
    if (got == static_cast<int>(sizeof head) && std::memcmp(head, CswFile::signature, sizeof head) == 0) {
        image.isRecording = true;
        // The stream already stands past the head, so the reader is given those bytes along with
        // it.
        return image.csw.openStream(std::move(stream), head, got);
    }
    return image.uef.openStream(std::move(stream), reinterpret_cast<const char*>(head), got, maxMinor, maxMajor);
}

}  // namespace

bool startsTape(const std::vector<uint8_t>& bytes)
{
    // The size test keeps memcmp inside the vector when there are fewer bytes than the signature
    // has.
    const auto startsWith = [&](const char* signature, size_t length) {
        return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
    };
    return startsWith(UefFile::magic, UefFile::magicLength) || startsWith(CswFile::signature, tapeSignatureLength);
}

bool openTapeImage(TapeImage& image, const char* path, uint8_t maxMinor, uint8_t maxMajor)
{
    closeTapeImage(image);
    std::unique_ptr<TapeStream> stream = GzipFileStream::openForReading(path, image.systemErrno);
    if (stream == nullptr)
        return true;
    return openTapeStream(image, std::move(stream), maxMinor, maxMajor);
}

bool openTapeBytes(TapeImage& image, std::vector<uint8_t> bytes, uint8_t maxMinor, uint8_t maxMajor)
{
    closeTapeImage(image);
    return openTapeStream(image, streamOfFileBytes(std::move(bytes)), maxMinor, maxMajor);
}

std::string tapeRefusal(const TapeImage& image, uint8_t maxMinor, uint8_t maxMajor)
{
    // Comes first, since no reader was given the stream in this case and so neither has a reason
    // of its own.
    if (image.systemErrno != 0)
        return systemReason(image.systemErrno);
    return image.isRecording ? cswRefusal(image.csw) : uefRefusal(image.uef, maxMinor, maxMajor);
}

TapeSource& attachTapeImage(TapeImage& image)
{
    if (image.isRecording) {
        image.recordingSource.attach(image.csw);
        return image.recordingSource;
    }
    // Assigning a new source drops all state of an earlier run. It then points at members of
    // `image`, so the image must stay in place while the source is in use.
    image.uefSource = TapeBitSource{};
    image.uefSource.tape = &image.uef;
    image.uefSource.speed = image.turbo.speed;
    image.uefSource.cutCarriers = &image.turbo.cutCarriers;
    return image.uefSource;
}

TurboPlan planTurbo(TapeImage& image, int bufferLength)
{
    if (image.isRecording)
        return {};
    // Reset before attaching, which copies the speed and points at the carriers to cut; otherwise
    // an earlier plan would shape this survey.
    image.turbo = TurboPlan{};
    TapeSource& source = attachTapeImage(image);
    source.prime();
    // Calls the overload that takes a source. The plan is returned, not stored in the image here.
    return planTurbo(image.uefSource, bufferLength);
}

TapeTimeline surveyTapeImage(TapeImage& image, int bufferLength, int64_t maxPieces)
{
    TapeSource& source = attachTapeImage(image);
    source.prime();
    // Nothing to play is still a known length: 0 samples and no blocks, unlike a default timeline,
    // whose length is unknown.
    if (source.ended()) {
        TapeTimeline timeline;
        timeline.lengthKnown = true;
        return timeline;
    }
    // `source` refers to one of these same two members; naming the member passes its own type to
    // the survey for that format.
    if (image.isRecording)
        return surveyRecording(image.recordingSource, bufferLength, maxPieces);
    return surveyTapeChunks(image.uefSource, bufferLength, maxPieces);
}
