/*
 * Puts the same text on one tape once for each entry of levelTestLevels, and supplies the names,
 * the level list and the user's instructions that go with it. All of them walk that one array, so
 * the copies, their levels and the printed names stay in the same order.
 */
#include "tapes/LevelTestTape.h"

#include <iterator>

#include "tapes/BundledTape.h"

namespace {

TapeChunks levelTestChunks()
{
    TapeChunks chunks;
    startTape(chunks);
    // The long leader is chosen by value, not by position, so a second entry equal to the first
    // would get it too.
    for (const int level : levelTestLevels) {
        // The first copy's leader is the machine's for a new file; the others
        // follow a machine that is already listening.
        const uint16_t leader = level == levelTestLevels[0] ? newFileLeader : shortLeader;
        // Names of a few characters always encode.
        appendFile(chunks, levelTestFileName(level), levelTestLoadAddress, levelTestExecAddress, levelTestFileText,
                   leader);
    }
    endTape(chunks);
    return chunks;
}

}  // namespace

const char levelTestFileText[] =
    "TONECAST LEVEL TEST\r"
    "\r"
    "This copy of the file loaded at the\r"
    "level in its name, in percent of the\r"
    "full swing: L100 is full, and each\r"
    "name after it is 3 dB lower.\r"
    "\r"
    "The lowest level that loads without\r"
    "an error is the margin of the volume\r"
    "set: only L100, turn the volume up or\r"
    "try another lead; L25 or lower, any\r"
    "volume near this one is safe.\r";

// The names and the number of copies follow levelTestLevels, but L25 and the 3 dB step are written
// out here and in levelTestFileText, so a change of levels has to be carried into both.
std::string levelTestInstructions()
{
    std::string text = "Level test: one file, played " + std::to_string(levelTestFiles)
        + " times, each copy named by its level in percent\nand 3 dB lower than the one before:";
    for (const int level : levelTestLevels)
        text += " " + levelTestFileName(level);
    return text
        + ".\nType *CAT on the machine (or *LOAD), play the tape, and see which names it\n"
          "lists without an error.  Only "
        + levelTestFileName(levelTestLevels[0])
        + ": turn the volume up or use another lead.\nL25 or lower: any volume near this one is safe.\n";
}

std::string levelTestFileName(int level)
{
    // No padding: 100 gives L100 and 9 gives L9.
    return "L" + std::to_string(level);
}

std::vector<int> levelTestFileLevels()
{
    // Entry k belongs to the k-th file on the tape, since levelTestChunks appends in this same
    // order.
    return std::vector<int>(std::begin(levelTestLevels), std::end(levelTestLevels));
}

std::vector<uint8_t> levelTestTape()
{
    return uefFileBytes(levelTestChunks());
}

bool writeLevelTestTape(const char* path)
{
    return writeUefFile(path, levelTestChunks());
}
