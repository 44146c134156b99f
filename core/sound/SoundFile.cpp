#include "core/sound/SoundFile.h"

#include <algorithm>
#include <cmath>

#include "core/sound/EdgeFinder.h"

namespace {

// The stronger channel is told by the tones in the first seconds.
const uint32_t choosingSeconds = 10;
const size_t framesPerRead = 4096;

}  // namespace

// Exactly for PCM of up to 24 bits, which decoders give as floating point
// at full scale 1: at 24 bits they are whole numbers again.  What lies
// beyond full scale, or is no number, is taken as the nearest full scale or
// as silence.
int32_t SoundFile::wholeSample(float sample)
{
    const float bounded = sample > 1.0f ? 1.0f : sample < -1.0f ? -1.0f : sample;
    if (bounded != bounded)
        return 0;
    return static_cast<int32_t>(std::lrint(bounded * 8388607.0f));
}

bool SoundFile::failOpen(OpenFailure why)
{
    failure = why;
    closeDecoder();
    return true;
}

bool SoundFile::openStream(std::unique_ptr<TapeStream> opened, const uint8_t* head, int headLength,
                           SoundChannel wanted)
{
    if (openDecoder(std::move(opened), head, headLength))
        return true;
    if (rate < lowestRate || rate > highestRate)
        return failOpen(OpenFailure::unplayableRate);
    if (channels < 1 || channels > 2)
        return failOpen(OpenFailure::tooManyChannels);
    if (!playableEncoding)
        return failOpen(OpenFailure::unplayableEncoding);
    frames.resize(framesPerRead * static_cast<size_t>(channels));
    chooseChannel(wanted);
    return false;
}

// The channel asked for, or else the one whose steady tones are the
// stronger over the first seconds, which are kept to be played: the peaks
// of the carrier the edge finder hears in each, so that a channel of hiss,
// whose band may be the louder, never wins over one of quieter tones.
// Where neither holds a tone, the one whose band is the stronger.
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
    const size_t count = ahead.size() / 2;
    std::vector<int32_t> sides[2] = {std::vector<int32_t>(count), std::vector<int32_t>(count)};
    for (size_t i = 0; i < count; ++i) {
        sides[0][i] = ahead[2 * i];
        sides[1][i] = ahead[2 * i + 1];
    }
    double tones[2] = {0, 0};
    std::vector<FoundEdge> edges;
    for (int channel = 0; channel < 2; ++channel) {
        EdgeFinder finder(rate);
        finder.feed(sides[channel].data(), count, edges);
        edges.clear();
        tones[channel] = finder.figures().peakSum;
    }
    if (tones[0] != tones[1]) {
        played = tones[1] > tones[0] ? 1 : 0;
        return;
    }
    double strength[2] = {0, 0};
    std::vector<int32_t> banded(count);
    for (int channel = 0; channel < 2; ++channel) {
        ToneBand band(rate);
        band.feed(sides[channel].data(), count, banded.data());
        for (const int32_t y : banded)
            strength[channel] += static_cast<double>(y < 0 ? -y : y);
    }
    played = strength[1] > strength[0] ? 1 : 0;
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
    return failure != OpenFailure::none || channels == 0 ? 0 : readFrames(samples, count);
}

bool SoundFile::seek(uint64_t frame)
{
    if (failure != OpenFailure::none || channels == 0 || seekDecoder(frame))
        return true;
    ahead.clear();
    aheadAt = 0;
    return false;
}
