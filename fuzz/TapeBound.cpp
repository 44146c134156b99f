#include "fuzz/TapeBound.h"

namespace {

const uint64_t headerSize = 12;
const uint64_t bufferLength = 22050;
// One bit period in phase units, and the phase step per sample at the lowest
// base frequency (1 bit period per second).
const uint64_t bitPeriodPhase = 36 << 16;
const uint64_t slowestStep = 53;
// The most bit periods ten chunk bytes can hold: in a version 0.09 file a
// 0x0111 chunk with both counts 65535 gives 65535 + 11 + 65535.  Version
// 0.10 files hold fewer: at most (65,535 + 65,535) / 2 + 4 × 10 in the same
// chunk at 300 baud, and 4 × 138 + 1/2 per byte of a 0x0104 chunk.
const uint64_t mostBitPeriodsPerTenBytes = 131081;
const uint64_t saturated = ~uint64_t{0};
// A gap of a version 0.10 file lasts at most an hour and takes a chunk of
// at least 8 bytes; its 44,100 samples per second stay far below what the
// same bytes could hold as bit periods, so the end sample below bounds gaps
// too.
const double longestGapPerEightBytes = 3600;

uint64_t chunkBytes(uint64_t decompressedSize)
{
    return decompressedSize > headerSize ? decompressedSize - headerSize : 0;
}

uint64_t saturate(unsigned __int128 value)
{
    return value > saturated ? saturated : static_cast<uint64_t>(value);
}

}  // namespace

uint64_t maxBitPeriods(uint64_t decompressedSize, bool countsInMilliseconds, uint32_t highestBaseFrequency)
{
    uint64_t perTenBytes = mostBitPeriodsPerTenBytes;
    if (countsInMilliseconds) {
        // 0x0111 again: f × (65535 + 1) / 1000 + 10 ones and the zero, then
        // f × 65535 / 1000 ones.
        const uint64_t f = highestBaseFrequency;
        perTenBytes = f * 65536 / 1000 + 10 + f * 65535 / 1000;
    }
    return saturate(static_cast<unsigned __int128>(chunkBytes(decompressedSize)) * perTenBytes / 10);
}

double maxSilenceSeconds(uint64_t decompressedSize)
{
    return static_cast<double>(chunkBytes(decompressedSize)) * longestGapPerEightBytes / 8;
}

uint64_t maxEndSample(uint64_t decompressedSize)
{
    const unsigned __int128 phase = static_cast<unsigned __int128>(chunkBytes(decompressedSize))
        * mostBitPeriodsPerTenBytes * bitPeriodPhase;
    const unsigned __int128 divisor = 10 * slowestStep;
    return saturate((phase + divisor - 1) / divisor);
}

uint64_t maxBuffers(uint64_t decompressedSize)
{
    if (chunkBytes(decompressedSize) == 0)
        return 0;
    return maxEndSample(decompressedSize) / bufferLength + 1;
}

namespace {

// The smallest header, version 1's.
const uint64_t recordingHeaderSize = 0x20;
const uint64_t longestPulseSeconds = 3600;
const uint64_t longPulseBytes = 5;
const uint64_t samplesPerSecond = 44100;

uint64_t rleBytes(uint64_t decompressedSize, bool zrle)
{
    const uint64_t data = decompressedSize > recordingHeaderSize ? decompressedSize - recordingHeaderSize : 0;
    return zrle ? maxDecompressedSize(data) : data;
}

}  // namespace

uint64_t maxRecordedPulses(uint64_t decompressedSize, bool zrle)
{
    return rleBytes(decompressedSize, zrle);
}

double maxRecordedSeconds(uint64_t decompressedSize, bool zrle)
{
    // An hour in five bytes is more per byte than 255 s in one.
    return static_cast<double>(rleBytes(decompressedSize, zrle)) * longestPulseSeconds / longPulseBytes;
}

uint64_t maxRecordingEndSample(uint64_t decompressedSize, bool zrle)
{
    // Each edge is rounded to the nearest sample: the end lies at most half
    // a sample past the time the pulses add up to.
    return saturate(static_cast<unsigned __int128>(rleBytes(decompressedSize, zrle)) * longestPulseSeconds
                    * samplesPerSecond / longPulseBytes + 1);
}

uint64_t maxRecordingBuffers(uint64_t decompressedSize, bool zrle)
{
    return maxRecordingEndSample(decompressedSize, zrle) / bufferLength + 1;
}

namespace {

const uint64_t framesPerSoundByte = 6554;
const uint64_t lowestSoundRate = 8000;

}  // namespace

uint64_t maxSoundFrames(uint64_t decompressedSize)
{
    return saturate(static_cast<unsigned __int128>(decompressedSize) * framesPerSoundByte);
}

uint64_t maxSoundPulses(uint64_t decompressedSize)
{
    return maxSoundFrames(decompressedSize) + 1;
}

double maxSoundSeconds(uint64_t decompressedSize)
{
    return static_cast<double>(maxSoundFrames(decompressedSize)) / lowestSoundRate;
}

// The last edge is rounded to the nearest sample, as a CSW recording's.
uint64_t maxSoundBuffers(uint64_t decompressedSize)
{
    const auto endSample = saturate(static_cast<unsigned __int128>(maxSoundFrames(decompressedSize)) * samplesPerSecond
                                        / lowestSoundRate
                                    + 1);
    return endSample / bufferLength + 1;
}

uint64_t maxDecompressedSize(uint64_t compressedSize)
{
    return saturate(static_cast<unsigned __int128>(compressedSize) * 1032);
}
