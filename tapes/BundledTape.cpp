/*
 * Builds a UEF tape as a list of chunks in memory, then turns that list into bytes or a file.
 * Callers run startTape, appendFile for each file and endTape in that order, because each one only
 * adds to the end of the list. Both writers read the finished list without changing it.
 */
#include "tapes/BundledTape.h"

#include <iterator>

#include "core/TapeBlocks.h"
#include "core/uef/UefFile.h"

namespace {

const uint16_t originChunk = 0x0000;
const uint16_t framedDataChunk = 0x0100;
const uint16_t carrierChunk = 0x0110;
const uint16_t gapChunk = 0x0112;

const uint16_t interBlockLength = 1200;
const uint16_t trailerLength = 600;
const uint16_t endGapLength = 2400;

const char origin[] = "tonecast make-demo-tape";

// Above 8, TapeBitSource takes carrier and gap counts as bit periods; at 8 or below it takes
// milliseconds, and a count of 1200 would become 1440 bit periods.
const uint8_t uefMinor = 9;
const uint8_t uefMajor = 0;

// Low byte first, the order readValue16 expects: 1200 is 0x04B0 and is stored as B0 04.
TapeChunk valueChunk(uint16_t id, uint16_t value)
{
    return {id, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}};
}

}  // namespace

void startTape(TapeChunks& chunks)
{
    // The end of the array lies past its closing 0, so the chunk holds 24 bytes.
    chunks.push_back({originChunk, std::vector<uint8_t>(std::begin(origin), std::end(origin))});
}

void endTape(TapeChunks& chunks)
{
    chunks.push_back(valueChunk(carrierChunk, trailerLength));
    chunks.push_back(valueChunk(gapChunk, endGapLength));
}

bool appendFile(TapeChunks& chunks, const std::string& name, uint32_t loadAddress, uint32_t execAddress,
                const std::string& text, uint16_t leader)
{
    std::vector<std::vector<uint8_t>> blocks;
    // Encoding comes before the first push, so a failure leaves the list as it was.
    if (!encodeFile(name, loadAddress, execAddress, reinterpret_cast<const uint8_t*>(text.data()), text.size(), blocks))
        return false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        chunks.push_back(valueChunk(carrierChunk, i == 0 ? leader : interBlockLength));
        chunks.push_back({framedDataChunk, std::move(blocks[i])});
    }
    return true;
}

std::vector<uint8_t> uefFileBytes(const TapeChunks& chunks)
{
    std::vector<uint8_t> bytes(UefFile::magic, UefFile::magic + UefFile::magicLength);
    bytes.push_back(uefMinor);
    bytes.push_back(uefMajor);
    for (const TapeChunk& chunk : chunks) {
        const auto length = static_cast<uint32_t>(chunk.data.size());
        for (int shift = 0; shift < 16; shift += 8)
            bytes.push_back(static_cast<uint8_t>(chunk.id >> shift));
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(length >> shift));
        bytes.insert(bytes.end(), chunk.data.begin(), chunk.data.end());
    }
    return bytes;
}

bool writeUefFile(const char* path, const TapeChunks& chunks)
{
    UefFile tape;
    bool written = !tape.open(path, "w", uefMinor, uefMajor);
    for (size_t i = 0; written && i < chunks.size(); ++i) {
        const TapeChunk& chunk = chunks[i];
        written = !tape.writeChunk(chunk.id, static_cast<uint32_t>(chunk.data.size()), chunk.data.data());
    }
    // close comes first in the expression so that it runs even after a failed write; its own
    // failure also gives false.
    return !tape.close() && written;
}
