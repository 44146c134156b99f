// CSW recordings: their headers, their pulses, where each edge lands in the
// output, the blocks found in them and the keys that wind to those blocks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

#include "ProgramRun.h"
#include "TapeFixture.h"
#include "core/TapeTimeline.h"
#include "core/ToneGenerator.h"
#include "core/csw/CswFile.h"
#include "core/TapeBlocks.h"
#include "core/TapeImage.h"
#include "core/csw/CswFormat.h"

namespace {

CswFile& recordingOf(TapeImage& image)
{
    return static_cast<OpenCswRecording&>(*image.tape).file;
}

const size_t bufferLength = 22050;

std::string writeTape(const std::vector<uint8_t>& bytes, const std::string& name = "tape.csw")
{
    const std::string path = makeTempDirectory() + "/" + name;
    writeBytes(path, bytes);
    return path;
}

std::vector<uint32_t> allPulses(CswFile& recording)
{
    std::vector<uint32_t> pulses;
    uint32_t pulse;
    while (pulses.size() < 100000 && recording.nextPulse(pulse))
        pulses.push_back(pulse);
    return pulses;
}

// Plays a whole recording through the tone generator.
std::vector<uint8_t> generatorOutput(const std::string& path, size_t buffers)
{
    TapeImage image;
    EXPECT_FALSE(openTapeImage(image, path.c_str(), newestUefVersion)) << tapeRefusal(image, newestUefVersion);
    TapeSource& source = attachTapeImage(image);
    source.prime();
    ToneGenerator generator;
    buildToneTables(generator);
    std::vector<uint8_t> samples(buffers * bufferLength);
    for (size_t i = 0; i < buffers; ++i)
        fillBuffer(generator, source, samples.data() + i * bufferLength, bufferLength);
    return samples;
}

// Where the level crosses the centre: the first sample on the other side
// from the last one that was off the centre, and the side it goes to.
struct Edge {
    int64_t sample;
    bool high;
};

std::vector<Edge> edgesOf(const std::vector<uint8_t>& samples)
{
    std::vector<Edge> edges;
    int side = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 127)
            continue;
        const int now = samples[i] > 127 ? 1 : -1;
        if (now != side)
            edges.push_back({static_cast<int64_t>(i), now > 0});
        side = now;
    }
    return edges;
}

}  // namespace

TEST(CswFile, HeadersAreReadOrRefusedWithTheReason)
{
    const auto tape = [](uint8_t major, uint8_t minor, uint8_t compression, uint8_t flags, uint32_t rate) {
        CswTape csw;
        csw.major = major;
        csw.minor = minor;
        csw.compression = compression;
        csw.flags = flags;
        csw.rate = rate;
        csw.pulses = {10, 20};
        return cswBytes(csw);
    };
    std::vector<uint8_t> cut = tape(2, 0, 1, 0, 44100);
    cut.resize(0x30);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* refusal;
        uint32_t rate;
        bool startsHigh;
    } cases[] = {
        {"1.00 has no flags: it starts low", tape(1, 0, 1, 1, 22050), nullptr, 22050, false},
        {"1.01 with bit 0 set starts high", tape(1, 1, 1, 1, 22050), nullptr, 22050, true},
        {"2.00 RLE, only bit 0 of the flags counts", tape(2, 0, 1, 0x05, 44100), nullptr, 44100, true},
        {"2.01 Z-RLE at 4 GHz", tape(2, 1, 2, 0x04, 4000000000u), nullptr, 4000000000u, false},
        {"any minor version of 2", tape(2, 7, 1, 0, 1), nullptr, 1, false},
        {"version 0", tape(0, 1, 1, 0, 44100), "CSW version 0.01 is not one this program plays (1.00 to 2.xx)", 0, false},
        {"version 3", tape(3, 0, 1, 0, 44100), "CSW version 3.00 is not one this program plays (1.00 to 2.xx)", 0, false},
        {"Z-RLE in version 1", tape(1, 1, 2, 0, 44100), "CSW compression 2 is not one this program plays (1, RLE)", 0,
         false},
        {"compression 3", tape(2, 0, 3, 0, 44100),
         "CSW compression 3 is not one this program plays (1, RLE, or 2, Z-RLE)", 0, false},
        {"a rate of 0", tape(2, 0, 1, 0, 0), "CSW recording with a sample rate of 0", 0, false},
        {"a header cut short", cut, "CSW recording whose header is cut short", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TapeImage image;
        const bool failed = openTapeImage(image, writeTape(c.bytes).c_str(), newestUefVersion);
        EXPECT_TRUE(image.isRecording());
        if (c.refusal != nullptr) {
            EXPECT_TRUE(failed);
            EXPECT_EQ(tapeRefusal(image, newestUefVersion), c.refusal);
            continue;
        }
        ASSERT_FALSE(failed) << tapeRefusal(image, newestUefVersion);
        EXPECT_EQ(recordingOf(image).sampleRate(), c.rate);
        EXPECT_EQ(recordingOf(image).startsHigh(), c.startsHigh);
        EXPECT_EQ(allPulses(recordingOf(image)), (std::vector<uint32_t>{10, 20}));
    }
}

