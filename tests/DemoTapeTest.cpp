/*
 * Checks the tapes kept under tapes/ in two ways. One test takes demo.uef apart, from chunks to
 * blocks to header fields, CRCs and data, and joins the data of the blocks to compare it with
 * demoFileText. The other runs the generator program and compares its tapes with the kept ones, so
 * a change to the generator's output fails until the tapes are rebuilt.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "ProgramRun.h"
#include "TapeFixture.h"
#include "core/TapeBlocks.h"
#include "core/uef/UefFile.h"
#include "tapes/DemoTape.h"

namespace {

const std::string committedDemoTape = std::string(SOURCE_DIR) + "/tapes/demo.uef";

std::vector<Chunk> allChunks(const std::string& path)
{
    std::vector<Chunk> chunks;
    UefFile tape;
    if (tape.open(path.c_str(), "r", 9, 0)) {
        ADD_FAILURE() << "cannot open " << path;
        return chunks;
    }
    // The chunk is read before moving on, since open leaves the tape at its first one. Stopping on
    // wrapped keeps the first chunk from being taken again.
    do {
        Chunk chunk{tape.chunkId(), std::vector<uint8_t>(tape.chunkLength())};
        EXPECT_EQ(tape.readAll(chunk.data.data()), chunk.data.size());
        chunks.push_back(chunk);
    } while (!tape.nextChunk() && !tape.wrapped());
    return chunks;
}

uint16_t storedCrc(const std::vector<uint8_t>& bytes, size_t at)
{
    // High byte first: 0x12 then 0x34 gives 0x1234. A position past the end throws from at().
    return static_cast<uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

std::vector<uint8_t> decompressed(const std::string& path)
{
    std::vector<uint8_t> bytes;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return bytes;
    }
    uint8_t piece[4096];
    int got;
    // gzread gives 0 at the end and -1 on an error; both end the loop, and the check after it
    // tells them apart.
    while ((got = gzread(file, piece, sizeof piece)) > 0)
        bytes.insert(bytes.end(), piece, piece + got);
    EXPECT_EQ(got, 0) << path;
    gzclose(file);
    return bytes;
}

}  // namespace

TEST(DemoTape, CarriesItsFileInBlocksThatPassEveryCheckOfTheLoader)
{
    const std::vector<Chunk> chunks = allChunks(committedDemoTape);
    ASSERT_GE(chunks.size(), 4u);

    // Leader before the first block, carrier before each further block and
    // after the last, silence at the very end.
    EXPECT_EQ(chunks.front().id, 0x0000);
    EXPECT_EQ(chunks[1].id, 0x0110);
    EXPECT_EQ(chunks.back().id, 0x0112);
    EXPECT_EQ(chunks[chunks.size() - 2].id, 0x0110);
    std::vector<std::vector<uint8_t>> blocks;
    // Takes carrier and block in pairs and leaves out the closing carrier and silence: with 5
    // chunks only i = 1 runs, as 3 + 2 is not below 5.
    for (size_t i = 1; i + 2 < chunks.size(); i += 2) {
        EXPECT_EQ(chunks[i].id, 0x0110) << "chunk " << i;
        EXPECT_EQ(chunks[i + 1].id, 0x0100) << "chunk " << i + 1;
        blocks.push_back(chunks[i + 1].data);
    }
    ASSERT_GE(blocks.size(), 2u) << "the file should need more than one block";

    std::string contents;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::vector<uint8_t>& block = blocks[i];
        SCOPED_TRACE("block " + std::to_string(i));
        BlockHeader header;
        const size_t headerSize = parseBlockHeader(block.data(), block.size(), header);
        ASSERT_GT(headerSize, 0u);
        EXPECT_EQ(block[0], 0x2A);
        // The header CRC leaves out the sync byte and the CRC's own two bytes, hence headerSize -
        // 3.
        EXPECT_EQ(tapeCrc(block.data() + 1, headerSize - 3), storedCrc(block, headerSize - 2));
        EXPECT_EQ(header.name, demoFileName);
        EXPECT_EQ(header.number, i);
        EXPECT_EQ(header.loadAddress, demoFileLoadAddress);
        EXPECT_EQ(header.execAddress, demoFileExecAddress);
        EXPECT_EQ(header.flag & lastBlockFlag, i + 1 == blocks.size() ? lastBlockFlag : 0);
        EXPECT_GT(header.length, 0);
        EXPECT_LE(header.length, 256);
        if (i + 1 < blocks.size()) {
            EXPECT_EQ(header.length, 256);
        }
        // Must stop the test on a mismatch, as the lines below read header.length bytes from the
        // block.
        ASSERT_EQ(block.size(), headerSize + header.length + 2);
        EXPECT_EQ(tapeCrc(block.data() + headerSize, header.length), storedCrc(block, headerSize + header.length));
        contents.append(reinterpret_cast<const char*>(block.data() + headerSize), header.length);
    }
    EXPECT_EQ(contents, demoFileText);
    EXPECT_EQ(contents.find('\n'), std::string::npos) << "lines end with CR on the machine";
}

TEST(DemoTape, CommittedTapesAreWhatTheGeneratorWritesNow)
{
    // Each option carries its own trailing space, so an empty one adds nothing to the command.
    const struct {
        const char* tape;
        const char* option;
    } cases[] = {{"demo.uef", ""}, {"level-test.uef", "--level-test "}};
    for (const auto& c : cases) {
        const std::string written = makeTempDirectory() + "/" + c.tape;
        ASSERT_EQ(runShell(shellQuoted(MAKE_DEMO_TAPE_PROGRAM) + " " + c.option + shellQuoted(written)).exitCode, 0);
        const std::vector<uint8_t> fresh = decompressed(written);
        ASSERT_FALSE(fresh.empty());
        // Compared after decompression, so differences in the gzip packing alone don't count.
        EXPECT_TRUE(fresh == decompressed(std::string(SOURCE_DIR) + "/tapes/" + c.tape))
            << "tapes/" << c.tape << " is stale: rebuild it with make-demo-tape " << c.option << "tapes/" << c.tape;
    }
}
