/*
 * Plays UEF tapes built chunk by chunk and checks the bit periods that TapeBitSource delivers for
 * them. The cases are written to temporary files and go through playTapeFile, which opens the
 * file, attaches it to a source, primes the source and then pulls one period per nextPiece until
 * the file reports that it has wrapped. The file is asked again after each nextPiece, because the
 * piece that wraps is not part of the tape. Expected lists are put together from tone, repeated
 * and the + operator. The last test drives the source by hand to look past the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TapeFixture.h"
#include "core/uef/TapeBitSource.h"
#include "core/uef/UefFile.h"

namespace {

// Both fields count for equality, so a silent period must also carry the expected bit, which the
// tables give as 1.
struct BitPeriod {
    int bit;
    bool silent;
    bool operator==(const BitPeriod& other) const { return bit == other.bit && silent == other.silent; }
};

// GoogleTest finds this through the namespace of BitPeriod and prints the elements of differing
// lists with it, {1, true} as "silent 1". Without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const BitPeriod& period)
{
    return out << (period.silent ? "silent " : "") << period.bit;
}

std::vector<BitPeriod> tone(std::initializer_list<int> bits)
{
    std::vector<BitPeriod> periods;
    for (int bit : bits)
        periods.push_back({bit, false});
    return periods;
}

// count must not be negative: the cast to size_t would turn -1 into a huge length.
std::vector<BitPeriod> repeated(int count, int bit, bool silent)
{
    return std::vector<BitPeriod>(static_cast<size_t>(count), BitPeriod{bit, silent});
}

// The left side is taken by value, so a chain of + grows a copy and leaves the named operands as
// they were.
std::vector<BitPeriod> operator+(std::vector<BitPeriod> a, const std::vector<BitPeriod>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Everything the tape plays: the bit periods delivered until the tape wraps
// past its end (the period at which it wraps is not heard).
struct PlayedTape {
    std::vector<BitPeriod> periods;
    int32_t finalBaseFrequency;
};

// Stops at the wrap or after limit periods, whichever comes first, so a source that never reaches
// the end cannot hang the test. A case that expects more than 10,000 periods must pass a higher
// limit, or its list is cut off there.
PlayedTape playTapeFile(const std::string& path, size_t limit = 10000)
{
    UefFile file;
    PlayedTape played{{}, 0};
    // A nonzero result means that the open failed. ADD_FAILURE is used because the ASSERT macros
    // do not compile in a function that returns a value; the caller gets an empty tape.
    if (file.open(path.c_str(), "r", 9, 0)) {
        ADD_FAILURE() << "cannot open " << path;
        return played;
    }
    TapeBitSource source;
    source.tape = &file;
    source.prime();
    while (!file.wrapped() && played.periods.size() < limit) {
        const int bit = source.nextPiece();
        // nextPiece may itself move the file past its end, so the loop condition is not enough:
        // without this second check the wrapping period would be added to the list.
        if (!file.wrapped())
            played.periods.push_back({bit, source.silent});
    }
    played.finalBaseFrequency = source.baseFrequency;
    return played;
}

// minor is the part after the point: 9 writes a 0.09 file, 8 a 0.08 one.
PlayedTape playTape(uint8_t minor, const std::vector<Chunk>& chunks)
{
    const std::string path = makeTempDirectory() + "/tape.uef";
    writeCompressedUef(path, minor, 0, chunks);
    return playTapeFile(path);
}

struct TapeCase {
    const char* name;
    uint8_t minorVersion;
    std::vector<Chunk> chunks;
    std::vector<BitPeriod> expected;
};

const uint8_t version09 = 9;
const uint8_t version08 = 8;

TEST(TapeBitSource, ChunkTypesDeliverTheirBitPeriods)
{
    // 0x41 is 01000001, so LSB first it gives 1 0 0 0 0 0 1 0 between the start bit 0 and the stop
    // bit 1. The first byte of a 0.09 0x0102 chunk is the number of bits to drop: 16 less 3 leaves
    // 13, 8 less 8 leaves none. A 0x0110 or 0x0112 count plays one period more than it says, but 0
    // plays none. 0x0111 with 2 and 3 gives 2 + 10 ones, a 0 and 3 ones. In a 0.08 file a gap of 5
    // is 1200 x 5 / 1000 = 6 periods, plus one.
    const TapeCase cases[] = {
        {"0x0100 byte 0x41: start bit, LSB first, stop bit", version09, {{0x0100, {0x41}}},
         tone({0, 1, 0, 0, 0, 0, 0, 1, 0, 1})},
        {"0x0100 two bytes", version09, {{0x0100, {0xFF, 0x00}}},
         tone({0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"0x0102 with 3 unused bits: 13 bits MSB first", version09, {{0x0102, {3, 0xA0, 0xFF}}},
         tone({1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1})},
        {"0x0102 in a 0.08 file has no unused-bits byte", version08, {{0x0102, {0xA0}}},
         tone({1, 0, 1, 0, 0, 0, 0, 0})},
        {"0x0102 with no bits left is skipped", version09, {{0x0102, {8, 0xFF}}, countChunk(0x0110, 0), countChunk(0x0110, 1)},
         tone({1, 1})},
        {"0x0110 count 2: three 1 bits", version09, {countChunk(0x0110, 2)}, tone({1, 1, 1})},
        {"0x0110 count 0 is skipped", version09, {countChunk(0x0110, 0), {0x0100, {0x00}}},
         tone({0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"0x0112 count 5: six silent periods", version09, {countChunk(0x0112, 5), countChunk(0x0110, 0), countChunk(0x0110, 1)},
         repeated(6, 1, true) + tone({1, 1})},
        {"0x0112 count 5 in a 0.08 file: 6 ms-scaled periods plus one", version08, {countChunk(0x0112, 5)},
         repeated(7, 1, true)},
        {"0x0111 counts 0 and 1", version09, {twoCountChunk(0x0111, 0, 1)},
         repeated(10, 1, false) + tone({0, 1})},
        {"0x0111 counts 2 and 3", version09, {twoCountChunk(0x0111, 2, 3)},
         repeated(12, 1, false) + tone({0, 1, 1, 1})},
        {"0x0111 with no ones after the 0 ends right after it", version09,
         {twoCountChunk(0x0111, 0, 0), {0x0100, {0xFF}}},
         repeated(10, 1, false) + tone({0}) + tone({0, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
        {"0x0111 in a 0.08 file: 1200 x (0+1)/1000 = 1, +10; 1200 x 5/1000 = 6", version08,
         {twoCountChunk(0x0111, 0, 5)}, repeated(10, 1, false) + tone({0}) + repeated(6, 1, false)},
        {"other chunk types are passed over", version09,
         {{0x0000, {'x'}}, {0x0104, {1, 2, 3}}, countChunk(0x0110, 1), {0x0114, {1, 2, 3, 4}}, {0x0200, {}}, countChunk(0x0112, 0),
          countChunk(0x0110, 0)},
         tone({1, 1})},
        {"the first chunk of the file is played", version09, {countChunk(0x0110, 1), countChunk(0x0112, 1)},
         tone({1, 1}) + repeated(2, 1, true)},
        {"a gap then tone: silence follows the chunk", version09, {countChunk(0x0112, 0), countChunk(0x0112, 1), countChunk(0x0110, 0), countChunk(0x0110, 1)},
         repeated(2, 1, true) + tone({1, 1})},
        {"16-bit values: a byte missing from the chunk reads as 0", version09, {{0x0110, {3}}, {0x0110, {}}, {0x0112, {}}},
         tone({1, 1, 1, 1})},
        {"0x0100 with no data plays nothing", version09, {{0x0100, {}}, countChunk(0x0110, 0), countChunk(0x0110, 1)},
         tone({1, 1})},
        {"no tape chunk at all", version09, {{0x0000, {'x'}}, {0x0200, {1}}}, {}},
    };
    for (const TapeCase& c : cases) {
        const PlayedTape played = playTape(c.minorVersion, c.chunks);
        EXPECT_EQ(played.periods, c.expected) << c.name;
    }
}

TEST(TapeBitSource, BaseFrequencyChunk)
{
    struct FrequencyCase {
        const char* name;
        std::vector<uint8_t> data;
        int32_t expected;
    };
    // The value is stored low byte first, so 0x60, 0x09 is 0x0960 = 2400. Where the chunk is
    // ignored, the expected 1200 is the frequency the source has without one.
    const FrequencyCase cases[] = {
        {"0x60 0x09 is 2400", {0x60, 0x09}, 2400},
        {"only the first two bytes count", {0x60, 0x09, 0x12, 0x34}, 2400},
        {"the highest value", {0xFF, 0xFF}, 65535},
        {"a missing high byte reads as 0", {0x60}, 0x60},
        {"0 is ignored", {0x00, 0x00}, 1200},
        {"an empty chunk is ignored", {}, 1200},
    };
    for (const FrequencyCase& c : cases) {
        // The tone behind the chunk shows that play goes on, and that a 0.09 count does not scale:
        // it is two 1 bits at 65535 as at 1200.
        const PlayedTape played = playTape(version09, {{0x0113, c.data}, countChunk(0x0110, 1)});
        EXPECT_EQ(played.finalBaseFrequency, c.expected) << c.name;
        EXPECT_EQ(played.periods, tone({1, 1})) << c.name;
    }
}

TEST(TapeBitSource, MillisecondCountsScaleWithTheBaseFrequency)
{
    // Only the number of periods is compared. With a base frequency of 1, 1 x 999 / 1000 truncates
    // to 0, and then the extra period is not played either.
    struct ScalingCase {
        const char* name;
        std::vector<Chunk> chunks;
        size_t expectedPeriods;
    };
    // 0.08 files give 0x0110 and 0x0112 counts in milliseconds:
    // periods = baseFrequency x count / 1000, truncated, and one more.
    const ScalingCase cases[] = {
        {"1000 ms at 1200 Hz", {countChunk(0x0110, 1000)}, 1200 + 1},
        {"999 ms at 1200 Hz truncates", {countChunk(0x0110, 999)}, 1198 + 1},
        {"0 ms after scaling is skipped", {{0x0113, {0x01, 0x00}}, countChunk(0x0110, 999)}, 0},
        // 65,535 x 65,535 overflows 32 bits: 4,294,836,225 / 1000.
        {"65535 ms at 65535 Hz", {{0x0113, {0xFF, 0xFF}}, countChunk(0x0112, 65535)}, 4294836 + 1},
    };
    const std::string dir = makeTempDirectory();
    for (const ScalingCase& c : cases) {
        writeCompressedUef(dir + "/tape.uef", version08, 0, c.chunks);
        // The longest case has 4,294,837 periods, far beyond the default limit.
        const PlayedTape played = playTapeFile(dir + "/tape.uef", 5000000);
        EXPECT_EQ(played.periods.size(), c.expectedPeriods) << c.name;
    }
}

TEST(TapeBitSource, ChunksCutShortByTheEndOfTheFileEndWithTheirData)
{
    // chunk holds the data really present, claimedLength what its header says instead. 2^29 bytes
    // are 2^32 bits, a count that no longer fits in 32 bits.
    struct CutCase {
        const char* name;
        Chunk chunk;
        uint32_t claimedLength;
        std::vector<BitPeriod> expected;
    };
    const CutCase cases[] = {
        {"0x0100 claiming 5 bytes, holding 2", {0x0100, {0x00, 0xFF}}, 5,
         tone({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
        {"0x0100 claiming 3 bytes, holding none", {0x0100, {}}, 3, {}},
        {"0x0100 claiming 4 GB, holding 1", {0x0100, {0x41}}, 0xFFFFFFFF, tone({0, 1, 0, 0, 0, 0, 0, 1, 0, 1})},
        {"0x0102 claiming 10 bytes, holding p and 1", {0x0102, {0, 0xF0}}, 10, tone({1, 1, 1, 1, 0, 0, 0, 0})},
        {"0x0102 claiming 2^29 bytes, holding p only", {0x0102, {0}}, 0x20000000, {}},
    };
    const std::string dir = makeTempDirectory();
    for (const CutCase& c : cases) {
        std::vector<uint8_t> bytes = uefBytes(version09, 0, {c.chunk});
        // The 12-byte file header and the 2-byte chunk type precede the length, which is stored
        // low byte first: a claim of 5 puts 05 00 00 00 at offsets 14 to 17.
        for (int i = 0; i < 4; ++i)
            bytes[12 + 2 + i] = static_cast<uint8_t>(c.claimedLength >> (8 * i));
        writeBytes(dir + "/cut.uef", bytes);
        EXPECT_EQ(playTapeFile(dir + "/cut.uef").periods, c.expected) << c.name;
    }
}

TEST(TapeBitSource, EndOfTapeIsSilentAndStaysSo)
{
    const std::string path = makeTempDirectory() + "/tape.uef";
    writeCompressedUef(path, version09, 0, {countChunk(0x0110, 1)});
    UefFile file;
    ASSERT_FALSE(file.open(path.c_str(), "r", 9, 0));
    TapeBitSource source;
    source.tape = &file;
    source.prime();
    EXPECT_FALSE(source.silent);
    // A count of 1 plays as two 1 bits, so these two calls use up the tape and the third one
    // wraps.
    source.nextPiece();
    source.nextPiece();
    EXPECT_FALSE(file.wrapped());
    source.nextPiece();
    EXPECT_TRUE(file.wrapped());
    // Silence and the wrapped state must last however often the source is asked again; the tape
    // must not start over.
    for (int i = 0; i < 100; ++i) {
        source.nextPiece();
        ASSERT_TRUE(source.silent);
        ASSERT_TRUE(file.wrapped());
    }
}

}  // namespace