TEST(CswFile, PulsesComeAsTheDataHoldsThemUpToWhereItCanBeRead)
{
    const std::vector<uint32_t> pulses = {5, 300, 0, 255, 0xFFFFFFFF, 1, 70000};
    CswTape rle;
    rle.pulses = pulses;
    CswTape zrle = rle;
    zrle.compression = 2;
    const std::vector<uint8_t> whole = cswBytes(zrle);
    std::vector<uint8_t> escapeCut = cswBytes(CswTape{});
    for (const uint8_t byte : {7, 0, 1, 2})
        escapeCut.push_back(byte);
    CswTape many = zrle;
    many.pulses.clear();
    for (uint32_t i = 0; i < 5000; ++i)
        many.pulses.push_back(i * 7919 % 251 + 1);
    std::vector<uint8_t> zrleCut = cswBytes(many);
    zrleCut.resize(zrleCut.size() / 2);
    std::vector<uint8_t> zrleFlipped = whole;
    zrleFlipped[whole.size() - 6] ^= 0xFF;
    CswTape longExtension;
    longExtension.extension.assign(40, 'x');
    std::vector<uint8_t> extensionPastEnd = cswBytes(longExtension);
    extensionPastEnd[0x23] = 200;

    enum Check { exactly, aPrefix, anything };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> expected;
        // A cut leaves the pulses before it; damage, whatever inflates
        // before it is found: the test is that it ends.
        Check check;
    } cases[] = {
        {"RLE: bytes, and 32-bit lengths after a 0 byte, 0 itself among them", cswBytes(rle), pulses, exactly},
        {"Z-RLE gives the same", whole, pulses, exactly},
        {"a 0 byte whose length is cut short is no pulse", escapeCut, {7}, exactly},
        {"a Z-RLE stream cut short", zrleCut, many.pulses, aPrefix},
        {"a Z-RLE stream damaged", zrleFlipped, pulses, anything},
        {"an extension that runs past the end leaves no pulses", extensionPastEnd, {}, exactly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TapeImage image;
        ASSERT_FALSE(openTapeImage(image, writeTape(c.bytes).c_str(), newestUefVersion));
        const std::vector<uint32_t> got = allPulses(recordingOf(image));
        EXPECT_TRUE(recordingOf(image).ended());
        if (c.check == aPrefix) {
            ASSERT_LT(got.size(), c.expected.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), c.expected.begin()));
        } else if (c.check == exactly) {
            EXPECT_EQ(got, c.expected);
        }
    }

    // A gzip-compressed recording is recognised by what it holds.
    const std::string path = makeTempDirectory() + "/packed";
    gzFile packed = gzopen(path.c_str(), "wb");
    const std::vector<uint8_t> bytes = cswBytes(zrle);
    gzwrite(packed, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(packed);
    TapeImage image;
    ASSERT_FALSE(openTapeImage(image, path.c_str(), newestUefVersion));
    EXPECT_EQ(allPulses(recordingOf(image)), pulses);
}

