#ifndef TONECAST_TAPES_LEVELTESTTAPE_H
#define TONECAST_TAPES_LEVELTESTTAPE_H

#include <cstdint>
#include <string>
#include <vector>

// The level-test tape: one small file saved once for each level, each copy
// named by its level in percent of the full swing (L100, L71, ... L9).
// Played with each copy at its own level (TapeOptions::fileLevels), the
// copies a machine loads tell how far below the volume in use it still
// reads the tape.  The levels are 3 dB (half the power) apart: 100 / 2^(k/2)
// to the nearest whole percent, 12.5 taken down to 12.
constexpr int levelTestLevels[] = {100, 71, 50, 35, 25, 18, 12, 9};
constexpr int levelTestFiles = sizeof levelTestLevels / sizeof levelTestLevels[0];

std::string levelTestFileName(int level);
extern const char levelTestFileText[];
constexpr uint32_t levelTestLoadAddress = 0x00001900;
constexpr uint32_t levelTestExecAddress = 0x00001900;

// The levels as TapeOptions::fileLevels takes them.
std::vector<int> levelTestFileLevels();

// The tape as a version 0.09 UEF file, every copy at full level (a UEF holds
// no level): its bytes, or written gzip-compressed to `path` (false when it
// could not be written).
std::vector<uint8_t> levelTestTape();
bool writeLevelTestTape(const char* path);

// What to do with it, for the user before it plays.
std::string levelTestInstructions();

#endif
