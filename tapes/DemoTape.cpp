#include "tapes/DemoTape.h"

#include <cstring>
#include <vector>

#include "core/TapeBlocks.h"
#include "core/uef/UefFile.h"

namespace {

const uint16_t originChunk = 0x0000;
const uint16_t framedDataChunk = 0x0100;
const uint16_t carrierChunk = 0x0110;
const uint16_t gapChunk = 0x0112;

// In bit periods: about 5 s of leader, the way the machine writes a new
// file, 1 s of carrier between blocks, 0.5 s after the last block and 2 s of
// silence before the end.
const uint16_t leaderLength = 6000;
const uint16_t interBlockLength = 1200;
const uint16_t trailerLength = 600;
const uint16_t endGapLength = 2400;

const char origin[] = "tonecast make-demo-tape";

bool writeBlocks(UefFile& tape, const std::vector<std::vector<uint8_t>>& blocks)
{
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto length = static_cast<uint32_t>(blocks[i].size());
        if (tape.writeValueChunk(carrierChunk, i == 0 ? leaderLength : interBlockLength)
            || tape.writeChunk(framedDataChunk, length, blocks[i].data()))
            return false;
    }
    return true;
}

}  // namespace

const char demoFileName[] = "README";

const char demoFileText[] =
    "TONECAST DEMONSTRATION TAPE\r"
    "\r"
    "If you can read this, the file came\r"
    "to your computer as sound: a UEF tape\r"
    "image played by tonecast, through the\r"
    "cassette lead, block by block, every\r"
    "block checked by its CRC on the way.\r"
    "\r"
    "Now try one of your own tapes:\r"
    "\r"
    "  tonecast GAME.UEF\r"
    "\r"
    "plays it through the sound card, and\r"
    "\r"
    "  tonecast GAME.UEF file\r"
    "\r"
    "writes it into sound.raw, 8-bit\r"
    "unsigned mono samples at 44100 Hz.\r"
    "\r"
    "Set the volume high but not so high\r"
    "that the sound distorts, and turn any\r"
    "tone controls to flat. ESC stops the\r"
    "tape at any time.\r"
    "\r"
    "Happy loading!\r";

bool writeDemoTape(const char* path)
{
    std::vector<std::vector<uint8_t>> blocks;
    if (!encodeFile(demoFileName, demoFileLoadAddress, demoFileExecAddress,
                    reinterpret_cast<const uint8_t*>(demoFileText), std::strlen(demoFileText), blocks))
        return false;
    UefFile tape;
    // A first chunk that is not a tape chunk, so that the leader is heard
    // whatever a player does with the chunk it opens on.
    const bool written = !tape.open(path, "w", 9, 0)
        && !tape.writeChunk(originChunk, sizeof origin, origin)
        && writeBlocks(tape, blocks)
        && !tape.writeValueChunk(carrierChunk, trailerLength)
        && !tape.writeValueChunk(gapChunk, endGapLength);
    return !tape.close() && written;
}
