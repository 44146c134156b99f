// SoundFile's decoder through libsndfile: the only file of the core that
// knows it.
#include "core/sound/SoundFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sndfile.h>

namespace {

// libsndfile looks at the first bytes of a file more than once; a pipe
// cannot go back to them, so they are kept.
const size_t keptStart = 65536;

// libsndfile's side of the stream, for its calls.
struct Bytes {
    std::unique_ptr<TapeStream> stream;
    // The file's first bytes, kept so that libsndfile can look at them
    // again even where the stream cannot go back.
    std::vector<uint8_t> start;
    int64_t position = 0;
    int64_t streamPosition = 0;
};

Bytes& bytesOf(void* user)
{
    return *static_cast<Bytes*>(user);
}

// The length is not known before the end; libsndfile then believes the
// header, and a header that states more than the file holds ends where the
// file does.
sf_count_t unknownLength(void*)
{
    return SF_COUNT_MAX / 2;
}

sf_count_t readBytes(void* into, sf_count_t count, void* user)
{
    Bytes& bytes = bytesOf(user);
    auto* out = static_cast<uint8_t*>(into);
    sf_count_t done = 0;
    const auto kept = static_cast<int64_t>(bytes.start.size());
    if (bytes.position < kept) {
        const sf_count_t piece = std::min<sf_count_t>(count, kept - bytes.position);
        std::memcpy(out, bytes.start.data() + bytes.position, static_cast<size_t>(piece));
        done = piece;
        bytes.position += piece;
    }
    while (done < count) {
        if (bytes.streamPosition != bytes.position) {
            const int64_t reached = bytes.stream->seek(bytes.position, TapeStream::From::start);
            if (reached != bytes.position)
                break;
            bytes.streamPosition = reached;
        }
        const auto piece = static_cast<unsigned>(std::min<sf_count_t>(count - done, 1 << 20));
        const int got = bytes.stream->read(out + done, piece);
        if (got <= 0)
            break;
        done += got;
        bytes.position += got;
        bytes.streamPosition += got;
    }
    return done;
}

sf_count_t seekBytes(sf_count_t offset, int whence, void* user)
{
    Bytes& bytes = bytesOf(user);
    const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? bytes.position + offset : -1;
    if (target < 0)
        return -1;
    bytes.position = target;
    return target;
}

sf_count_t tellBytes(void* user)
{
    return bytesOf(user).position;
}

sf_count_t writeNothing(const void*, sf_count_t, void*)
{
    return 0;
}

SF_VIRTUAL_IO streamIo = {unknownLength, seekBytes, readBytes, writeNothing, tellBytes};

std::string encodingOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return "8-bit PCM";
    case SF_FORMAT_PCM_16:
        return "16-bit PCM";
    case SF_FORMAT_PCM_24:
        return "24-bit PCM";
    case SF_FORMAT_PCM_32:
        return "32-bit PCM";
    case SF_FORMAT_FLOAT:
        return "32-bit float";
    case SF_FORMAT_DOUBLE:
        return "64-bit float";
    case SF_FORMAT_ULAW:
        return "u-law";
    case SF_FORMAT_ALAW:
        return "A-law";
    default:
        SF_FORMAT_INFO named = {};
        named.format = format & SF_FORMAT_SUBMASK;
        const bool known = sf_command(nullptr, SFC_GET_FORMAT_INFO, &named, sizeof named) == 0 && named.name != nullptr;
        return known ? named.name : "an unknown encoding";
    }
}

// Samples that take at least a byte each in the file, so that its frames
// end with its data.
bool aByteASampleAtLeast(int subformat)
{
    switch (subformat) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return true;
    default:
        return false;
    }
}

}  // namespace

struct SoundFile::Decoder {
    Bytes bytes;
    SNDFILE* sound = nullptr;
    bool floating = false;
    std::vector<float> floats;
    // PCM of 16 bits or fewer.
    bool narrow = false;
    std::vector<int16_t> shorts;

