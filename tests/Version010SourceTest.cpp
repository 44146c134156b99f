// What each chunk of a version 0.10 file plays, as waveform pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TapeFixture.h"
#include "core/uef/TapeBitSource.h"
#include "core/uef/UefFile.h"

namespace {

// Builds small tapes chunk by chunk, runs them through TapeBitSource and compares the waveform
// pieces that come out with lists written by hand. play() writes the chunks to a temporary file,
// opens it and collects pieces until the file wraps; expectCases() does this for a table of named
// cases. The helpers above the tests form a small notation for expected lists: + joins, * repeats,
// and bits(), slowBits(), of() and gap() make the parts. Carriers often follow a chunk that should
// be skipped or ignored, so that a case also shows the source going on to the next chunk.
const uint8_t version010 = 10;

// One call of nextPiece() as the tests see it. A kind of 0 or 1 is a whole bit period, one slow
// cycle or two fast ones; the other kinds are named constants such as fastCycle. The seconds stay
// 0 for anything but timedSilence.
struct Piece {
    int kind;
    bool inverted = false;
    double seconds = 0;
    // The seconds are compared exactly, so an expected gap must be a value the source reaches
    // without a rounding difference, such as 600 / 2400.0 = 0.25.
    bool operator==(const Piece& other) const
    {
        return kind == other.kind && inverted == other.inverted && seconds == other.seconds;
    }
};

// GoogleTest prints pieces through this when a comparison fails, finding it because it stands in
// the same namespace as Piece.
std::ostream& operator<<(std::ostream& out, const Piece& piece)
{
    // The kind is the index here, so the order must follow the values of the kind constants, with
    // 0 and 1 first. A new kind needs its name in the matching place, or the lookup reads past the
    // end.
    static const char* const names[] = {"0", "1", "fast", "slowLow", "slowHigh", "fastLow", "fastHigh", "gap"};
    out << names[piece.kind] << (piece.inverted ? "~" : "");
    if (piece.kind == timedSilence)
        out << "(" << piece.seconds << " s)";
    return out;
}

using Pieces = std::vector<Piece>;

// The left list comes in by value, so appending to it leaves the caller's list as it was.
Pieces operator+(Pieces a, const Pieces& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A count of 0 or less gives an empty list.
Pieces operator*(int times, const Pieces& pieces)
{
    Pieces repeated;
    for (int i = 0; i < times; ++i)
        repeated = repeated + pieces;
    return repeated;
}

// One piece for one bit, in playing order, at the fast rate: bits({0, 1}) is one slow cycle, then
// two fast ones.
Pieces bits(std::initializer_list<int> values)
{
    Pieces pieces;
    for (int value : values)
        pieces.push_back({value});
    return pieces;
}

// Each bit four bit periods long, as the slow encoding plays it.
Pieces slowBits(std::initializer_list<int> values)
{
    Pieces pieces;
    // slowBits({0, 1}) becomes 0 0 0 0 1 1 1 1, so a slow 1 bit is eight fast cycles.
    for (int value : values)
        pieces = pieces + 4 * Pieces{{value}};
    return pieces;
}

// For kinds that are no whole bit, such as the single fast cycle left over from an odd carrier
// count.
Pieces of(int kind, int times = 1)
{
    return times * Pieces{{kind}};
}

Pieces gap(double seconds)
{
    return {{timedSilence, false, seconds}};
}

// Low byte first whatever the host's byte order, since the shifts work on the value: 1.0f is
// 0x3F800000 and gives 00 00 80 3F. The memcpy reads the bits without breaking the aliasing rules.
std::vector<uint8_t> floatBytes(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

Chunk floatChunk(uint16_t id, float value)
{
    return {id, floatBytes(value)};
}

// The text ends with a zero byte, which the string's own range does not include.
Chunk textChunk(uint16_t id, const std::string& text)
{
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return {id, data};
}

// The base frequency stays 0 when the file could not be opened, which differs from any frequency
// the cases expect.
struct Played {
    Pieces pieces;
    double baseFrequency = 0;
};

// Collects the pieces of one pass through a tape made of these chunks. The file is declared before
// the source that points to it, so it outlives that pointer.
Played play(const std::vector<Chunk>& chunks)
{
    const std::string path = makeTempDirectory() + "/tape.uef";
    writeCompressedUef(path, version010, 0, chunks);
    UefFile file;
    Played played;
    // open() returns nonzero on failure. ADD_FAILURE is used because the ASSERT macros cannot
    // return from a function that has a result.
    if (file.open(path.c_str(), "r", 10, 0)) {
        ADD_FAILURE() << "cannot open " << path;
        return played;
    }
    TapeBitSource source;
    source.tape = &file;
    source.prime();
    // The limit on pieces ends the loop even if a faulty source never reaches the end of the tape.
    while (!file.wrapped() && played.pieces.size() < 10000) {
        const int kind = source.nextPiece();
        // The end shows up only after a piece has been asked for, so the piece from the call that
        // wrapped is not part of the expected list and is dropped.
        if (file.wrapped())
            break;
        // The source reports silence twice, by its flag and by the kind of piece, and the two must
        // agree at each step.
        EXPECT_EQ(source.silent, kind == timedSilence) << "piece " << played.pieces.size();
        // silenceSeconds is read for a gap alone; for other kinds, whatever it holds is replaced
        // by 0 so that the comparison ignores it.
        played.pieces.push_back({kind, source.inverted, kind == timedSilence ? source.silenceSeconds : 0});
    }
    // Read after the last piece, so this is the frequency in force at the end of the tape.
    played.baseFrequency = source.baseFrequency;
    return played;
}

struct PieceCase {
    const char* name;
    std::vector<Chunk> chunks;
    Pieces expected;
};

// EXPECT rather than ASSERT lets the remaining cases run after one fails, and the name tells which
// one it was.
void expectCases(const std::vector<PieceCase>& cases)
{
    for (const PieceCase& c : cases)
        EXPECT_EQ(play(c.chunks).pieces, c.expected) << c.name;
}

// A run of bits at a slow and a fast rate: what 0x0100 byte 0x41 frames to.
const std::initializer_list<int> framed41 = {0, 1, 0, 0, 0, 0, 0, 1, 0, 1};
// 0xAA is 10101010, so least significant bit first it is 0 1 0 1 0 1 0 1, between start bit 0 and
// stop bit 1.
const std::initializer_list<int> framedAA = {0, 0, 1, 0, 1, 0, 1, 0, 1, 1};

}  // namespace

// The first byte of 0x0102 tells how many bits of the rest to leave out: {6, 0x02} has 8 - 6 = 2
// bits, 0 then 1, and {8, 0xFF} has none. The lone 0xB0 is the low byte of 1200 (0x04B0), so
// reading it as a whole value, or as a return to 1200, would show up as a changed rate.
TEST(Version010Source, DataChunksInBothEncodings)
{
    expectCases({
        {"0x0100 byte 0x41: start bit, LSB first, stop bit", {{0x0100, {0x41}}}, bits(framed41)},
        {"0x0117 300 makes every bit four bit periods", {countChunk(0x0117, 300), {0x0100, {0x41}}},
         slowBits(framed41)},
        {"0x0117 1200 goes back; other values change nothing",
         {countChunk(0x0117, 300), countChunk(0x0117, 600), {0x0100, {0x41}}, countChunk(0x0117, 1200),
          {0x0100, {0x41}}},
         slowBits(framed41) + bits(framed41)},
        {"a 0x0117 chunk without its whole value changes nothing", {countChunk(0x0117, 300), {0x0117, {0xB0}},
          {0x0100, {0x41}}}, slowBits(framed41)},
        {"0x0102: (3 - 1) x 8 - 3 = 13 bits, least significant first", {{0x0102, {3, 0x05, 0xFF}}},
         bits({1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1})},
        {"0x0102 at 300 baud", {countChunk(0x0117, 300), {0x0102, {6, 0x02}}}, slowBits({0, 1})},
        {"0x0102 with no bits is skipped", {{0x0102, {8, 0xFF}}, countChunk(0x0110, 2)}, bits({1})},
    });
}

// The data of 0x0104 is the number of data bits, the parity letter, the stop bits as a signed
// byte, then the packets. With one data bit, 0xFE contributes just its lowest bit, 0, so even
// parity is 0; counting all seven ones would give 1. A negative stop count adds one fast cycle,
// which 300 baud does not stretch. Version 2.10 must compare by its parts, 10 after 4, not as the
// decimal 2.1.
TEST(Version010Source, DefinedFormatPackets)
{
    // With this origin first, 'E' on 0x03, which has two ones, plays parity 1, and 'O' plays 0.
    const Chunk swappingTool = textChunk(0x0000, "MakeUEF V2.3.");
    expectCases({
        {"8N1 frames as 0x0100 does", {{0x0104, {8, 'N', 1, 0x41}}}, bits(framed41)},
        {"7E1: data 0x03 has two ones, even parity 0", {{0x0104, {7, 'E', 1, 0x03}}},
         bits({0, 1, 1, 0, 0, 0, 0, 0, 0, 1})},
        {"7O1: odd parity 1", {{0x0104, {7, 'O', 1, 0x03}}}, bits({0, 1, 1, 0, 0, 0, 0, 0, 1, 1})},
        {"only the data bits count for parity", {{0x0104, {1, 'E', 1, 0xFE}}}, bits({0, 0, 0, 1})},
        {"two stop bits, two packets", {{0x0104, {2, 'N', 2, 0x01, 0x02}}}, bits({0, 1, 0, 1, 1, 0, 0, 1, 1, 1})},
        {"stop bits -2: two stop bits and one extra cycle", {{0x0104, {1, 'N', 0xFE, 0x01}}},
         bits({0, 1, 1, 1}) + of(fastCycle)},
        {"no stop bits", {{0x0104, {2, 'N', 0, 0x03}}}, bits({0, 1, 1})},
        {"at 300 baud the extra cycle stays one cycle", {countChunk(0x0117, 300), {0x0104, {1, 'N', 0xFF, 0x00}}},
         slowBits({0, 0, 1}) + of(fastCycle)},
        {"0 or 9 data bits: the chunk is skipped",
         {{0x0104, {0, 'N', 1, 0x41}}, {0x0104, {9, 'N', 1, 0x41}}, {0x0104, {8, 'N'}}, countChunk(0x0110, 2)},
         bits({1})},
        {"a tool version before 2.4 swapped even and odd", {swappingTool, {0x0104, {7, 'E', 1, 0x03}}},
         bits({0, 1, 1, 0, 0, 0, 0, 0, 1, 1})},
        {"and the other way round", {swappingTool, {0x0104, {7, 'O', 1, 0x03}}},
         bits({0, 1, 1, 0, 0, 0, 0, 0, 0, 1})},
        {"0.3b is before 2.4 too", {textChunk(0x0000, "MakeUEF 0.3b"), {0x0104, {7, 'E', 1, 0x03}}},
         bits({0, 1, 1, 0, 0, 0, 0, 0, 1, 1})},
        {"2.4 and 2.10 are not", {textChunk(0x0000, "MakeUEF V2.4"), textChunk(0x0000, "MakeUEF V2.10"),
          {0x0104, {7, 'E', 1, 0x03}}}, bits({0, 1, 1, 0, 0, 0, 0, 0, 0, 1})},
        {"an origin naming another tool swaps nothing", {textChunk(0x0000, "Recorded by hand, 1.0"),
          {0x0104, {7, 'E', 1, 0x03}}}, bits({0, 1, 1, 0, 0, 0, 0, 0, 0, 1})},
    });
}

// Five carrier cycles make two whole bit periods and one fast cycle. Carriers keep their length at
// 300 baud, while the dummy byte between them is stretched. A gap of 500 at a base frequency of
// 1000 lasts 500 / 2000 = 0.25 seconds.
TEST(Version010Source, CarriersAndGaps)
{
    expectCases({
        {"0x0110 counts cycles at twice the base frequency, two to a bit period", {countChunk(0x0110, 5)},
         bits({1, 1}) + of(fastCycle)},
        {"an even count", {countChunk(0x0110, 4)}, bits({1, 1})},
        {"a count of 0 is skipped", {countChunk(0x0110, 0), countChunk(0x0110, 1)}, of(fastCycle)},
        {"0x0111: first carrier, the framed dummy byte 0xAA, second carrier", {twoCountChunk(0x0111, 3, 2)},
         bits({1}) + of(fastCycle) + bits(framedAA) + bits({1})},
        {"0x0111 with no carrier either side", {twoCountChunk(0x0111, 0, 0)}, bits(framedAA)},
        {"0x0111 at 300 baud", {countChunk(0x0117, 300), twoCountChunk(0x0111, 2, 1)},
         bits({1}) + slowBits(framedAA) + of(fastCycle)},
        {"0x0112: n / (2 x base frequency) seconds", {countChunk(0x0112, 600)}, gap(600 / 2400.0)},
        {"0x0112 follows the base frequency", {floatChunk(0x0113, 1000), countChunk(0x0112, 500)}, gap(0.25)},
        {"0x0112 of 0 is skipped", {countChunk(0x0112, 0), countChunk(0x0110, 1)}, of(fastCycle)},
        {"0x0116: seconds as a float", {floatChunk(0x0116, 2.5f)}, gap(2.5)},
        {"0x0116 gaps are at most an hour", {floatChunk(0x0116, 7200)}, gap(3600)},
        {"0x0116 negative, zero, not finite or cut short gives none",
         {floatChunk(0x0116, -1), floatChunk(0x0116, 0), floatChunk(0x0116, NAN), floatChunk(0x0116, INFINITY),
          floatChunk(0x0116, -INFINITY), {0x0116, {0x00, 0x00, 0x80}}, countChunk(0x0110, 1)},
         of(fastCycle)},
        {"other chunks are passed over", {{0x0130, {1, 2}}, {0x0120, {}}, countChunk(0x0110, 1)}, of(fastCycle)},
    });
}

// A 0 here is one slow cycle, which fills a bit period and so is the same piece as a 0 bit; a 1 is
// a single fast cycle, half a 1 bit. With a count of 10, B0 40 reads 1011 0000 01, and the
// remaining six bits are not played.
TEST(Version010Source, SingleCycles)
{
    // The chunk's layout: a count of three bytes, low byte first, the letters for the first and
    // last cycle, then the cycles packed eight to a byte.
    auto cycles = [](uint32_t count, char first, char last, std::vector<uint8_t> data) {
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                      static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(first),
                                      static_cast<uint8_t>(last)};
        bytes.insert(bytes.end(), data.begin(), data.end());
        return Chunk{0x0114, bytes};
    };
    expectCases({
        {"most significant bit first: 0 a cycle at the base frequency, 1 one at twice it",
         {cycles(10, 'W', 'W', {0xB0, 0x40})},
         of(fastCycle) + bits({0}) + of(fastCycle, 2) + bits({0, 0, 0, 0, 0}) + of(fastCycle)},
        {"'P' first: the first cycle is its high half", {cycles(3, 'P', 'W', {0x40})},
         of(slowHighPulse) + of(fastCycle) + bits({0})},
        {"'P' first on a fast cycle", {cycles(2, 'P', 'W', {0x80})}, of(fastHighPulse) + bits({0})},
        {"'P' last: the last cycle is its low half", {cycles(2, 'W', 'P', {0x40})}, bits({0}) + of(fastLowPulse)},
        {"'P' last on a slow cycle", {cycles(2, 'W', 'P', {0x80})}, of(fastCycle) + of(slowLowPulse)},
        {"a count beyond the data ends with the data, the last there is the last cycle",
         {cycles(100, 'W', 'P', {0xFF})}, of(fastCycle, 7) + of(fastLowPulse)},
        {"a count of 0 is skipped", {cycles(0, 'W', 'W', {0xFF}), countChunk(0x0110, 1)}, of(fastCycle)},
        {"one cycle that is both first and last keeps its high half", {cycles(1, 'P', 'P', {0x00})},
         of(slowHighPulse)},
    });
}

// Angles wrap at 360, so 370 counts as 10 and turns the waves over, as 271 does. 90 is equally far
// from both and goes to 180. A tape without a phase chunk plays as after 180.
TEST(Version010Source, PhaseAndBaseFrequency)
{
    auto inverted = [](Pieces pieces) {
        for (Piece& piece : pieces)
            piece.inverted = true;
        return pieces;
    };
    expectCases({
        {"phase 0 turns the waves over, 180 turns them back",
         {countChunk(0x0115, 0), countChunk(0x0110, 2), countChunk(0x0115, 180), countChunk(0x0110, 2)},
         inverted(bits({1})) + bits({1})},
        {"other angles count as the nearer of 0 and 180",
         {countChunk(0x0115, 89), countChunk(0x0110, 2), countChunk(0x0115, 90), countChunk(0x0110, 2),
          countChunk(0x0115, 271), countChunk(0x0110, 2), countChunk(0x0115, 370), countChunk(0x0110, 2),
          countChunk(0x0115, 200), countChunk(0x0110, 2)},
         inverted(bits({1})) + bits({1}) + inverted(bits({1, 1})) + bits({1})},
        {"a phase chunk without its whole value changes nothing", {{0x0115, {0x00}}, countChunk(0x0110, 2)},
         bits({1})},
    });

    struct FrequencyCase {
        const char* name;
        std::vector<uint8_t> data;
        double expected;
    };
    // The expected values are compared exactly, which works because 1236.14599609375 is itself a
    // float. 1200 is the frequency in force when no chunk has set another.
    const FrequencyCase cases[] = {
        {"a float", floatBytes(1236.14599609375f), 1236.14599609375},
        {"1 and 65535 are the limits", floatBytes(1), 1},
        {"65535", floatBytes(65535), 65535},
        {"below 1 is ignored", floatBytes(0.5f), 1200},
        {"above 65535 is ignored", floatBytes(65536), 1200},
        {"not a number is ignored", floatBytes(NAN), 1200},
        {"infinity is ignored", floatBytes(INFINITY), 1200},
        {"a chunk cut short is ignored", {0x00, 0x00, 0x16}, 1200},
    };
    for (const FrequencyCase& c : cases) {
        // The carrier after the chunk shows that a refused frequency does not stop the tape, and
        // that the frequency does not alter which pieces come out.
        const Played played = play({{0x0113, c.data}, countChunk(0x0110, 2)});
        EXPECT_EQ(played.baseFrequency, c.expected) << c.name;
        EXPECT_EQ(played.pieces, bits({1})) << c.name;
    }
}

TEST(Version010Source, FloatsDecodeFromTheirBits)
{
    struct FloatCase {
        uint32_t bits;
        double expected;
    };
    // 0x449A8000 has exponent 137 - 127 = 10 and fraction 0.20703125, so 1.20703125 x 1024 = 1236.
    // The two ldexp values at -149 are the smallest and largest subnormals, which have no implied
    // leading 1; the one at 104 is the largest finite float.
    const FloatCase cases[] = {
        {0x3F800000, 1.0},
        {0xC0000000, -2.0},
        {0x449A8000, 1236.0},
        {0x3E800000, 0.25},
        {0x00000001, std::ldexp(1.0, -149)},
        {0x007FFFFF, std::ldexp(0x7FFFFF, -149)},
        {0x7F7FFFFF, std::ldexp(0xFFFFFF, 104)},
        {0x00000000, 0.0},
        {0x7F800000, INFINITY},
        {0xFF800000, -INFINITY},
    };
    for (const FloatCase& c : cases) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(c.bits), static_cast<uint8_t>(c.bits >> 8),
                                  static_cast<uint8_t>(c.bits >> 16), static_cast<uint8_t>(c.bits >> 24)};
        EXPECT_EQ(decodeFloat32(bytes), c.expected) << std::hex << c.bits;
    }
    // This is 0x7FC00000, low byte first. It stands outside the table because not-a-number equals
    // nothing, itself included, so EXPECT_EQ could not pass.
    const uint8_t notANumber[4] = {0x00, 0x00, 0xC0, 0x7F};
    EXPECT_TRUE(std::isnan(decodeFloat32(notANumber)));
}

