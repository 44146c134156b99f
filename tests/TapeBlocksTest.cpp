/*
 * Pins down the bytes of tape blocks: the CRC, the layout of one block, the parsing of its header
 * and the splitting of a file into blocks. The CRC is checked first against known values, because
 * the layout test then uses tapeCrc() to build the bytes it expects. The later tests encode blocks
 * and read them back with parseBlockHeader(), which returns the size of the header from its 0x2A
 * to its CRC, or 0 when it refuses the bytes.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/TapeBlocks.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

TEST(TapeCrc, MatchesTheCheckValuesOfCrc16WithPolynomial1021AndInitialZero)
{
    // The published check value of this CRC (also known as XMODEM) over
    // "123456789"; no bytes leave the initial 0; a single 0x80 byte by hand:
    // 0x8000 -> 0x1021, 0x2042, 0x4084, 0x8108, 0x1231 (0x0210 ^ 0x1021),
    // 0x2462, 0x48C4, 0x9188.
    const std::vector<uint8_t> check = bytesOf("123456789");
    // The CRC is compared as a number here; its byte order on tape is a matter for the layout
    // test.
    EXPECT_EQ(tapeCrc(check.data(), check.size()), 0x31C3);
    EXPECT_EQ(tapeCrc(nullptr, 0), 0x0000);
    const uint8_t top = 0x80;
    EXPECT_EQ(tapeCrc(&top, 1), 0x9188);
}

TEST(TapeBlocks, LaysOutTheHeaderFieldsLittleEndianAndBothCrcsHighByteFirst)
{
    BlockHeader header;
    header.name = "AB";
    header.loadAddress = 0x11223344;
    header.execAddress = 0x55667788;
    header.number = 0x0102;
    header.length = 3;
    header.flag = lastBlockFlag;
    header.nextFileAddress = 0x99AABBCC;
    const uint8_t data[3] = {'x', 'y', 'z'};
    std::vector<uint8_t> block;
    ASSERT_TRUE(encodeBlock(header, data, block));

    const std::vector<uint8_t> headerBytes = {
        'A', 'B', 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,
        0x02, 0x01, 0x03, 0x00, 0x80, 0xCC, 0xBB, 0xAA, 0x99};
    // The header CRC leaves out the leading 0x2A and covers the 20 bytes from the name to the next
    // file address.
    const uint16_t headerCrc = tapeCrc(headerBytes.data(), headerBytes.size());
    const uint16_t dataCrc = tapeCrc(data, 3);
    std::vector<uint8_t> expected = {0x2A};
    expected.insert(expected.end(), headerBytes.begin(), headerBytes.end());
    expected.push_back(static_cast<uint8_t>(headerCrc >> 8));
    expected.push_back(static_cast<uint8_t>(headerCrc));
    expected.insert(expected.end(), data, data + 3);
    expected.push_back(static_cast<uint8_t>(dataCrc >> 8));
    expected.push_back(static_cast<uint8_t>(dataCrc));
    EXPECT_EQ(block, expected);

    BlockHeader parsed;
    // The size counts the 0x2A, the 20 header bytes and the CRC, 1 + 20 + 2 = 23, which is where
    // the data starts.
    ASSERT_EQ(parseBlockHeader(block.data(), block.size(), parsed), 1 + headerBytes.size() + 2);
    EXPECT_EQ(parsed.name, "AB");
    EXPECT_EQ(parsed.loadAddress, 0x11223344u);
    EXPECT_EQ(parsed.execAddress, 0x55667788u);
    EXPECT_EQ(parsed.number, 0x0102);
    EXPECT_EQ(parsed.length, 3);
    EXPECT_EQ(parsed.flag, lastBlockFlag);
    EXPECT_EQ(parsed.nextFileAddress, 0x99AABBCCu);
}

TEST(TapeBlocks, EncodesNamesOfOneToTenCharactersOnly)
{
    // The names have 1, 10, 0 and 11 characters. The last one needs its explicit length of 3 to
    // keep the zero inside; on tape a zero ends the name, so it would read back as "A".
    const struct {
        std::string name;
        bool encodes;
    } cases[] = {
        {"A", true},
        {"TENLETTERS", true},
        {"", false},
        {"ELEVENCHARS", false},
        {std::string("A\0B", 3), false},
    };
    for (const auto& c : cases) {
        BlockHeader header;
        header.name = c.name;
        std::vector<uint8_t> block;
        EXPECT_EQ(encodeBlock(header, nullptr, block), c.encodes) << c.name;
        if (!c.encodes) {
            EXPECT_TRUE(block.empty()) << c.name;
            continue;
        }
        BlockHeader parsed;
        // With no data the block is its header alone, so parsing takes up every byte of it.
        EXPECT_EQ(parseBlockHeader(block.data(), block.size(), parsed), block.size()) << c.name;
        EXPECT_EQ(parsed.name, c.name);
    }
}

TEST(TapeBlocks, RefusesBytesThatAreNotAWholeHeaderWithAMatchingCrc)
{
    BlockHeader header;
    header.name = "GAME";
    std::vector<uint8_t> block;
    ASSERT_TRUE(encodeBlock(header, nullptr, block));
    BlockHeader parsed;
    ASSERT_EQ(parseBlockHeader(block.data(), block.size(), parsed), block.size());

    for (size_t cut = 0; cut < block.size(); ++cut)
        EXPECT_EQ(parseBlockHeader(block.data(), cut, parsed), 0u) << "first " << cut << " bytes";
    // Changes one bit each in the leading 0x2A, in the name, in the execution address (byte 10,
    // after 1 + 5 + 4 bytes) and in the low byte of the CRC.
    for (const size_t damaged : {size_t{0}, size_t{2}, size_t{10}, block.size() - 1}) {
        std::vector<uint8_t> bad = block;
        bad[damaged] ^= 0x01;
        EXPECT_EQ(parseBlockHeader(bad.data(), bad.size(), parsed), 0u) << "byte " << damaged << " changed";
    }
    // Eleven characters with no zero after them: no name ends in time.
    std::vector<uint8_t> longName = {0x2A};
    for (int i = 0; i < 11; ++i)
        longName.push_back('N');
    // After a name and its zero, 17 bytes of fields and 2 of CRC would follow, so 30 zeros make
    // sure that the bytes are not refused for being too few.
    longName.resize(longName.size() + 30, 0);
    EXPECT_EQ(parseBlockHeader(longName.data(), longName.size(), parsed), 0u);
}

TEST(TapeBlocks, SplitsAFileIntoNumberedBlocksOfAtMost256BytesWithTheLastFlagged)
{
    // An empty file still makes one block, of length 0. A size of exactly 256 must not add an
    // empty block, while 257 spills one byte into a second.
    const struct {
        size_t size;
        std::vector<uint16_t> lengths;
    } cases[] = {
        {0, {0}},
        {1, {1}},
        {256, {256}},
        {257, {256, 1}},
        {600, {256, 256, 88}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file(c.size);
        // As 7 is odd, the 256 bytes of a full block all differ, so a byte lost or moved within a
        // block shows up in the comparison.
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<uint8_t>(i * 7 + 3);
        std::vector<std::vector<uint8_t>> blocks;
        ASSERT_TRUE(encodeFile("FILE", 0x1900, 0x8023, file.data(), file.size(), blocks)) << c.size;
        ASSERT_EQ(blocks.size(), c.lengths.size()) << c.size;
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < blocks.size(); ++i) {
            BlockHeader header;
            const size_t headerSize = parseBlockHeader(blocks[i].data(), blocks[i].size(), header);
            ASSERT_GT(headerSize, 0u) << c.size << " block " << i;
            EXPECT_EQ(header.number, i);
            EXPECT_EQ(header.length, c.lengths[i]);
            EXPECT_EQ(header.loadAddress, 0x1900u);
            EXPECT_EQ(header.execAddress, 0x8023u);
            const bool last = i + 1 == blocks.size();
            // Bit 0x80 marks the last block and 0x40 an empty one: the empty file's only block has
            // 0xC0, and the blocks of 257 bytes have 0 and 0x80.
            EXPECT_EQ(header.flag, (last ? 0x80 : 0) | (header.length == 0 ? 0x40 : 0)) << c.size << " block " << i;
            // An empty block carries no data CRC.
            const size_t dataCrcSize = header.length > 0 ? 2 : 0;
            ASSERT_EQ(blocks[i].size(), headerSize + header.length + dataCrcSize);
            // Takes only the data between header and data CRC, so the joined pieces must equal the
            // file.
            joined.insert(joined.end(), blocks[i].begin() + static_cast<long>(headerSize),
                          blocks[i].begin() + static_cast<long>(headerSize + header.length));
        }
        EXPECT_EQ(joined, file) << c.size;
    }
}

TEST(TapeBlocks, RefusesAFileWithMoreBlocksThanANumberCounts)
{
    std::vector<std::vector<uint8_t>> blocks;
    // Block numbers have 16 bits, so 0x10000 full blocks use up 0 to 0xFFFF, and the one byte more
    // would need number 65,536.
    const std::vector<uint8_t> tooBig(0x10000 * maxBlockDataLength + 1);
    EXPECT_FALSE(encodeFile("BIG", 0, 0, tooBig.data(), tooBig.size(), blocks));
    // A refused file leaves no blocks behind, not even those that could still be numbered.
    EXPECT_TRUE(blocks.empty());
}
