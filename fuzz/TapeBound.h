#ifndef TONECAST_FUZZ_TAPEBOUND_H
#define TONECAST_FUZZ_TAPEBOUND_H

#include <cstdint>

// How much any tape can play, worked out from its size alone (see
// docs/bounds.md).  Sizes count the data as the gz reader delivers it, the
// 12 header bytes included.

// Bit periods delivered before the tape ends, parts of bit periods counted
// as such.  countsInMilliseconds: a file
// of version 0.08 or older; highestBaseFrequency: at least every base
// frequency in force while a chunk was loaded (1200 when no 0x0113 chunk
// raised it).
uint64_t maxBitPeriods(uint64_t decompressedSize, bool countsInMilliseconds, uint32_t highestBaseFrequency);

// Seconds of timed silence (gaps of version 0.10 files) before the tape
// ends: at most an hour for each chunk of 8 bytes or more.
double maxSilenceSeconds(uint64_t decompressedSize);

// The sample at which the end of the tape is found, at the latest, timed
// silences included.
uint64_t maxEndSample(uint64_t decompressedSize);

// 22,050-sample buffers played, the one in which the end is found included.
uint64_t maxBuffers(uint64_t decompressedSize);

// A CSW recording of `decompressedSize` bytes as the gz reader delivers
// them, its pulse data Z-RLE when `zrle`: the pulses it holds at most (one a
// byte of RLE data), the seconds they last (each byte at most 255 samples
// at 1 Hz, each 5-byte long pulse at most an hour), and the sample at which
// its end is found.
uint64_t maxRecordedPulses(uint64_t decompressedSize, bool zrle);
double maxRecordedSeconds(uint64_t decompressedSize, bool zrle);
uint64_t maxRecordingEndSample(uint64_t decompressedSize, bool zrle);
uint64_t maxRecordingBuffers(uint64_t decompressedSize, bool zrle);

// A recording of sound (a WAV or a FLAC) of `decompressedSize` bytes: the
// frames it holds at most (a FLAC frame of up to 65,536 samples of one
// value takes at least 10 bytes, and a WAV plays only in encodings of a
// byte a sample at least), the pulses (no two edges fall in one
// frame), the seconds they last at the lowest rate played, 8,000 Hz, and
// the buffers played.
uint64_t maxSoundFrames(uint64_t decompressedSize);
uint64_t maxSoundPulses(uint64_t decompressedSize);
double maxSoundSeconds(uint64_t decompressedSize);
uint64_t maxSoundBuffers(uint64_t decompressedSize);

// What a gzip stream of compressedSize bytes can expand to: a deflate
// stream needs at least two bits for every 258 bytes it delivers.
uint64_t maxDecompressedSize(uint64_t compressedSize);

#endif
