#include "core/sound/SoundFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sndfile.h>

#include "core/sound/EdgeFinder.h"

namespace {

// libsndfile looks at the first bytes of a file more than once; a pipe
// cannot go back to them, so they are kept.
const size_t keptStart = 65536;
// The stronger channel is told by the tones in the first seconds.
const uint32_t choosingSeconds = 10;
const size_t framesPerRead = 4096;

using Bytes = SoundFile::Bytes;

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

// libsndfile gives every encoding as floating point, full scale at 1: at
// 24 bits they are whole numbers again, exactly for PCM of up to 24 bits.
// What lies beyond full scale, or is no number, is taken as the nearest
// full scale or as silence.
int32_t wholeSample(float sample)
{
    const float bounded = sample > 1.0f ? 1.0f : sample < -1.0f ? -1.0f : sample;
    if (bounded != bounded)
        return 0;
    return static_cast<int32_t>(std::lrint(bounded * 8388607.0f));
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

SoundFile::~SoundFile()
{
    if (sound != nullptr)
        sf_close(sound);
}

bool SoundFile::failOpen(OpenFailure why)
{
    failure = why;
    if (sound != nullptr)
        sf_close(sound);
    sound = nullptr;
    return true;
}

bool SoundFile::openStream(std::unique_ptr<TapeStream> opened, const uint8_t* head, int headLength,
                           SoundChannel wanted)
{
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
    sound = sf_open_virtual(&streamIo, SFM_READ, &info, &bytes);
    if (sound == nullptr) {
        reason = sf_strerror(nullptr);
        return failOpen(OpenFailure::unreadable);
    }
    rate = static_cast<uint32_t>(std::max(info.samplerate, 0));
    channels = info.channels;
    format = info.format;
    if (info.samplerate < static_cast<int>(lowestRate) || info.samplerate > static_cast<int>(highestRate))
        return failOpen(OpenFailure::unplayableRate);
    if (channels < 1 || channels > 2)
        return failOpen(OpenFailure::tooManyChannels);
    const int subformat = format & SF_FORMAT_SUBMASK;
    floating = subformat == SF_FORMAT_FLOAT || subformat == SF_FORMAT_DOUBLE;
    narrow = subformat == SF_FORMAT_PCM_S8 || subformat == SF_FORMAT_PCM_U8 || subformat == SF_FORMAT_PCM_16;
    if (!floating && !aByteASampleAtLeast(subformat))
        return failOpen(OpenFailure::unplayableEncoding);
    frames.resize(framesPerRead * static_cast<size_t>(channels));
    chooseChannel(wanted);
    return false;
}

// The channel asked for, or else the one whose band of the tones is the
// stronger over the first seconds, which are kept to be played.
void SoundFile::chooseChannel(SoundChannel wanted)
{
    played = 0;
    byStrength = false;
    if (channels == 1)
        return;
    if (wanted != SoundChannel::strongest) {
        played = wanted == SoundChannel::left ? 0 : 1;
        return;
    }
    byStrength = true;
    ahead.resize(static_cast<size_t>(rate) * choosingSeconds * 2);
    ahead.resize(readInterleaved(ahead.data(), static_cast<size_t>(rate) * choosingSeconds) * 2);
    aheadAt = 0;
    double strength[2] = {0, 0};
    const size_t count = ahead.size() / 2;
    std::vector<int32_t> side(count);
    std::vector<int32_t> banded(count);
    for (int channel = 0; channel < 2; ++channel) {
        for (size_t i = 0; i < count; ++i)
            side[i] = ahead[2 * i + static_cast<size_t>(channel)];
        ToneBand band(rate);
        band.feed(side.data(), count, banded.data());
        for (const int32_t y : banded)
            strength[channel] += static_cast<double>(y < 0 ? -y : y);
    }
    played = strength[1] > strength[0] ? 1 : 0;
}

std::string SoundFile::encoding() const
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

// PCM comes as whole numbers at full scale, floating point at full scale
// 1; both end as whole numbers at 24 bits.  PCM of up to 16 bits is read as
// 16-bit numbers, which libsndfile hands over with less work.
size_t SoundFile::readInterleaved(int32_t* samples, size_t count)
{
    const auto wanted = static_cast<sf_count_t>(count);
    // Counted in locals: a sample written could otherwise be the count.
    const auto stride = static_cast<size_t>(channels);
    sf_count_t got;
    if (narrow) {
        shorts.resize(count * stride);
        const int16_t* const from = shorts.data();
        got = sf_readf_short(sound, shorts.data(), wanted);
        const size_t values = got > 0 ? static_cast<size_t>(got) * stride : 0;
        for (size_t i = 0; i < values; ++i)
            samples[i] = static_cast<int32_t>(from[i]) * 256;
    } else if (!floating) {
        got = sf_readf_int(sound, samples, wanted);
        const size_t values = got > 0 ? static_cast<size_t>(got) * stride : 0;
        for (size_t i = 0; i < values; ++i)
            samples[i] >>= 8;
    } else {
        floats.resize(count * stride);
        const float* const from = floats.data();
        got = sf_readf_float(sound, floats.data(), wanted);
        const size_t values = got > 0 ? static_cast<size_t>(got) * stride : 0;
        for (size_t i = 0; i < values; ++i)
            samples[i] = wholeSample(from[i]);
    }
    return got > 0 ? static_cast<size_t>(got) : 0;
}

size_t SoundFile::readFrames(int32_t* samples, size_t count)
{
    const auto stride = static_cast<size_t>(channels);
    size_t done = 0;
    while (done < count && aheadAt < ahead.size()) {
        samples[done++] = ahead[aheadAt + static_cast<size_t>(played)];
        aheadAt += stride;
    }
    if (stride == 1)
        return done + readInterleaved(samples + done, count - done);
    while (done < count) {
        const size_t got = readInterleaved(frames.data(), std::min(count - done, framesPerRead));
        if (got == 0)
            break;
        for (size_t i = 0; i < got; ++i)
            samples[done++] = frames[i * stride + static_cast<size_t>(played)];
    }
    return done;
}

size_t SoundFile::read(int32_t* samples, size_t count)
{
    return sound == nullptr ? 0 : readFrames(samples, count);
}

bool SoundFile::seek(uint64_t frame)
{
    if (sound == nullptr || sf_seek(sound, static_cast<sf_count_t>(frame), SEEK_SET) < 0)
        return true;
    ahead.clear();
    aheadAt = 0;
    return false;
}
