/*
 * Builds zip archives for tests in two ways: on disk through libzip, or in memory byte by byte.
 * The libzip path queues the members and writes them out when the archive is closed, so a test
 * gets a well-formed file. The in-memory path fills two buffers in one pass, the local headers
 * with their data and the central directory, then joins them and adds the end record. Its headers
 * can state a size or CRC that the data does not have.
 */
#include "ZipFixture.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

// The ASSERT macros return from this function only, so a caller goes on after a failure unless it
// checks for one itself.
void writeZip(const std::string& path, const std::vector<ZipMember>& members)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "libzip error " << error;
    for (const ZipMember& member : members) {
        // libzip reads the bytes at zip_close, from the caller's memory.
        zip_source_t* source = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
        ASSERT_NE(source, nullptr);
        // On success the archive owns the source. Without an overwrite flag a name already added
        // gives -1, so duplicate names fail the next assertion.
        const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        const auto entry = static_cast<zip_uint64_t>(index);
        ASSERT_EQ(zip_set_file_compression(archive, entry, member.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0), 0);
        if (member.encrypted) {
            ASSERT_EQ(zip_file_set_encryption(archive, entry, ZIP_EM_AES_256, "secret"), 0) << zip_strerror(archive);
        }
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

namespace {

// Low byte first, as zip stores its numbers; bits above the sixteenth are dropped.
void put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::vector<uint8_t> rawDeflate(const std::vector<uint8_t>& bytes)
{
    z_stream stream{};
    // Negative window bits give a bare deflate stream without zlib's header and trailer, which is
    // what zip's method 8 holds. EXPECT is used because ASSERT cannot return from a function with
    // a result.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound needs the initialised stream, and gives room for one Z_FINISH call to complete.
    std::vector<uint8_t> out(deflateBound(&stream, bytes.size()));
    stream.next_in = const_cast<uint8_t*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

// The layout of the zip format: a local header and the data of each member,
// then the central directory, one entry a member, and its end record.
std::vector<uint8_t> rawZipBytes(const std::vector<RawZipMember>& members)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> directory;
    for (const RawZipMember& member : members) {
        const std::vector<uint8_t> data = member.deflated ? rawDeflate(member.bytes) : member.bytes;
        // The CRC covers the unpacked bytes even when the data is deflated; the added error wraps
        // at 32 bits.
        const auto crc = static_cast<uint32_t>(crc32(0, member.bytes.data(), static_cast<uInt>(member.bytes.size())))
            + member.crcError;
        const uint32_t size = member.statedSize != 0 ? member.statedSize : static_cast<uint32_t>(member.bytes.size());
        // Taken before the local header is appended, since the directory must point at its
        // signature. After a first member with a 5-byte name and 10 data bytes, the next offset is
        // 30 + 5 + 10 = 45.
        const auto offset = static_cast<uint32_t>(out.size());
        const auto method = member.deflated ? 8u : 0u;
        // These 26 bytes are the same in both headers, so a false size or CRC is stated
        // consistently.
        auto common = [&](std::vector<uint8_t>& header) {
            put16(header, 20);  // version needed
            put16(header, 0);   // flags
            put16(header, method);
            put16(header, 0);       // time
            put16(header, 0x21);    // date: 1980-01-01
            put32(header, crc);
            put32(header, static_cast<uint32_t>(data.size()));
            put32(header, size);
            put16(header, static_cast<uint32_t>(member.name.size()));
            put16(header, 0);  // extra field
        };
        put32(out, 0x04034b50);
        common(out);
        out.insert(out.end(), member.name.begin(), member.name.end());
        out.insert(out.end(), data.begin(), data.end());

        put32(directory, 0x02014b50);
        put16(directory, 20);  // made by
        common(directory);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory.insert(directory.end(), member.name.begin(), member.name.end());
    }
    // Must be read before the directory is appended, while the size of `out` is still where the
    // directory begins.
    const auto directoryOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The entry count goes in twice: for this disk and for the whole archive, which are equal on a
    // single disk.
    put16(out, static_cast<uint32_t>(members.size()));
    put16(out, static_cast<uint32_t>(members.size()));
    put32(out, static_cast<uint32_t>(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}