TEST(CswPlayback, EachEdgeFallsOnTheSampleNearestItsTime)
{
    // At 48,000 Hz no edge but the first falls on a whole sample: edge k is
    // at the first k pulses' total × 44,100 / 48,000, rounded to nearest.
    // The long pulses are gaps: the level rests next to the centre, on the
    // gap's side, until the next edge, which still lands in its place.
    CswTape tape;
    tape.rate = 48000;
    tape.compression = 2;
    tape.pulses = {11, 9, 20, 19, 10, 10, 40, 33, 2, 3, 500, 9, 21, 100000, 17, 13, 7};
    const std::vector<uint8_t> samples = generatorOutput(writeTape(cswBytes(tape)), 6);
    std::vector<Edge> expected;
    uint64_t total = 0;
    bool high = false;
    for (const uint32_t pulse : tape.pulses) {
        expected.push_back({static_cast<int64_t>((total * 44100 + 24000) / 48000), high});
        total += pulse;
        high = !high;
    }
    const std::vector<Edge> edges = edgesOf(samples);
    ASSERT_EQ(edges.size(), expected.size());
    for (size_t k = 0; k < edges.size(); ++k) {
        EXPECT_EQ(edges[k].sample, expected[k].sample) << "edge " << k;
        EXPECT_EQ(edges[k].high, expected[k].high) << "edge " << k;
    }
    // The gaps of 500 and 100,000 / 48,000 s, low and high: after a slow
    // half cycle each rests a level and a half from the centre, 127.5, on
    // its own side, then the tape ends in silence.
    for (const auto& [pulse, rest] : {std::pair{size_t{10}, 126}, std::pair{size_t{13}, 129}}) {
        SCOPED_TRACE(pulse);
        for (int64_t i = expected[pulse].sample + 18; i < expected[pulse + 1].sample; ++i)
            ASSERT_EQ(samples[static_cast<size_t>(i)], rest) << i;
    }
    const auto tail = static_cast<size_t>((total * 44100 + 24000) / 48000);
    for (size_t i = tail; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 127) << i;
}

