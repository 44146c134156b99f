/*
 * Picks a tape's reader by the file's first bytes and passes later calls on to that format's
 * table. A path or a block of bytes becomes a stream, its head selects the format, and the
 * format's own tape object then takes over the stream. An image must be opened successfully before
 * it is attached, planned or surveyed, since those calls use its format and tape unchecked.
 * Planning and surveying play the tape to its end, so they need an image that is not also being
 * played.
 */
#include "core/TapeImage.h"

#include <algorithm>
#include <cstring>

#include "core/GzipFileStream.h"
#include "core/InflatingStream.h"

namespace {

void closeTapeImage(TapeImage& image)
{
    // The turbo plan is left alone: it belongs to how the tape is played, not to the file that was
    // open.
    image.format = nullptr;
    image.tape.reset();
    image.systemErrno = 0;
}

const TapeFormat* formatOfHead(const uint8_t* head, size_t length)
{
    for (const TapeFormat* format : tapeFormats()) {
        // Only tapeHeadLength bytes have been read, so a longer signature is compared by its first
        // 10. The length test keeps memcmp inside the bytes a short file really gave.
        const size_t compared = std::min(format->signatureLength, static_cast<size_t>(tapeHeadLength));
        if (length >= compared && std::memcmp(head, format->signature, compared) == 0)
            return format;
    }
    return nullptr;
}

// Hands an open stream to the reader its first bytes call for.  Each
// reader takes exactly the head before whatever it reads next: no more is
// read than it would read of the file alone.
bool openTapeStream(TapeImage& image, std::unique_ptr<TapeStream> stream, UefVersion newest)
{
    uint8_t head[tapeHeadLength];
    const int got = readStreamHead(*stream, head, sizeof head, image.systemErrno);
    if (got < 0)
        return true;
    // Set before the reader's open runs, and kept when that fails, so that tapeRefusal can ask the
    // format for its reason.
    image.format = formatOfHead(head, static_cast<size_t>(got));
    if (image.format == nullptr)
        return true;
    image.tape = image.format->make();
    return image.format->open(*image.tape, std::move(stream), head, got, newest);
}

size_t longestSignature()
{
    size_t longest = 0;
    for (const TapeFormat* format : tapeFormats())
        longest = std::max(longest, format->signatureLength);
    return longest;
}

}  // namespace

const size_t tapeSignatureLength = longestSignature();

bool startsTape(const uint8_t* bytes, size_t size)
{
    for (const TapeFormat* format : tapeFormats()) {
        if (size >= format->signatureLength && std::memcmp(bytes, format->signature, format->signatureLength) == 0)
            return true;
    }
    return false;
}

bool startsTape(const std::vector<uint8_t>& bytes)
{
    return startsTape(bytes.data(), bytes.size());
}

bool openTapeImage(TapeImage& image, const char* path, UefVersion newest)
{
    closeTapeImage(image);
    std::unique_ptr<TapeStream> stream = GzipFileStream::openForReading(path, image.systemErrno);
    if (stream == nullptr)
        return true;
    return openTapeStream(image, std::move(stream), newest);
}

bool openTapeBytes(TapeImage& image, std::shared_ptr<const std::vector<uint8_t>> bytes, UefVersion newest)
{
    closeTapeImage(image);
    return openTapeStream(image, streamOfFileBytes(std::move(bytes)), newest);
}

bool openTapeBytes(TapeImage& image, std::vector<uint8_t> bytes, UefVersion newest)
{
    return openTapeBytes(image, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), newest);
}

std::string tapeRefusal(const TapeImage& image, UefVersion newest)
{
    // Asked first, because after a system error the format is null too and the file would be
    // reported as no tape.
    if (image.systemErrno != 0)
        return std::strerror(image.systemErrno);
    if (image.format == nullptr)
        return unrecognisedTapeRefusal();
    return image.format->refusal(*image.tape, newest);
}

TapeSource& attachTapeImage(TapeImage& image)
{
    return image.format->attach(*image.tape, image.turbo);
}

TurboPlan planTurbo(TapeImage& image, int bufferLength)
{
    if (image.format->planTurbo == nullptr)
        return {};
    return image.format->planTurbo(*image.tape, bufferLength);
}

TapeTimeline surveyTapeImage(TapeImage& image, int bufferLength, int64_t maxPieces)
{
    TapeSource& source = attachTapeImage(image);
    source.prime();
    // Already at its end once primed, the tape has nothing to play through: its length is known
    // without the format's survey.
    if (source.ended()) {
        TapeTimeline timeline;
        timeline.lengthKnown = true;
        return timeline;
    }
    return image.format->survey(*image.tape, bufferLength, maxPieces);
}

TapeTimeline surveyTapeFile(const char* path, int bufferLength, int64_t maxPieces, const TurboPlan& turbo)
{
    TapeImage image;
    if (openTapeImage(image, path, anyUefVersion))
        return {};
    image.turbo = turbo;
    return surveyTapeImage(image, bufferLength, maxPieces);
}
