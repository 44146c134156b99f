#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TapeFixture.h"
#include "core/TapeBlocks.h"
#include "core/TapeImage.h"
#include "core/uef/UefFormat.h"
#include "core/ToneGenerator.h"

namespace {

const int bufferLength = 22050;
// 0.45 s, the longest a carrier between two blocks of one file lasts.
const double cutCarrierSamples = 0.45 * 44100;

Chunk blockChunk(const std::string& name, uint16_t number, bool last)
{
    BlockHeader header;
    header.name = name;
    header.number = number;
    header.flag = last ? 0x80 : 0;
    const std::vector<uint8_t> data(64, static_cast<uint8_t>(number + 'a'));
    header.length = static_cast<uint16_t>(data.size());
    Chunk chunk{0x0100, {}};
    EXPECT_TRUE(encodeBlock(header, data.data(), chunk.data));
    return chunk;
}

// What turbo must do to a chunk.
enum class Under { data, keepsSeconds, cut };

struct TapeChunk {
    Chunk chunk;
    Under turbo;
};

// Where each chunk starts playing in the generator's output, by its offset in
// the file: the fill runs a sample at a time and notes each chunk started.
std::map<uint64_t, int64_t> chunkStarts(const std::string& path, bool turbo, int64_t& total)
{
    TapeImage planned;
    TapeImage image;
    EXPECT_FALSE(openTapeImage(planned, path.c_str(), newestUefVersion));
    EXPECT_FALSE(openTapeImage(image, path.c_str(), newestUefVersion));
    if (turbo)
        image.turbo = planTurbo(planned, bufferLength);
    TapeSource& source = attachTapeImage(image);
    source.prime();
    const OpenUefTape& uef = static_cast<OpenUefTape&>(*image.tape);
    ToneGenerator generator;
    buildToneTables(generator);
    std::map<uint64_t, int64_t> starts;
    uint64_t chunksHeard = 0;
    uint8_t sample;
    for (total = 0; !source.ended() && total < 44100 * 120; ++total) {
        fillBuffer(generator, source, &sample, 1);
        if (uef.source.chunksStarted != chunksHeard && !source.ended()) {
            chunksHeard = uef.source.chunksStarted;
            starts[uef.file.chunkOffset()] = total;
        }
    }
    return starts;
}

// The samples each chunk lasts, in the order of the file.
std::vector<int64_t> chunkLengths(const std::string& path, bool turbo)
{
    int64_t total = 0;
    const std::map<uint64_t, int64_t> starts = chunkStarts(path, turbo, total);
    std::vector<int64_t> lengths;
    for (auto at = starts.begin(); at != starts.end(); ++at) {
        const auto next = std::next(at);
        lengths.push_back((next == starts.end() ? total : next->second) - at->second);
    }
    return lengths;
}

// A tape of three files: the carriers between the blocks of a file are cut,
// unless data in no block lies between them or they are short already; the
// lead-ins, what lies between files and the gaps keep their seconds.
// Counts are bit periods, or in a 0.10 file cycles at twice the base
// frequency (`perBit` to a bit period).
std::vector<TapeChunk> threeFiles(int perBit)
{
    const auto carrier = [&](int bitPeriods) { return countChunk(0x0110, static_cast<uint16_t>(bitPeriods * perBit)); };
    const Chunk rawBits{0x0102, {0, 0x55, 0xAA, 0x55, 0xAA}};
    return {
        {carrier(3000), Under::keepsSeconds},
        {blockChunk("FIRST", 0, false), Under::data},
        {carrier(1200), Under::cut},
        {blockChunk("FIRST", 1, false), Under::data},
        {carrier(300), Under::keepsSeconds},  // shorter than 0.45 s already
        {blockChunk("FIRST", 2, true), Under::data},
        {carrier(2000), Under::keepsSeconds},
        {countChunk(0x0112, static_cast<uint16_t>(1000 * perBit)), Under::keepsSeconds},
        {carrier(3000), Under::keepsSeconds},
        {blockChunk("SECOND", 0, false), Under::data},
        {carrier(1200), Under::keepsSeconds},  // around data in no block
        {rawBits, Under::data},
        {carrier(1200), Under::keepsSeconds},
        {blockChunk("SECOND", 1, true), Under::data},
        {carrier(2000), Under::keepsSeconds},
        {blockChunk("THIRD", 0, false), Under::data},
        {twoCountChunk(0x0111, static_cast<uint16_t>(600 * perBit), static_cast<uint16_t>(600 * perBit)), Under::cut},
        {blockChunk("THIRD", 1, true), Under::data},
        {carrier(600), Under::keepsSeconds},
    };
}

}  // namespace

