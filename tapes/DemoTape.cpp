/*
 * Holds the text of a one-file tape and writes that tape out. The chunks are put together in
 * memory first, and the path is used only once they are complete.
 */
#include "tapes/DemoTape.h"

#include "tapes/BundledTape.h"

const char demoFileName[] = "README";

// appendFile takes this as a std::string, which ends at the first 0 byte, so the text must not
// contain one.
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
    TapeChunks chunks;
    startTape(chunks);
    // Returning here leaves a file already at the path untouched.
    if (!appendFile(chunks, demoFileName, demoFileLoadAddress, demoFileExecAddress, demoFileText, newFileLeader))
        return false;
    endTape(chunks);
    return writeUefFile(path, chunks);
}
