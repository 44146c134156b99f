/*
 * Builds the tapes that the tests feed to the program and to TapeSession. Chunks from the small
 * builders go either through UefFile's own writer or through uefBytes, which lays the container
 * out by hand so that a tape can also stay in memory. CSW recordings are put together byte by byte
 * in the same way. The file helpers report trouble as gtest failures, so a broken fixture shows up
 * in the test that uses it. Temporary directories go on one shared list that is emptied when the
 * process exits.
 */
#include "TapeFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <zlib.h>

#include "core/TapeBlocks.h"
#include "core/uef/UefFile.h"

Chunk countChunk(uint16_t id, uint16_t count)
{
    // The cast keeps the low byte, so 1000 (0x03E8) becomes 0xE8, 0x03 whatever the byte order of
    // the host.
    return {id, {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)}};
}

Chunk twoCountChunk(uint16_t id, uint16_t first, uint16_t second)
{
    return {id, {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
                 static_cast<uint8_t>(second), static_cast<uint8_t>(second >> 8)}};
}

namespace {

std::vector<std::string>& directoriesToRemove()
{
    // Built on the first call, which makeTempDirectory makes before it registers the exit handler;
    // the list is therefore destroyed only after the handler has run.
    static std::vector<std::string> directories;
    return directories;
}

void removeDirectories()
{
    for (const std::string& directory : directoriesToRemove()) {
        // With an error code remove_all does not throw on a file system error; an exception
        // leaving an exit handler would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
}

}  // namespace

Chunk blockChunk(const std::string& name, uint16_t number, uint8_t fill)
{
    BlockHeader header;
    header.name = name;
    header.number = number;
    // encodeBlock gets a bare pointer, so this must agree with the size of the data below.
    header.length = 256;
    const std::vector<uint8_t> data(256, fill);
    Chunk chunk{0x0100, {}};
    // EXPECT, as the ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(encodeBlock(header, data.data(), chunk.data));
    return chunk;
}

std::string makeTempDirectory()
{
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tonecast-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "cannot make a temporary directory";
    // Only the first directory registers the handler; one run of it removes them all.
    if (directoriesToRemove().empty())
        std::atexit(removeDirectories);
    directoriesToRemove().push_back(pattern);
    return pattern;
}

void writeCompressedUef(const std::string& path, uint8_t minor, uint8_t major, const std::vector<Chunk>& chunks)
{
    UefFile file;
    // A true result means failure. ASSERT leaves only this function, so the calling test goes on
    // with the failure recorded.
    ASSERT_FALSE(file.open(path.c_str(), "w", minor, major));
    for (const Chunk& chunk : chunks)
        ASSERT_FALSE(file.writeChunk(chunk.id, static_cast<uint32_t>(chunk.data.size()), chunk.data.data()));
    ASSERT_FALSE(file.close());
}

std::vector<uint8_t> uefBytes(uint8_t minor, uint8_t major, const std::vector<Chunk>& chunks)
{
    // The zero ends the signature, and the minor version comes before the major: 0.10 is written
    // 10, 0.
    std::vector<uint8_t> bytes = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, minor, major};
    for (const Chunk& chunk : chunks) {
        const auto length = static_cast<uint32_t>(chunk.data.size());
        // Two bytes of id and four of length, low byte first: chunk 0x0110 with two bytes of data
        // starts 10 01 02 00 00 00.
        const uint8_t header[6] = {static_cast<uint8_t>(chunk.id), static_cast<uint8_t>(chunk.id >> 8),
                                   static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                   static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
        bytes.insert(bytes.end(), chunk.data.begin(), chunk.data.end());
    }
    return bytes;
}

void writePlainUef(const std::string& path, uint8_t minor, uint8_t major, const std::vector<Chunk>& chunks)
{
    writeBytes(path, uefBytes(minor, major, chunks));
}

std::vector<uint8_t> gzipWithFlush(const std::vector<uint8_t>& bytes, size_t split, size_t& flushOffset)
{
    z_stream stream = {};
    // 15 is the largest window; adding 16 asks zlib for a gzip header and trailer instead of its
    // own.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Ample room for the whole result, since neither deflate call is repeated to get more space.
    std::vector<uint8_t> out(bytes.size() * 2 + 1024);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(split);
    // A full flush also forgets the earlier data, so inflating can start at this point without it.
    deflate(&stream, Z_FULL_FLUSH);
    flushOffset = stream.total_out;
    // next_in already stands at `split`, where the first call left it. `split` may be at most the
    // size, or this would wrap.
    stream.avail_in = static_cast<uInt>(bytes.size() - split);
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& bytes)
{
    size_t flushOffset;
    // Everything comes before the flush, and finishing adds just the end of the stream.
    return gzipWithFlush(bytes, bytes.size(), flushOffset);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, with no failure reported here.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> rlePulses(const std::vector<uint32_t>& pulses)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t pulse : pulses) {
        // 0 has to take the long form because a 0 byte announces it: 255 is the single byte FF,
        // 256 becomes 00 00 01 00 00.
        if (pulse > 0 && pulse < 256) {
            bytes.push_back(static_cast<uint8_t>(pulse));
            continue;
        }
        bytes.push_back(0);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(pulse >> (8 * i)));
    }
    return bytes;
}

std::vector<uint8_t> cswBytes(const CswTape& tape)
{
    const char signature[] = "Compressed Square Wave\x1a";
    // 22 letters and spaces and the 0x1A; the string's own terminator is left out.
    std::vector<uint8_t> bytes(signature, signature + 23);
    bytes.push_back(tape.major);
    bytes.push_back(tape.minor);
    const auto put = [&bytes](uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // The version 1 header has a 16-bit rate and no pulse count, and comes to 32 bytes; the other
    // comes to 52 before its extension.
    if (tape.major == 1) {
        put(tape.rate, 2);
        bytes.push_back(tape.compression);
        bytes.push_back(tape.flags);
        put(0, 3);
    } else {
        put(tape.rate, 4);
        // Counts pulses, not the bytes they are coded in.
        put(static_cast<uint32_t>(tape.pulses.size()), 4);
        bytes.push_back(tape.compression);
        bytes.push_back(tape.flags);
        // One byte holds this length, so an extension can have 255 bytes at most.
        bytes.push_back(static_cast<uint8_t>(tape.extension.size()));
        const char encoder[16] = "tonecast tests";
        bytes.insert(bytes.end(), encoder, encoder + sizeof encoder);
        bytes.insert(bytes.end(), tape.extension.begin(), tape.extension.end());
    }
    std::vector<uint8_t> data = rlePulses(tape.pulses);
    if (tape.compression == 2) {
        // The bound covers the worst case; compress2 then replaces it with the size really used,
        // to which the buffer is cut.
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        std::vector<uint8_t> packed(size);
        EXPECT_EQ(compress2(packed.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
        packed.resize(size);
        data = packed;
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}