TEST(CswPlayback, ThePulsesSetTheTapeLengthAndNoPulseLastsOverAnHour)
{
    const struct {
        const char* what;
        uint32_t rate;
        std::vector<uint32_t> pulses;
        int64_t endSample;
    } cases[] = {
        {"at 1 Hz a pulse of 255 lasts 255 s", 1, {255, 255}, 510 * 44100},
        {"2^32 - 1 samples at 44,100 Hz would be 27 hours", 44100, {0xFFFFFFFF, 10}, 3600 * 44100 + 10},
        {"at 4 GHz pulses of one sample vanish", 4000000000u, std::vector<uint32_t>(1000, 1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CswTape tape;
        tape.rate = c.rate;
        tape.pulses = c.pulses;
        const TapeTimeline timeline = surveyTapeFile(writeTape(cswBytes(tape)).c_str(), bufferLength, surveyLimit);
        ASSERT_TRUE(timeline.lengthKnown);
        // The end is found at the sample where the last pulse ends; that
        // buffer is played whole.
        EXPECT_EQ(timeline.totalSamples, (c.endSample / 22050 + 1) * 22050);
    }
}

namespace {

// Pulses at 44,100 Hz for bits at 1200 baud: 1 is two cycles of 2400 Hz,
// 0 one of 1200 Hz.
void addBit(std::vector<uint32_t>& pulses, int bit)
{
    for (int i = 0; i < (bit != 0 ? 4 : 2); ++i)
        pulses.push_back(bit != 0 ? 9 : 18);
}

void addByte(std::vector<uint32_t>& pulses, uint8_t byte)
{
    addBit(pulses, 0);
    for (int i = 0; i < 8; ++i)
        addBit(pulses, (byte >> i) & 1);
    addBit(pulses, 1);
}

struct RecordedTape {
    std::vector<uint32_t> pulses;
    // The first pulse of the carrier before each block's sync byte, and the
    // first of the sync byte.
    std::vector<size_t> leadIns;
    std::vector<size_t> syncs;
    std::vector<std::string> names;
};

// Two files of two blocks each, every block after a carrier, a gap between
// the files.
RecordedTape recordedTape()
{
    RecordedTape tape;
    for (const char* name : {"ONE", "TWO"}) {
        const std::vector<uint8_t> data(300, static_cast<uint8_t>(name[0]));
        std::vector<std::vector<uint8_t>> blocks;
        EXPECT_TRUE(encodeFile(name, 0x1900, 0x8023, data.data(), data.size(), blocks));
        for (const std::vector<uint8_t>& block : blocks) {
            // The carrier goes on from the previous block's last 1 bits.
            size_t leadIn = tape.pulses.size();
            while (leadIn > 0 && tape.pulses[leadIn - 1] == 9)
                --leadIn;
            tape.leadIns.push_back(leadIn);
            tape.names.push_back(name);
            for (int i = 0; i < 600; ++i)
                addBit(tape.pulses, 1);
            tape.syncs.push_back(tape.pulses.size());
            for (const uint8_t byte : block)
                addByte(tape.pulses, byte);
        }
        tape.pulses.push_back(44100);
    }
    return tape;
}

std::vector<uint8_t> played(const std::string& path, const std::string& keys)
{
    const std::string directory = path.substr(0, path.rfind('/'));
    writeBytes(directory + "/keys", std::vector<uint8_t>(keys.begin(), keys.end()));
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && rm -f sound.raw && "
                                    + shellQuoted(TONECAST_PROGRAM) + " " + shellQuoted(path) + " file < keys 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("Done"), std::string::npos) << run.output;
    return readBytes(directory + "/sound.raw");
}

}  // namespace

TEST(CswPlayback, TheBlocksAreFoundInThePulsesAndTheKeysWindToThem)
{
    const RecordedTape recorded = recordedTape();
    CswTape tape;
    tape.compression = 2;
    tape.pulses = recorded.pulses;
    const std::string path = writeTape(cswBytes(tape));
    const TapeTimeline timeline = surveyTapeFile(path.c_str(), bufferLength, surveyLimit);
    ASSERT_EQ(timeline.blocks.size(), recorded.leadIns.size());
    for (size_t i = 0; i < timeline.blocks.size(); ++i) {
        const BlockStart& block = timeline.blocks[i];
        EXPECT_EQ(block.name, recorded.names[i]);
        EXPECT_EQ(block.number, i % 2);
        // At 44,100 Hz a pulse's edge is at its start's sample exactly.
        const auto startOf = [&](size_t pulse) {
            int64_t sample = 0;
            for (size_t k = 0; k < pulse; ++k)
                sample += recorded.pulses[k];
            return sample;
        };
        EXPECT_EQ(block.leadInSample, startOf(recorded.leadIns[i])) << i;
        EXPECT_EQ(block.sample, startOf(recorded.syncs[i])) << i;
    }

    // From a lead-in on, the sound is the recording from that pulse on, its
    // level where it was.
    const auto fromBlock = [&](size_t block) {
        CswTape rest = tape;
        rest.pulses.assign(recorded.pulses.begin() + static_cast<long>(recorded.leadIns[block]), recorded.pulses.end());
        rest.flags = recorded.leadIns[block] % 2 == 1 ? 1 : 0;
        return played(writeTape(cswBytes(rest)), "x");
    };
    const std::vector<uint8_t> plain = played(path, "x");
    // Every pulse is played: the tape ends where the last one does, in the
    // buffer then played whole.
    uint64_t total = 0;
    for (const uint32_t pulse : recorded.pulses)
        total += pulse;
    EXPECT_EQ(plain.size(), (total / bufferLength + 1) * bufferLength);
    const std::vector<uint8_t> block1 = fromBlock(1);
    const std::vector<uint8_t> block2 = fromBlock(2);
    const std::vector<uint8_t> afterHome = played(path, "xaa\x1b[H");
    // Two buffers played, then the whole tape again.
    ASSERT_GT(plain.size(), 2 * bufferLength);
    std::vector<uint8_t> expectedHome(2 * bufferLength + plain.size());
    std::copy(plain.begin(), plain.begin() + 2 * bufferLength, expectedHome.begin());
    std::copy(plain.begin(), plain.end(), expectedHome.begin() + 2 * bufferLength);
    EXPECT_TRUE(played(path, "x\x1b[C") == block1) << "Right";
    EXPECT_TRUE(played(path, "x\x1b[B") == block2) << "Down";
    EXPECT_TRUE(afterHome == expectedHome) << "Home";
}
