/*
 * Supplies the bytes written in front of 8-bit mono samples. Each constant table pairs a name with
 * a header length and a fill function; the raw one has length 0 and a null function, so callers
 * must test for that before calling it. The WAV function writes its fields strictly in file order,
 * each helper returning the address where the next field starts.
 */
#include "core/SampleFileFormat.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t wavHeaderLength = 44;
// The sizes in the header that come before the samples: "WAVE", the format
// chunk with its 8-byte head and 16 bytes, and the data chunk's head.
constexpr uint32_t riffBytesBeforeSamples = wavHeaderLength - 8;

uint8_t* putTag(uint8_t* at, const char* tag)
{
    std::memcpy(at, tag, 4);
    return at + 4;
}

// Lowest byte first: 44,100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
uint8_t* putLittleEndian(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        *at++ = static_cast<uint8_t>(value >> (8 * i));
    return at;
}

void fillWavHeader(uint8_t* header, int sampleRate, uint64_t sampleCount)
{
    const uint16_t pcm = 1;
    const uint16_t channels = 1;
    const uint16_t bytesPerSample = 1;
    // Clamping before the cast keeps the RIFF size from wrapping: at most 0xFFFFFFDA + 36 =
    // 0xFFFFFFFE.
    const auto dataBytes = static_cast<uint32_t>(std::min(sampleCount, wavMaxSampleCount));
    const auto rate = static_cast<uint32_t>(sampleRate);
    uint8_t* at = putTag(header, "RIFF");
    at = putLittleEndian(at, riffBytesBeforeSamples + dataBytes, 4);
    at = putTag(at, "WAVE");
    at = putTag(at, "fmt ");
    at = putLittleEndian(at, 16, 4);
    at = putLittleEndian(at, pcm, 2);
    at = putLittleEndian(at, channels, 2);
    at = putLittleEndian(at, rate, 4);
    at = putLittleEndian(at, rate * channels * bytesPerSample, 4);
    at = putLittleEndian(at, channels * bytesPerSample, 2);
    at = putLittleEndian(at, 8 * bytesPerSample, 2);
    at = putTag(at, "data");
    putLittleEndian(at, dataBytes, 4);
}

}  // namespace

const SampleFileFormat rawSamples = {"RAW", 0, nullptr};
const SampleFileFormat wavSamples = {"WAV", wavHeaderLength, fillWavHeader};
