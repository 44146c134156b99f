#ifndef TONECAST_CORE_TAPEBLOCKS_H
#define TONECAST_CORE_TAPEBLOCKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The block format in which files travel on tape as framed bytes:
//
//   sync byte 0x2A
//   file name, 1 to 10 characters, ended by a zero byte
//   load address (4), execution address (4), block number (2),
//   block length (2), block flag (1), next-file address (4): little-endian
//   header CRC (2): covers the name up to the next-file address
//   data (block length bytes), then its CRC (2) when there is any data
//
// Both CRCs are stored high byte first.

constexpr uint8_t blockSyncByte = 0x2A;
constexpr size_t maxBlockNameLength = 10;
constexpr size_t maxBlockDataLength = 256;
constexpr uint8_t lastBlockFlag = 0x80;
constexpr uint8_t emptyBlockFlag = 0x40;
// Sync byte, longest name with its zero, the fixed fields and the CRC.
constexpr size_t maxBlockHeaderSize = 1 + maxBlockNameLength + 1 + 17 + 2;

struct BlockHeader {
    std::string name;
    uint32_t loadAddress = 0;
    uint32_t execAddress = 0;
    uint16_t number = 0;
    uint16_t length = 0;
    uint8_t flag = 0;
    uint32_t nextFileAddress = 0;
};

// CRC-16 with polynomial 0x1021, initial value 0, most significant bit first.
uint16_t tapeCrc(const uint8_t* bytes, size_t count);

// Appends the whole block, sync byte to data CRC, with `header.length` bytes
// of `data`.  False, appending nothing, when the name is empty, too long or
// holds a zero byte.
bool encodeBlock(const BlockHeader& header, const uint8_t* data, std::vector<uint8_t>& out);

// Splits a file into blocks of at most maxBlockDataLength bytes, numbered
// from 0, the last one flagged as last; an empty file is one empty block.
// Each block is appended to `blocks` as encodeBlock writes it.  False when
// the name cannot be encoded or the file needs more blocks than a block
// number can count.
bool encodeFile(const std::string& name, uint32_t loadAddress, uint32_t execAddress, const uint8_t* data,
                size_t size, std::vector<std::vector<uint8_t>>& blocks);

// Reads the header at the start of `bytes`.  Returns the number of bytes it
// takes, sync byte and CRC included, or 0 when the bytes do not start with a
// complete header whose CRC matches.
size_t parseBlockHeader(const uint8_t* bytes, size_t count, BlockHeader& header);

// The same, but a header whose CRC does not match is read too, with
// `crcMatches` false: a damaged block, whose fields may be wrong.
size_t readBlockHeader(const uint8_t* bytes, size_t count, BlockHeader& header, bool& crcMatches);

// Whether a block's data ends in its CRC: `bytes` are its data, then the
// two CRC bytes.
bool blockDataIntact(const uint8_t* bytes, size_t dataLength);

// A name as a line can show it: its printable characters.
std::string printableName(const std::string& name);

#endif
