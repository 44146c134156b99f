#ifndef TONECAST_TESTS_ZIPFIXTURE_H
#define TONECAST_TESTS_ZIPFIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

struct ZipMember {
    std::string name;
    std::vector<uint8_t> bytes;
    // Deflated unless stored; encrypted with a password when asked.
    bool stored = false;
    bool encrypted = false;
};

// Writes a zip archive through libzip's write side.
void writeZip(const std::string& path, const std::vector<ZipMember>& members);

// One member of an archive made byte by byte, for the archives libzip would
// never write: a size or a CRC in its headers that is not the data's.
struct RawZipMember {
    std::string name;
    std::vector<uint8_t> bytes;
    bool deflated = false;
    // The unpacked size both headers state (the true one when 0).
    uint32_t statedSize = 0;
    // Added to the true CRC in both headers.
    uint32_t crcError = 0;
};

std::vector<uint8_t> rawZipBytes(const std::vector<RawZipMember>& members);

#endif
