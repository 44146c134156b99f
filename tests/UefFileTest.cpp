/*
 * Tests UefFile on small tapes written to a temporary directory: the fixture lays out the bytes,
 * open puts a cursor on the first chunk, and nextChunk, findChunk and findChunkType move it on.
 * Past the last chunk the cursor returns to the first and wrapped turns true, which ends a walk
 * over the tape. Mind the two return conventions: open, nextChunk, rewind, writeChunk and close
 * return true on failure, while the find calls return true on success.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "TapeFixture.h"
#include "core/uef/UefFile.h"

namespace {

// The length is what the chunk's header claims and data is what could be read, so a short read
// shows up as a difference even when the header is right.
struct ChunkSeen {
    uint16_t id;
    uint32_t length;
    std::vector<uint8_t> data;
    bool operator==(const ChunkSeen& other) const
    {
        return id == other.id && length == other.length && data == other.data;
    }
};

// Reads the chunks from the current one up to the wrap back to the first.
std::vector<ChunkSeen> walkChunks(UefFile& file)
{
    std::vector<ChunkSeen> seen;
    // The body runs before the first step, so the chunk under the cursor is included. The limit of
    // 100 ends the walk if the cursor never wraps.
    do {
        // The buffer is sized by the claimed length, so use this only on tapes with honest
        // lengths; 0xFFFFFFFF would ask for 4 GiB.
        ChunkSeen chunk{file.chunkId(), file.chunkLength(), std::vector<uint8_t>(file.chunkLength())};
        chunk.data.resize(file.readAll(chunk.data.data()));
        seen.push_back(chunk);
    } while (!file.nextChunk() && !file.wrapped() && seen.size() < 100);
    return seen;
}

// The empty 0x0104 chunk sits in the middle on purpose: a reader that stumbles over a length of 0
// loses the chunk after it.
const std::vector<Chunk> sampleChunks = {
    {0x0000, {'h', 'i', 0}},
    countChunk(0x0110, 1500),
    {0x0100, {0x2A, 0x41, 0x42}},
    {0x0104, {}},
    countChunk(0x0112, 300),
};

TEST(UefFile, CompressedAndPlainFilesGiveTheSameChunks)
{
    const std::string dir = makeTempDirectory();
    writeCompressedUef(dir + "/gz.uef", 9, 0, sampleChunks);
    writePlainUef(dir + "/plain.uef", 9, 0, sampleChunks);
    UefFile compressed;
    UefFile plain;
    ASSERT_FALSE(compressed.open((dir + "/gz.uef").c_str(), "r", 9, 0));
    ASSERT_FALSE(plain.open((dir + "/plain.uef").c_str(), "r", 9, 0));

    std::vector<ChunkSeen> expected;
    for (const Chunk& chunk : sampleChunks)
        expected.push_back({chunk.id, static_cast<uint32_t>(chunk.data.size()), chunk.data});
    EXPECT_EQ(walkChunks(compressed), expected);
    EXPECT_EQ(walkChunks(plain), expected);
    EXPECT_TRUE(plain.wrapped());
    EXPECT_EQ(plain.chunkId(), 0x0000) << "after the wrap the cursor is on the first chunk again";
}

TEST(UefFile, WrittenFileStartsWithHeaderCarryingItsVersion)
{
    const std::string dir = makeTempDirectory();
    writeCompressedUef(dir + "/out.uef", 9, 0, sampleChunks);
    gzFile raw = gzopen((dir + "/out.uef").c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    std::vector<uint8_t> bytes(4096);
    bytes.resize(static_cast<size_t>(gzread(raw, bytes.data(), static_cast<unsigned>(bytes.size()))));
    // gzread passes uncompressed files through unchanged, so equal bytes alone would not prove
    // compression; gzdirect gives 0 only when the data was really gzip.
    EXPECT_EQ(gzdirect(raw), 0) << "written gzip-compressed";
    gzclose(raw);
    EXPECT_EQ(bytes, uefBytes(9, 0, sampleChunks));
}

struct OpenCase {
    const char* name;
    std::vector<uint8_t> bytes;
    UefFile::OpenFailure failure;
    // What the file carries, also when it is refused for it.
    uint16_t version;
};

// Minor comes before major, as in the file. The single carrier chunk gives the accepted cases
// something to stand on after opening.
std::vector<uint8_t> header(uint8_t minor, uint8_t major)
{
    return uefBytes(minor, major, {countChunk(0x0110, 1)});
}

TEST(UefFile, OpenChecksMagicAndVersionLimits)
{
    using Failure = UefFile::OpenFailure;
    const std::vector<uint8_t> magicOnly = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0};
    std::vector<uint8_t> wrongMagic = header(9, 0);
    // Index 9 is the zero that ends the magic, so the check has to cover all ten bytes and not
    // just the nine visible characters.
    wrongMagic[9] = '!';
    // The version has the major number in its high byte and the minor in its low byte, so 0.10 is
    // 0x000A. With a limit of 0.09, version 1.00 is refused although its minor number is below 9:
    // the major number decides first.
    const OpenCase cases[] = {
        {"version 0.09", header(9, 0), Failure::none, 0x0009},
        {"version 0.00", header(0, 0), Failure::none, 0x0000},
        {"version 0.10", header(10, 0), Failure::newerVersion, 0x000A},
        {"version 1.00", header(0, 1), Failure::newerVersion, 0x0100},
        {"version 1.09", header(9, 1), Failure::newerVersion, 0x0109},
        {"magic only, no version bytes", magicOnly, Failure::none, 0x0000},
        {"shorter than the magic", {'U', 'E', 'F'}, Failure::notUef, 0},
        {"wrong magic", wrongMagic, Failure::notUef, 0},
        {"empty file", {}, Failure::notUef, 0},
    };
    const std::string dir = makeTempDirectory();
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/case.uef";
        writeBytes(path, c.bytes);
        UefFile file;
        const bool fails = c.failure != Failure::none;
        EXPECT_EQ(file.open(path.c_str(), "r", 9, 0), fails);
        EXPECT_EQ(file.isOpen(), !fails);
        EXPECT_EQ(file.openFailure(), c.failure);
        // For notUef the version is not compared; the 0 in those rows only fills the field.
        if (c.failure == Failure::none || c.failure == Failure::newerVersion) {
            EXPECT_EQ(file.version(), c.version);
        }
    }
}

// The system's refusals, with its reason; a directory opens as a file would
// and is only refused when read.
TEST(UefFile, OpenReportsTheSystemsReason)
{
    const std::string dir = makeTempDirectory();
    // The tape must exist as a regular file, since the last path goes through it as if it were a
    // directory; without it the error would be ENOENT.
    writePlainUef(dir + "/tape.uef", 9, 0, sampleChunks);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir + "/no-such-file.uef", ENOENT},
        {dir, EISDIR},
        {dir + "/tape.uef/inside", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        UefFile file;
        EXPECT_TRUE(file.open(c.path.c_str(), "r", 9, 0));
        EXPECT_EQ(file.openFailure(), UefFile::OpenFailure::system);
        EXPECT_EQ(file.openErrno(), c.error);
    }
}

TEST(UefFile, OnlyModesRAndWAreAccepted)
{
    const std::string dir = makeTempDirectory();
    const std::string path = dir + "/tape.uef";
    writePlainUef(path, 9, 0, sampleChunks);
    UefFile file;
    // "rb" and "r+" start with an accepted letter, so the whole string has to be compared. "wb"
    // would empty the tape if it got as far as opening it.
    for (const char* mode : {"rb", "wb", "", "R", "r+"}) {
        EXPECT_TRUE(file.open(path.c_str(), mode, 9, 0)) << mode;
        EXPECT_EQ(file.openFailure(), UefFile::OpenFailure::unknownMode) << mode;
    }
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readBytes(path), uefBytes(9, 0, sampleChunks)) << "a refused mode must not touch the file";
    EXPECT_FALSE(file.open(path.c_str(), "r", 9, 0));
}

TEST(UefFile, FindChunkTypeStepsBeforeTestingAndWrapsOnce)
{
    const std::string dir = makeTempDirectory();
    const std::string path = dir + "/tape.uef";
    writePlainUef(path, 9, 0, {countChunk(0x0110, 5), {0x0000, {1}}, {0x0201, {2, 3}}});
    UefFile file;
    ASSERT_FALSE(file.open(path.c_str(), "r", 9, 0));
    EXPECT_EQ(file.chunkId(), 0x0110);
    EXPECT_FALSE(file.wrapped());

    // A type is the high byte of the id, so 0x02 matches 0x0201; findChunk compares the whole id.
    EXPECT_TRUE(file.findChunkType(0x02));
    EXPECT_EQ(file.chunkId(), 0x0201);
    EXPECT_FALSE(file.wrapped());

    EXPECT_TRUE(file.findChunkType(0x01));
    EXPECT_EQ(file.chunkId(), 0x0110) << "the only tape chunk is found again past the end";
    EXPECT_TRUE(file.wrapped());

    EXPECT_FALSE(file.findChunkType(0x07)) << "a type that does not occur";
    EXPECT_TRUE(file.wrapped());
    EXPECT_FALSE(file.findChunk(0x0777));
    EXPECT_TRUE(file.findChunk(0x0000));
    EXPECT_EQ(file.chunkLength(), 1u);
}

TEST(UefFile, HugeChunkLengthRunsIntoTheEndAndWraps)
{
    const std::string dir = makeTempDirectory();
    // Both lengths have the top bit set and turn negative if they pass through a signed 32-bit
    // integer, which could send the cursor backwards.
    for (const uint32_t length : {0x80000000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bytes = uefBytes(9, 0, {countChunk(0x0110, 7), {0x0100, {1, 2, 3}}});
        // 12 bytes of file header, 8 of the first chunk (id 2, length 4, data 2) and the 2 id
        // bytes of the second: its length starts at byte 22.
        const size_t lengthOffset = 12 + 8 + 2;
        for (int i = 0; i < 4; ++i)
            bytes[lengthOffset + i] = static_cast<uint8_t>(length >> (8 * i));
        const std::string path = dir + "/huge.uef";
        writeBytes(path, bytes);
        UefFile file;
        ASSERT_FALSE(file.open(path.c_str(), "r", 9, 0));
        ASSERT_FALSE(file.nextChunk());
        EXPECT_EQ(file.chunkId(), 0x0100);
        EXPECT_EQ(file.chunkLength(), length);
        uint8_t data[8];
        EXPECT_EQ(file.read(data, sizeof data), 3u) << "only the bytes the file holds arrive";
        // The chunk counts as done only when its claimed length has been read, not when the file
        // runs out.
        EXPECT_FALSE(file.chunkDone());
        EXPECT_FALSE(file.nextChunk());
        EXPECT_TRUE(file.wrapped());
        EXPECT_EQ(file.chunkId(), 0x0110);
    }
}

TEST(UefFile, ReadStopsAtTheEndOfTheChunk)
{
    const std::string dir = makeTempDirectory();
    const std::string path = dir + "/tape.uef";
    writeCompressedUef(path, 9, 0, {{0x0100, {10, 20, 30}}, {0x0100, {40}}});
    UefFile file;
    ASSERT_FALSE(file.open(path.c_str(), "r", 9, 0));
    uint8_t data[10];
    // The filler makes untouched bytes visible: data[3] must still be 0xEE after a read of ten
    // that yields three.
    std::memset(data, 0xEE, sizeof data);
    EXPECT_EQ(file.read(data, 10), 3u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{10, 20, 30, 0xEE}));
    EXPECT_TRUE(file.chunkDone());
    EXPECT_EQ(file.read(data, 10), 0u);
    EXPECT_EQ(data[0], 10) << "an empty read leaves the buffer untouched";
}

TEST(UefFile, FileWithoutChunksOpensButHoldsNoTape)
{
    const std::string dir = makeTempDirectory();
    // The second file stops three bytes into a chunk header that needs six, and must count as
    // having no chunk at all.
    for (const auto& bytes : {uefBytes(9, 0, {}), std::vector<uint8_t>{'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 9, 0, 0x10, 0x01, 2}}) {
        const std::string path = dir + "/empty.uef";
        writeBytes(path, bytes);
        UefFile file;
        ASSERT_FALSE(file.open(path.c_str(), "r", 9, 0));
        // wrapped is already true straight after opening, which is how a caller can tell that
        // there is nothing to play.
        EXPECT_TRUE(file.wrapped());
        EXPECT_FALSE(file.findChunkType(0x01));
        EXPECT_TRUE(file.wrapped());
    }
}

TEST(UefFile, ClosedOrWritingFileRefusesToRead)
{
    const std::string dir = makeTempDirectory();
    UefFile file;
    uint8_t byte = 0;
    // First a file never opened, then one open for writing: reads give 0 bytes and moves report
    // failure in both states.
    EXPECT_EQ(file.read(&byte, 1), 0u);
    EXPECT_TRUE(file.nextChunk());
    EXPECT_TRUE(file.writeChunk(0x0110, 1, &byte));
    ASSERT_FALSE(file.open((dir + "/out.uef").c_str(), "w", 9, 0));
    EXPECT_EQ(file.read(&byte, 1), 0u);
    EXPECT_TRUE(file.nextChunk());
    EXPECT_TRUE(file.rewind());
    EXPECT_FALSE(file.close());
    EXPECT_FALSE(file.isOpen());
}

}  // namespace
