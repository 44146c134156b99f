// A damaged gzip stream plays exactly what zlib's gz reader delivers before
// the damage, and then ends as a plain file of those bytes would end.
#include <string>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TapeFixture.h"

namespace {

const std::string program = TONECAST_PROGRAM;

// A tape larger than the gz reader's output buffer, so that some of it is
// delivered before damage in its middle is found.
std::vector<uint8_t> tapeBytes()
{
    std::vector<uint8_t> data(30000);
    // The fixed seed makes each run build the same tape. Arithmetic on uint32_t wraps modulo 2^32,
    // and bits 16 to 23 are taken because the low bits of such a generator repeat quickly: the
    // lowest one merely alternates.
    uint32_t state = 12345;
    for (uint8_t& byte : data) {
        state = state * 1103515245 + 12345;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return uefBytes(9, 0, {countChunk(0x0110, 300), {0x0100, data}, countChunk(0x0110, 300)});
}

// The oracle: what zlib's gz reader delivers of the file, byte by byte.
std::vector<uint8_t> deliveredByZlib(const std::string& path, bool& damageReported)
{
    std::vector<uint8_t> delivered;
    gzFile file = gzopen(path.c_str(), "rb");
    // An int, so that a data byte of 0xFF stays distinct from the -1 that ends the loop.
    int byte;
    while ((byte = gzgetc(file)) != -1)
        delivered.push_back(static_cast<uint8_t>(byte));
    // gzgetc returns -1 both at a proper end and on damage, so the error state tells them apart.
    // It must be read before gzclose frees the file. A stream cut short gives Z_BUF_ERROR, while
    // an invalid block or a wrong checksum gives Z_DATA_ERROR.
    int error = Z_OK;
    gzerror(file, &error);
    damageReported = error == Z_DATA_ERROR || error == Z_BUF_ERROR;
    gzclose(file);
    return delivered;
}

struct Played {
    std::string output;
    std::vector<uint8_t> sound;
};

Played play(const std::string& path)
{
    const std::string directory = makeTempDirectory();
    // The echo follows a semicolon, so the exit status is printed whether or not the program
    // succeeds, and it becomes part of the compared output.
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(program) + " " + shellQuoted(path)
                                    + " file < /dev/null; echo \"exit $?\"");
    return {run.output, readBytes(directory + "/sound.raw")};
}

TEST(DamagedGzip, PlaysWhatZlibDeliversThenEndsAsAtEndOfFile)
{
    const std::vector<uint8_t> tape = tapeBytes();
    const size_t split = 20000;
    size_t flush = 0;
    const std::vector<uint8_t> whole = gzipWithFlush(tape, split, flush);
    // The byte at flush begins a new deflate block, so overwriting it spoils that block's header
    // and leaves the data before it intact. The gzip trailer is a 4-byte CRC followed by a 4-byte
    // length, which puts the first CRC byte at size - 8.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        // 0x07: the last block, of the reserved type 3.
        {"an invalid block after the flush", [&] { auto b = whole; b[flush] = 0x07; return b; }()},
        {"cut off at the flush", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(flush))},
        {"a wrong checksum", [&] { auto b = whole; b[b.size() - 8] ^= 0xFF; return b; }()},
    };
    const std::string directory = makeTempDirectory();
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        const std::string path = directory + "/damaged.uef.gz";
        writeBytes(path, damaged.bytes);
        bool damageReported = false;
        const std::vector<uint8_t> delivered = deliveredByZlib(path, damageReported);
        ASSERT_TRUE(damageReported);
        // A UEF header takes 12 bytes, so anything longer reaches into the chunks. The upper bound
        // below also keeps std::equal, which takes its length from delivered, inside tape.
        ASSERT_GT(delivered.size(), 12u);
        ASSERT_LT(delivered.size(), tape.size());
        ASSERT_TRUE(std::equal(delivered.begin(), delivered.end(), tape.begin()));
        const std::string prefix = directory + "/delivered.uef";
        writeBytes(prefix, delivered);

        const Played fromDamaged = play(path);
        const Played fromPrefix = play(prefix);
        // Equal outputs alone would also be seen if both runs failed alike, so success and a
        // non-empty sound are checked separately.
        EXPECT_NE(fromDamaged.output.find("Done\nexit 0\n"), std::string::npos) << fromDamaged.output;
        EXPECT_EQ(fromDamaged.output, fromPrefix.output);
        EXPECT_GT(fromDamaged.sound.size(), 0u);
        EXPECT_TRUE(fromDamaged.sound == fromPrefix.sound)
            << fromDamaged.sound.size() << " bytes against " << fromPrefix.sound.size();
    }
}

TEST(DamagedGzip, DamagedBeforeItsHeaderCanBeReadIsRefused)
{
    const std::vector<uint8_t> tape = tapeBytes();
    size_t flush = 0;
    // Five bytes end inside the 12-byte UEF header, so damage at flush leaves the header
    // incomplete.
    const std::vector<uint8_t> whole = gzipWithFlush(tape, 5, flush);
    // The first deflate block starts at byte 10, right after the fixed gzip header; the last case
    // keeps just those ten bytes.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"an invalid first block", [&] { auto b = whole; b[10] = 0x07; return b; }()},
        {"an invalid block within the header", [&] { auto b = whole; b[flush] = 0x07; return b; }()},
        {"cut off within the header", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(flush))},
        {"the gzip header alone", std::vector<uint8_t>(whole.begin(), whole.begin() + 10)},
    };
    const std::string directory = makeTempDirectory();
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        const std::string path = directory + "/damaged.uef.gz";
        writeBytes(path, damaged.bytes);
        const Played played = play(path);
        EXPECT_EQ(played.output, "ERROR : cannot open UEF\nexit 2\n");
    }
}

}  // namespace