// play() cannot serve here, since the length field must be altered in the plain bytes before they
// are written.
TEST(Version010Source, ChunksCutShortByTheEndOfTheFileEndWithTheirData)
{
    struct CutCase {
        const char* name;
        Chunk chunk;
        Pieces expected;
    };
    const CutCase cases[] = {
        {"0x0100 claiming 5 bytes, holding 1", {0x0100, {0x41}}, bits(framed41)},
        {"0x0104 claiming more", {0x0104, {8, 'N', 1, 0x41}}, bits(framed41)},
        {"0x0114 claiming more", {0x0114, {16, 0, 0, 'W', 'W', 0x0F}}, bits({0, 0, 0, 0}) + of(fastCycle, 4)},
        {"0x0102 claiming more", {0x0102, {0, 0x0F}}, bits({1, 1, 1, 1, 0, 0, 0, 0})},
    };
    const std::string dir = makeTempDirectory();
    for (const CutCase& c : cases) {
        std::vector<uint8_t> bytes = uefBytes(version010, 0, {c.chunk});
        // The file header takes 12 bytes and the chunk's id two more, so these are the low two
        // bytes of its length. It now claims 0xFFF0 = 65,520 bytes, though few follow. For 0x0102
        // the bit count must come from the two bytes really there: (2 - 1) x 8 - 0 = 8.
        bytes[12 + 2] = 0xF0;
        bytes[12 + 3] = 0xFF;
        writeBytes(dir + "/cut.uef", bytes);
        UefFile file;
        // A failed ASSERT leaves the whole test, so the later cases do not run.
        ASSERT_FALSE(file.open((dir + "/cut.uef").c_str(), "r", 10, 0));
        TapeBitSource source;
        source.tape = &file;
        source.prime();
        Pieces pieces;
        while (!file.wrapped() && pieces.size() < 1000) {
            const int kind = source.nextPiece();
            // As in play(), the piece from the call that wrapped is dropped. Just the kind is
            // kept, which is enough because these cases hold no gaps or phase changes.
            if (!file.wrapped())
                pieces.push_back({kind});
        }
        EXPECT_EQ(pieces, c.expected) << c.name;
    }
}