    ~Decoder()
    {
        if (sound != nullptr)
            sf_close(sound);
    }
};

SoundFile::SoundFile() = default;
SoundFile::~SoundFile() = default;

void SoundFile::closeDecoder()
{
    decoder.reset();
}

bool SoundFile::openDecoder(std::unique_ptr<TapeStream> opened, const uint8_t* head, int headLength)
{
    decoder = std::make_unique<Decoder>();
    Bytes& bytes = decoder->bytes;
    bytes.stream = std::move(opened);
    const auto given = static_cast<size_t>(std::max(headLength, 0));
    bytes.start.assign(head, head + given);
    bytes.start.resize(keptStart);
    size_t kept = given;
    while (kept < keptStart) {
        const int got = bytes.stream->read(bytes.start.data() + kept, static_cast<unsigned>(keptStart - kept));
        if (got < 0 && bytes.stream->failureErrno() != 0) {
            failureErrno = bytes.stream->failureErrno();
            return failOpen(OpenFailure::system);
        }
        if (got <= 0)
            break;
        kept += static_cast<size_t>(got);
    }
    bytes.start.resize(kept);
    bytes.position = 0;
    bytes.streamPosition = static_cast<int64_t>(kept);
    SF_INFO info = {};
    decoder->sound = sf_open_virtual(&streamIo, SFM_READ, &info, &bytes);
    if (decoder->sound == nullptr) {
        reason = sf_strerror(nullptr);
        return failOpen(OpenFailure::unreadable);
    }
    rate = static_cast<uint32_t>(std::max(info.samplerate, 0));
    channels = info.channels;
    encodingName = encodingOf(info.format);
    const int subformat = info.format & SF_FORMAT_SUBMASK;
    decoder->floating = subformat == SF_FORMAT_FLOAT || subformat == SF_FORMAT_DOUBLE;
    decoder->narrow = subformat == SF_FORMAT_PCM_S8 || subformat == SF_FORMAT_PCM_U8 || subformat == SF_FORMAT_PCM_16;
    playableEncoding = decoder->floating || aByteASampleAtLeast(subformat);
    return false;
}

// PCM comes as whole numbers at full scale, floating point at full scale
// 1; both end as whole numbers at 24 bits.  PCM of up to 16 bits is read as
// 16-bit numbers, which libsndfile hands over with less work.
size_t SoundFile::readInterleaved(int32_t* samples, size_t count)
{
    Decoder& from = *decoder;
    const auto wanted = static_cast<sf_count_t>(count);
    // Counted in locals: a sample written could otherwise be the count.
    const auto stride = static_cast<size_t>(channels);
    sf_count_t got;
    if (from.narrow) {
        from.shorts.resize(count * stride);
        const int16_t* const shorts = from.shorts.data();
        got = sf_readf_short(from.sound, from.shorts.data(), wanted);
        const size_t values = got > 0 ? static_cast<size_t>(got) * stride : 0;
        for (size_t i = 0; i < values; ++i)
            samples[i] = static_cast<int32_t>(shorts[i]) * 256;
    } else if (!from.floating) {
        got = sf_readf_int(from.sound, samples, wanted);
        const size_t values = got > 0 ? static_cast<size_t>(got) * stride : 0;
        for (size_t i = 0; i < values; ++i)
            samples[i] >>= 8;
    } else {
        from.floats.resize(count * stride);
        const float* const floats = from.floats.data();
        got = sf_readf_float(from.sound, from.floats.data(), wanted);
        const size_t values = got > 0 ? static_cast<size_t>(got) * stride : 0;
        for (size_t i = 0; i < values; ++i)
            samples[i] = wholeSample(floats[i]);
    }
    return got > 0 ? static_cast<size_t>(got) : 0;
}

bool SoundFile::seekDecoder(uint64_t frame)
{
    return sf_seek(decoder->sound, static_cast<sf_count_t>(frame), SEEK_SET) < 0;
}
