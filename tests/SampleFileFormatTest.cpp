// The bytes in front of the samples, as the RIFF WAVE layout has them: every
// size little-endian, the RIFF size counting everything after its own 8 bytes.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/SampleFileFormat.h"

namespace {

std::vector<uint8_t> wavHeader(int sampleRate, uint64_t sampleCount)
{
    std::vector<uint8_t> header(wavSamples.headerLength);
    wavSamples.fillHeader(header.data(), sampleRate, sampleCount);
    return header;
}

// The header of a one-channel 8-bit PCM file at 44,100 Hz whose data chunk
// holds `dataSize` bytes (given as its four little-endian bytes).
std::vector<uint8_t> expectedHeader(std::vector<uint8_t> dataSize, std::vector<uint8_t> riffSize)
{
    std::vector<uint8_t> header = {'R', 'I', 'F', 'F'};
    header.insert(header.end(), riffSize.begin(), riffSize.end());
    const std::vector<uint8_t> format = {
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0,            // the format chunk's size
        1, 0,                   // PCM
        1, 0,                   // one channel
        0x44, 0xAC, 0, 0,       // 44,100 samples a second
        0x44, 0xAC, 0, 0,       // as many bytes
        1, 0,                   // one byte a sample
        8, 0,                   // of 8 bits
        'd', 'a', 't', 'a'};
    header.insert(header.end(), format.begin(), format.end());
    header.insert(header.end(), dataSize.begin(), dataSize.end());
    return header;
}

TEST(SampleFileFormat, RawSamplesHaveNothingInFront)
{
    EXPECT_EQ(rawSamples.headerLength, 0u);
}

TEST(SampleFileFormat, WavHeaderStatesTheSamplesOrTheMostItCan)
{
    const struct {
        const char* what;
        uint64_t samples;
        std::vector<uint8_t> dataSize;
        std::vector<uint8_t> riffSize;
    } cases[] = {
        {"none", 0, {0, 0, 0, 0}, {36, 0, 0, 0}},
        // 22,050 is 0x5622; 36 more is 0x5646.
        {"one buffer", 22050, {0x22, 0x56, 0, 0}, {0x46, 0x56, 0, 0}},
        // 2^24 + 1 bytes reach the fourth byte of each size.
        {"past three bytes", (1u << 24) + 1, {1, 0, 0, 1}, {37, 0, 0, 1}},
        // 0xFFFFFFFE - 36 = 0xFFFFFFDA: even, and its RIFF size still fits.
        {"the most", 0xFFFFFFDAu, {0xDA, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"one more", 0xFFFFFFDBu, {0xDA, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"beyond 4 GiB", uint64_t{5} << 32, {0xDA, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"unknown", UINT64_MAX, {0xDA, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}},
    };
    ASSERT_EQ(wavSamples.headerLength, 44u);
    for (const auto& c : cases)
        EXPECT_EQ(wavHeader(44100, c.samples), expectedHeader(c.dataSize, c.riffSize)) << c.what;
    EXPECT_EQ(wavMaxSampleCount, 0xFFFFFFDAu);
}

TEST(SampleFileFormat, WavHeaderCarriesTheSampleRateTwice)
{
    // 8000 is 0x1F40: the rate and the bytes a second, one byte a sample.
    const std::vector<uint8_t> header = wavHeader(8000, 0);
    EXPECT_EQ(std::vector<uint8_t>(header.begin() + 24, header.begin() + 32),
              (std::vector<uint8_t>{0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0}));
}

}  // namespace
