#ifndef TONECAST_CORE_SAMPLEFILEFORMAT_H
#define TONECAST_CORE_SAMPLEFILEFORMAT_H

#include <cstddef>
#include <cstdint>

// How 8-bit unsigned mono samples are laid out in a file: what goes in front
// of them.  One table per format, so the file writer stays the same for all.
struct SampleFileFormat {
    // As the announcement names the file: "RAW", "WAV".
    const char* name;
    // Bytes in front of the samples; 0 for none.
    size_t headerLength;
    // Fills headerLength bytes for a file of `sampleCount` samples.
    void (*fillHeader)(uint8_t* header, int sampleRate, uint64_t sampleCount);
};

// The samples alone.
extern const SampleFileFormat rawSamples;
// A 44-byte RIFF WAVE header: PCM, one channel, 8 bits.  A count that does
// not fit its 32-bit sizes (also an unknown one, given as UINT64_MAX) is
// stated as wavMaxSampleCount.
extern const SampleFileFormat wavSamples;

// The most samples a WAV header can state: an even count, so the data needs
// no pad byte, with the RIFF size 36 bytes more still within 32 bits.
constexpr uint64_t wavMaxSampleCount = 0xFFFFFFFEu - 36;

#endif
