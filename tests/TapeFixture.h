#ifndef TONECAST_TESTS_TAPEFIXTURE_H
#define TONECAST_TESTS_TAPEFIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

struct Chunk {
    uint16_t id;
    std::vector<uint8_t> data;
};

// A chunk whose data is one 16-bit little-endian value (or two).
Chunk countChunk(uint16_t id, uint16_t count);
Chunk twoCountChunk(uint16_t id, uint16_t first, uint16_t second);

// A 0x0100 chunk of one block of a file: 256 bytes of `fill`, framed as the
// machine frames them.
Chunk blockChunk(const std::string& name, uint16_t number, uint8_t fill);

// A fresh empty directory for one test, removed with its contents at exit.
std::string makeTempDirectory();

// Writes a UEF file through UefFile's write side (gzip-compressed).
void writeCompressedUef(const std::string& path, uint8_t minor, uint8_t major, const std::vector<Chunk>& chunks);
// The same bytes, uncompressed.
void writePlainUef(const std::string& path, uint8_t minor, uint8_t major, const std::vector<Chunk>& chunks);
std::vector<uint8_t> uefBytes(uint8_t minor, uint8_t major, const std::vector<Chunk>& chunks);
// A CSW recording: its header fields and its pulses, lengths in samples at
// `rate`, RLE-coded (a 0 byte and 32 bits for those of 0 or above 255) and,
// for compression 2, through zlib.
struct CswTape {
    uint8_t major = 2;
    uint8_t minor = 0;
    uint32_t rate = 44100;
    uint8_t compression = 1;
    uint8_t flags = 0;
    std::vector<uint8_t> extension;
    std::vector<uint32_t> pulses;
};
std::vector<uint8_t> rlePulses(const std::vector<uint32_t>& pulses);
std::vector<uint8_t> cswBytes(const CswTape& tape);

// A gzip member of `bytes`, with a full flush after the first `split` of
// them, so that a new block starts on a byte boundary at `flushOffset`.
std::vector<uint8_t> gzipWithFlush(const std::vector<uint8_t>& bytes, size_t split, size_t& flushOffset);
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& bytes);

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);

#endif
