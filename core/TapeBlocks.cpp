/*
 * Turns files into framed tape blocks and reads block headers back. encodeFile cuts the data into
 * pieces and has encodeBlock frame each one; in the other direction readBlockHeader decodes the
 * fields and reports the CRC result, and parseBlockHeader adds the refusal of a mismatch. Block
 * data is checked apart from the header, by blockDataIntact. tapeCrc serves both directions.
 */
#include "core/TapeBlocks.h"

#include <algorithm>

namespace {

// Load, execution, number, length, flag, next-file address.
const size_t fixedFieldsSize = 17;

void appendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Covers everything from `from` to the present end of `out`, so it must run right after the last
// covered byte is appended.
void appendCrc(std::vector<uint8_t>& out, size_t from)
{
    const uint16_t crc = tapeCrc(out.data() + from, out.size() - from);
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
}

uint32_t littleEndian(const uint8_t* bytes, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

}  // namespace

uint16_t tapeCrc(const uint8_t* bytes, size_t count)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        // The byte enters at the top of the register; each shift drops the top bit and, if that
        // was set, folds in the polynomial. A single byte 0x01 reaches 0x8000 after seven shifts
        // and ends as 0x1021.
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

bool encodeBlock(const BlockHeader& header, const uint8_t* data, std::vector<uint8_t>& out)
{
    // Tested before anything is appended, so a refusal leaves `out` as it was. A zero inside the
    // name would read back as its end and shift every field after it.
    if (header.name.empty() || header.name.size() > maxBlockNameLength
        || header.name.find('\0') != std::string::npos)
        return false;
    out.push_back(blockSyncByte);
    // Taken after the sync byte, which the header CRC leaves out.
    const size_t headerStart = out.size();
    out.insert(out.end(), header.name.begin(), header.name.end());
    out.push_back(0);
    appendLittleEndian(out, header.loadAddress, 4);
    appendLittleEndian(out, header.execAddress, 4);
    appendLittleEndian(out, header.number, 2);
    appendLittleEndian(out, header.length, 2);
    appendLittleEndian(out, header.flag, 1);
    appendLittleEndian(out, header.nextFileAddress, 4);
    appendCrc(out, headerStart);
    if (header.length > 0) {
        const size_t dataStart = out.size();
        out.insert(out.end(), data, data + header.length);
        appendCrc(out, dataStart);
    }
    return true;
}

bool encodeFile(const std::string& name, uint32_t loadAddress, uint32_t execAddress, const uint8_t* data,
                size_t size, std::vector<std::vector<uint8_t>>& blocks)
{
    // Rounds up: 600 bytes give (600 + 255) / 256 = 3 blocks, of 256, 256 and 88 bytes.
    const size_t count = size == 0 ? 1 : (size + maxBlockDataLength - 1) / maxBlockDataLength;
    // Block numbers have 16 bits, so 0x10000 blocks, numbered 0 to 0xFFFF, are the most.
    if (count > 0x10000)
        return false;
    // Gathered here first, so that a refused name leaves `blocks` unchanged.
    std::vector<std::vector<uint8_t>> encoded(count);
    for (size_t i = 0; i < count; ++i) {
        BlockHeader header;
        header.name = name;
        header.loadAddress = loadAddress;
        header.execAddress = execAddress;
        header.number = static_cast<uint16_t>(i);
        const size_t offset = i * maxBlockDataLength;
        header.length = static_cast<uint16_t>(std::min(maxBlockDataLength, size - offset));
        if (i + 1 == count)
            header.flag |= lastBlockFlag;
        // The single block of an empty file carries both flags, 0xC0.
        if (header.length == 0)
            header.flag |= emptyBlockFlag;
        if (!encodeBlock(header, data + offset, encoded[i]))
            return false;
    }
    blocks.insert(blocks.end(), encoded.begin(), encoded.end());
    return true;
}

size_t readBlockHeader(const uint8_t* bytes, size_t count, BlockHeader& header, bool& crcMatches)
{
    if (count < 1 || bytes[0] != blockSyncByte)
        return 0;
    size_t nameEnd = 1;
    // A ten-character name stops at its zero at index 11. An eleventh character moves nameEnd on
    // to 12, which makes the length 11 and is refused below.
    while (nameEnd < count && nameEnd <= maxBlockNameLength + 1 && bytes[nameEnd] != 0)
        ++nameEnd;
    const size_t nameLength = nameEnd - 1;
    // nameEnd reaching `count` means the bytes ran out before the closing zero.
    if (nameLength == 0 || nameLength > maxBlockNameLength || nameEnd >= count)
        return 0;
    const size_t fields = nameEnd + 1;
    const size_t crcAt = fields + fixedFieldsSize;
    if (count < crcAt + 2)
        return 0;
    const uint16_t stored = static_cast<uint16_t>(bytes[crcAt] << 8 | bytes[crcAt + 1]);
    // Bytes 1 to crcAt - 1 are covered, as in encodeBlock. The outputs are first written here, so
    // a return of 0 leaves them untouched.
    crcMatches = tapeCrc(bytes + 1, crcAt - 1) == stored;
    header.name.assign(reinterpret_cast<const char*>(bytes + 1), nameLength);
    header.loadAddress = littleEndian(bytes + fields, 4);
    header.execAddress = littleEndian(bytes + fields + 4, 4);
    header.number = static_cast<uint16_t>(littleEndian(bytes + fields + 8, 2));
    header.length = static_cast<uint16_t>(littleEndian(bytes + fields + 10, 2));
    header.flag = bytes[fields + 12];
    header.nextFileAddress = littleEndian(bytes + fields + 13, 4);
    return crcAt + 2;
}

size_t parseBlockHeader(const uint8_t* bytes, size_t count, BlockHeader& header)
{
    // Read into a local header, so the caller's stays as it was when the CRC is wrong.
    BlockHeader read;
    bool crcMatches = false;
    const size_t size = readBlockHeader(bytes, count, read, crcMatches);
    if (size == 0 || !crcMatches)
        return 0;
    header = read;
    return size;
}

bool blockDataIntact(const uint8_t* bytes, size_t dataLength)
{
    // Reads dataLength + 2 bytes, which the caller must have. An encoded empty block has no data
    // CRC, so a length of 0 would test two bytes that belong to something else.
    return tapeCrc(bytes, dataLength) == (bytes[dataLength] << 8 | bytes[dataLength + 1]);
}

std::string printableName(const std::string& name)
{
    std::string shown;
    for (const char c : name) {
        if (c >= 0x20 && c < 0x7F)
            shown += c;
    }
    return shown;
}