TEST(Turbo, CutsOnlyTheCarriersBetweenBlocksOfAFileAndKeepsTheSecondsOfTheRest)
{
    const std::string dir = makeTempDirectory();
    const struct {
        const char* version;
        uint8_t minor;
        int perBit;
        // A bit period in samples at 1200 per second, as each version plays it.
        double bitPeriod;
    } versions[] = {
        {"0.09", 9, 1, 0x240000 / 63600.0},
        {"0.10", 10, 2, 44100 / 1200.0},
    };
    for (const auto& version : versions) {
        SCOPED_TRACE(version.version);
        const std::vector<TapeChunk> tape = threeFiles(version.perBit);
        std::vector<Chunk> chunks = {{0x0000, {'t', 0}}};
        for (const TapeChunk& piece : tape)
            chunks.push_back(piece.chunk);
        const std::string path = dir + "/three-files-" + version.version + ".uef";
        writePlainUef(path, version.minor, 0, chunks);

        const std::vector<int64_t> plain = chunkLengths(path, false);
        const std::vector<int64_t> turbo = chunkLengths(path, true);
        ASSERT_EQ(plain.size(), tape.size());
        ASSERT_EQ(turbo.size(), tape.size());
        const double turboBitPeriod = version.bitPeriod / 1.05;
        // Carriers are made of whole pieces at the faster rate: bit periods,
        // or in 0.10 files cycles at twice the base frequency.
        const double piece = turboBitPeriod / version.perBit;
        for (size_t i = 0; i < tape.size(); ++i) {
            SCOPED_TRACE("chunk " + std::to_string(i));
            const auto played = static_cast<double>(turbo[i]);
            switch (tape[i].turbo) {
            case Under::data:
                EXPECT_NEAR(played, plain[i] / 1.05, 2);
                break;
            case Under::keepsSeconds:
                EXPECT_NEAR(played, plain[i], piece / 2 + 2);
                break;
            case Under::cut: {
                // A 0x0111 chunk's dummy byte is not carrier: ten bit periods,
                // and in files up to 0.09 one more for its 0.
                const double dummy = tape[i].chunk.id == 0x0111 ? (version.perBit == 1 ? 11 : 10) * turboBitPeriod : 0;
                EXPECT_LE(played, cutCarrierSamples + dummy + 2);
                EXPECT_GT(played, cutCarrierSamples + dummy - piece - 2);
                break;
            }
            }
        }
    }
}

TEST(Turbo, ATapeWithOneBlockToEachFileOnlyPlaysFaster)
{
    const std::string dir = makeTempDirectory();
    const std::string path = dir + "/single-blocks.uef";
    writePlainUef(path, 9, 0,
                  {countChunk(0x0110, 3000), blockChunk("ONE", 0, true), countChunk(0x0110, 1200),
                   blockChunk("TWO", 0, true), countChunk(0x0110, 600)});
    TapeImage image;
    ASSERT_FALSE(openTapeImage(image, path.c_str(), newestUefVersion));
    const TurboPlan plan = planTurbo(image, bufferLength);
    EXPECT_EQ(plan.speed, 1.05);
    EXPECT_TRUE(plan.cutCarriers.empty());

    const std::vector<int64_t> plain = chunkLengths(path, false);
    const std::vector<int64_t> turbo = chunkLengths(path, true);
    ASSERT_EQ(turbo.size(), 5u);
    for (size_t carrier : {0, 2, 4})
        EXPECT_NEAR(turbo[carrier], plain[carrier], 0x240000 / 66780.0 / 2 + 2) << carrier;
    for (size_t block : {1, 3})
        EXPECT_NEAR(turbo[block], plain[block] / 1.05, 2) << block;
}
