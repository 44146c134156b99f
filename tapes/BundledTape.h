#ifndef TONECAST_TAPES_BUNDLEDTAPE_H
#define TONECAST_TAPES_BUNDLEDTAPE_H

#include <cstdint>
#include <string>
#include <vector>

// The tapes this project ships are made of files saved the way the machine
// saves them, put together here chunk by chunk in the order a UEF file holds
// them.
struct TapeChunk {
    uint16_t id;
    std::vector<uint8_t> data;
};
using TapeChunks = std::vector<TapeChunk>;

// Leaders in bit periods: about 5 s, the way the machine writes a new file,
// or about 2 s, which is enough for a machine already listening.
constexpr uint16_t newFileLeader = 6000;
constexpr uint16_t shortLeader = 2400;

// A first chunk that is not a tape chunk, so that the leader is heard
// whatever a player does with the chunk it opens on.
void startTape(TapeChunks& chunks);
// Half a second of carrier after the last block and 2 s of silence.
void endTape(TapeChunks& chunks);

// A file of `text` behind a leader of `leader` bit periods, in blocks with
// 1 s of carrier between them.  False when it cannot be encoded.
bool appendFile(TapeChunks& chunks, const std::string& name, uint32_t loadAddress, uint32_t execAddress,
                const std::string& text, uint16_t leader);

// The tape as a version 0.09 UEF file: its bytes uncompressed, or written
// gzip-compressed to `path` (false when it could not be written).
std::vector<uint8_t> uefFileBytes(const TapeChunks& chunks);
bool writeUefFile(const char* path, const TapeChunks& chunks);

#endif
