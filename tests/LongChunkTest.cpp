// Chunk lengths are 32-bit, so a raw bit chunk can hold up to 2^35 bits: its
// count of delivered bits must not run out of range before it ends.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TapeFixture.h"
#include "core/uef/TapeBitSource.h"
#include "core/uef/UefFile.h"

namespace {

TEST(LongChunk, RawBitChunkPastTwoToTheThirtyFirstBitsEndsAtItsCount)
{
    const std::string path = makeTempDirectory() + "/raw.uef";
    writePlainUef(path, 9, 0, {{0x0102, {3, 0xA0, 0xFF}}});
    UefFile tape;
    ASSERT_FALSE(tape.open(path.c_str(), "r", 9, 0));
    TapeBitSource source;
    source.tape = &tape;
    source.prime();
    // As if the chunk held 2^31 + 8 bits and all but its last 13 had been
    // delivered; those 13 are the bits of 0xA0 0xFF less the 3 unused ones.
    const int64_t delivered = INT32_MAX - 5;
    source.bitsDelivered = delivered;
    source.totalBits = delivered + 13;
    const std::vector<int> expected = {1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    std::vector<int> bits;
    for (size_t i = 0; i < expected.size(); ++i)
        bits.push_back(source.nextPiece());
    EXPECT_EQ(bits, expected);
    EXPECT_TRUE(source.needChunk);
}

}  // namespace
