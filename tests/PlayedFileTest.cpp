// The files made from what is played: `csw` writes a CSW 2 recording whose
// pulses are the edges of the samples file mode writes for the same run,
// keys and all, from a UEF tape, a CSW recording or a recording of sound;
// `uef` writes a UEF image of the tape as read from them, whose blocks play
// where the tape's did.  Their messages follow the other file modes'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

#include "ProgramRun.h"
#include "TapeFixture.h"
#include "core/PlayedFile.h"
#include "core/TapeConstants.h"
#include "core/TapeImage.h"
#include "core/TapeTimeline.h"
#include "core/csw/CswFile.h"
#include "core/csw/CswFormat.h"
#include "core/uef/UefTranscriber.h"

namespace {

const std::string tonecast = TONECAST_PROGRAM;
const std::string demoTape = std::string(SOURCE_DIR) + "/tapes/demo.uef";
const std::string prompt = "RECORD then any key - hold ESC to quit at any time\n";

struct ShellRun {
    std::string output;
    std::string errors;
};

// `tonecast ARGUMENTS < keys` in `directory`, after the shell commands
// `setup`.
ShellRun runIn(const std::string& directory, const std::string& arguments, const std::string& keys,
          const std::string& setup = "true")
{
    writeBytes(directory + "/keys", std::vector<uint8_t>(keys.begin(), keys.end()));
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && " + setup + " && " + shellQuoted(tonecast)
                                    + " " + arguments + " < keys 2> errors; wait");
    return {run.output, readText(directory + "/errors")};
}

// Where the level crosses the centre, 127.5, in played samples: the first
// sample on the other side.
std::vector<uint64_t> edgesOf(const std::vector<uint8_t>& samples)
{
    std::vector<uint64_t> edges;
    for (size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i] >= 128) != (samples[i - 1] >= 128))
            edges.push_back(i);
    }
    return edges;
}

// A CSW recording read through the reader the player plays them with:
// where each edge falls, its rate, whether it starts high and the pulse
// count its header states.
struct CswReading {
    bool opened = false;
    uint8_t major = 0;
    uint8_t compression = 0;
    uint32_t rate = 0;
    bool startsHigh = false;
    uint32_t statedPulses = 0;
    std::vector<uint64_t> edges;
    uint64_t total = 0;
};

CswReading readCsw(const std::string& path)
{
    CswReading reading;
    TapeImage image;
    if (openTapeImage(image, path.c_str(), newestUefVersion) || image.format != &cswFormat)
        return reading;
    CswFile& file = static_cast<OpenCswRecording&>(*image.tape).file;
    reading.opened = true;
    reading.major = file.majorVersion();
    reading.compression = file.compression();
    reading.rate = file.sampleRate();
    reading.startsHigh = file.startsHigh();
    const std::vector<uint8_t> bytes = readBytes(path);
    for (int i = 0; i < 4 && bytes.size() > 0x20; ++i)
        reading.statedPulses |= static_cast<uint32_t>(bytes[0x1D + i]) << (8 * i);
    uint32_t pulse;
    while (file.nextPulse(pulse)) {
        reading.total += pulse;
        reading.edges.push_back(reading.total);
    }
    // The last pulse ends with the samples, at no edge.
    if (!reading.edges.empty())
        reading.edges.pop_back();
    return reading;
}

std::string wait(int buffers)
{
    return std::string(static_cast<size_t>(buffers), 'a');
}

const std::string right = "\x1b[C";
const std::string left = "\x1b[D";

}  // namespace

// What the keys do to the sound, they do to the recording: its edges are
// those of the samples of the same run, and its header says so.
TEST(PlayedFile, ACswRecordingHoldsTheEdgesOfWhatIsPlayed)
{
    const std::string directory = makeTempDirectory();
    const std::string tape = shellQuoted(demoTape);
    const struct {
        const char* what;
        std::string keys;
        const char* ending;
    } cases[] = {
        {"the whole tape", "", "Done\n"},
        {"Right, then ESC", "x" + right + wait(3) + "\x1b", "Aborted\n"},
        {"Left in the second block", "x" + wait(8) + left, "Done\n"},
        {"a pause", "x" + wait(1) + " " + wait(1) + " ", "Done\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ShellRun csw = runIn(directory, tape + " csw", c.keys, "rm -f sound.csw sound.raw");
        EXPECT_EQ(csw.output, "Writing a 44100Hz CSW 2 (Z-RLE) file named \"sound.csw\"\n" + prompt + c.ending);
        EXPECT_EQ(csw.errors, "");
        const CswReading reading = readCsw(directory + "/sound.csw");
        ASSERT_TRUE(reading.opened);
        runIn(directory, tape + " file", c.keys);
        const std::vector<uint8_t> samples = readBytes(directory + "/sound.raw");
        EXPECT_EQ(reading.major, 2);
        EXPECT_EQ(reading.compression, 2);
        EXPECT_EQ(reading.rate, 44100u);
        EXPECT_EQ(reading.startsHigh, samples.at(0) >= 128);
        EXPECT_EQ(reading.total, samples.size());
        EXPECT_EQ(reading.statedPulses, reading.edges.size() + 1);
        EXPECT_TRUE(reading.edges == edgesOf(samples)) << reading.edges.size() << " edges against "
                                                       << edgesOf(samples).size();
    }
}

// A recording of a recording is the same recording: a CSW recording and a
// recording of sound give a CSW recording that plays their edges, and lists
// their files.
TEST(PlayedFile, ARecordingMadeACswRecordingPlaysAndListsAsItself)
{
    const std::string directory = makeTempDirectory();
    const ProgramRun made = runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(tonecast) + " "
                                     + shellQuoted(demoTape) + " wav demo.wav < /dev/null > /dev/null && "
                                     + shellQuoted(CASSETTE_MODEL_PROGRAM) + " --snr 25 --speed 2 demo.wav tape.wav"
                                     + " && " + shellQuoted(tonecast) + " tape.wav csw tape.csw < /dev/null > /dev/null"
                                     + " && " + shellQuoted(tonecast) + " tape.csw csw again.csw < /dev/null > /dev/null");
    ASSERT_EQ(made.exitCode, 0);
    for (const char* recording : {"tape.wav", "tape.csw"}) {
        SCOPED_TRACE(recording);
        const std::string made = std::string(recording) == "tape.wav" ? "tape.csw" : "again.csw";
        const auto listed = [&](const std::string& tape) {
            std::string text = runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(tonecast) + " --list "
                                        + tape).output;
            // A recording of sound ends with its figures, a CSW recording
            // without them; the recording made holds the whole buffers
            // played, and plays half a second longer.
            const size_t figures = text.find("Recording  ");
            text = figures == std::string::npos ? text : text.substr(0, figures);
            const size_t length = text.find("Tape  ");
            return length == std::string::npos ? text : text.erase(length, text.find("  ", length + 6) - length);
        };
        EXPECT_EQ(listed(made), listed(recording));
        EXPECT_NE(listed(made).find("3 blocks"), std::string::npos);
        runIn(directory, recording + std::string(" file"), "");
        const std::vector<uint8_t> samples = readBytes(directory + "/sound.raw");
        EXPECT_TRUE(readCsw(directory + "/" + made).edges == edgesOf(samples));
    }
}

// To standard output, the messages go to standard error; into a pipe the
// header cannot be written again, and its pulse count stays 0.
TEST(PlayedFile, ACswRecordingGoesToStandardOutputAndThroughAPipe)
{
    const std::string tape = shellQuoted(demoTape);
    const std::string directory = makeTempDirectory();
    const ShellRun toFile = runIn(directory, tape + " csw - > out.csw", "");
    EXPECT_EQ(toFile.output, "");
    EXPECT_EQ(toFile.errors, "Writing a 44100Hz CSW 2 (Z-RLE) file to standard output\n" + prompt + "Done\n");
    const CswReading fromFile = readCsw(directory + "/out.csw");
    EXPECT_EQ(fromFile.statedPulses, fromFile.edges.size() + 1);
    const ShellRun toPipe = runIn(directory, tape + " csw - > pipe", "", "mkfifo pipe && { cat pipe > piped.csw & }");
    const CswReading fromPipe = readCsw(directory + "/piped.csw");
    EXPECT_EQ(fromPipe.statedPulses, 0u);
    EXPECT_TRUE(fromPipe.edges == fromFile.edges);
}

namespace {

// The chunks of a gzip-compressed UEF image, read here from the container's
// layout: a 12-byte header, then an ID, a length and the data of each.
std::vector<Chunk> uefChunks(const std::string& path)
{
    std::vector<Chunk> chunks;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr)
        return chunks;
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    int got;
    while ((got = gzread(file, block, sizeof block)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    gzclose(file);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "UEF File!", 10) != 0 || bytes[10] != 10 || bytes[11] != 0)
        return chunks;
    for (size_t at = 12; at + 6 <= bytes.size();) {
        const uint16_t id = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        const uint32_t length = static_cast<uint32_t>(bytes[at + 2] | bytes[at + 3] << 8 | bytes[at + 4] << 16)
            | static_cast<uint32_t>(bytes[at + 5]) << 24;
        const size_t end = std::min(bytes.size(), at + 6 + length);
        chunks.push_back({id, std::vector<uint8_t>(bytes.begin() + static_cast<long>(at + 6), bytes.begin() + static_cast<long>(end))});
        at = end;
    }
    return chunks;
}

// Made from a tape's own sound, a UEF image plays the tape's blocks, whole
// where they were whole (and where the speed it follows reads one whole
// that the tape's fixed boundary did not), each within a sample or so of
// where the tape played it (the chunks are timed in cycles of the base
// frequency, the tape's sound in samples).
void expectTheSameBlocksInTheSamePlaces(const std::string& tape, const std::string& made)
{
    const TapeTimeline original = surveyTapeFile(tape.c_str(), 22050, surveyLimit);
    const TapeTimeline transcribed = surveyTapeFile(made.c_str(), 22050, surveyLimit);
    ASSERT_EQ(transcribed.blocks.size(), original.blocks.size());
    for (size_t i = 0; i < original.blocks.size(); ++i) {
        const BlockStart& was = original.blocks[i];
        const BlockStart& is = transcribed.blocks[i];
        SCOPED_TRACE("block " + std::to_string(i) + ", " + was.name);
        EXPECT_EQ(is.name, was.name);
        EXPECT_EQ(is.number, was.number);
        EXPECT_EQ(is.header.length, was.header.length);
        EXPECT_TRUE(is.dataIntact || !was.dataIntact);
        EXPECT_LE(std::llabs(is.sample - was.sample), 3);
    }
}

std::string uefNote(double seconds, double percent)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "%.1f s of the tape (%.1f %%) read as no carrier, framed data or gap: kept as single cycles\n",
                  seconds, percent);
    return text;
}

}  // namespace

// Carrier, bytes framed 8N1 at 1200 and at 300 baud, bytes framed with
// parity, cycles that frame nothing and a gap, each as its own chunk.
TEST(PlayedFile, AUefImageHoldsTheTapeAsReadChunkByChunk)
{
    const std::string directory = makeTempDirectory();
    BlockHeader header;
    header.name = "SLOW";
    header.length = 20;
    header.flag = 0x80;
    const std::vector<uint8_t> slowData(20, 0x5A);
    Chunk slowBlock{0x0100, {}};
    ASSERT_TRUE(encodeBlock(header, slowData.data(), slowBlock.data));
    const std::vector<uint8_t> parity = {8, 'E', 1, 'P', 'A', 'R', 'I', 'T', 'Y'};
    // Three cycles of the high tone and one of the low, over and over: never
    // a whole bit of the high tone after a start bit, nor carrier.
    Chunk cycles{0x0114, {0xD0, 0x07, 0x00, 'W', 'W'}};
    for (int i = 0; i < 250; ++i)
        cycles.data.push_back(0xEE);
    const std::vector<uint8_t> halfSecond = {0x00, 0x00, 0x00, 0x3F};
    const std::string tape = directory + "/tape.uef";
    writePlainUef(tape, 10, 0,
                  {countChunk(0x0110, 2400), blockChunk("FAST", 0, 0x33), countChunk(0x0110, 600),
                   countChunk(0x0117, 300), slowBlock, countChunk(0x0117, 1200), countChunk(0x0110, 600),
                   {0x0104, parity}, countChunk(0x0110, 600), cycles, {0x0116, halfSecond}, countChunk(0x0110, 600)});
    const ShellRun run = runIn(directory, "tape.uef uef", "");
    // 2000 cycles, 3 in 4 of the high tone, less the three the carrier before
    // them takes: (1500 - 3) / 2400 + 500 / 1200 s.
    const double cycleSeconds = 1497 / 2400.0 + 500 / 1200.0;
    const TapeTimeline played = surveyTapeFile(tape.c_str(), 22050, surveyLimit);
    EXPECT_EQ(run.output, "Writing a UEF 0.10 (gzip) file named \"sound.uef\"\n" + prompt
                              + uefNote(cycleSeconds, 100 * cycleSeconds * 44100 / (played.totalSamples)) + "Done\n");
    std::vector<Chunk> chunks = uefChunks(directory + "/sound.uef");
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks[0].id, 0x0000);
    EXPECT_EQ(std::string(chunks[0].data.begin(), chunks[0].data.end()),
              std::string("tonecast ") + TONECAST_VERSION + ": the tape as read from the sound it played" + '\0');
    std::vector<uint16_t> ids;
    for (const Chunk& chunk : chunks) {
        if (chunk.id != 0x0113 && (ids.empty() || ids.back() != chunk.id))
            ids.push_back(chunk.id);
    }
    // The silence of a gap is low, as the first half of a cycle after it
    // is: the gap takes that half, and the carrier after it ends on a half
    // cycle.  The last gap is the silence after the tape.
    EXPECT_EQ(ids, (std::vector<uint16_t>{0x0000, 0x0110, 0x0100, 0x0110, 0x0117, 0x0100, 0x0117, 0x0110, 0x0104,
                                          0x0110, 0x0114, 0x0116, 0x0110, 0x0114, 0x0116}));
    for (const Chunk& chunk : chunks) {
        if (chunk.id == 0x0104) {
            EXPECT_EQ(chunk.data, parity);
        } else if (chunk.id == 0x0117) {
            EXPECT_TRUE(chunk.data == countChunk(0x0117, 300).data || chunk.data == countChunk(0x0117, 1200).data);
        }
    }
    expectTheSameBlocksInTheSamePlaces(tape, directory + "/sound.uef");
}

namespace {

// The demo tape, the level test and every real tape beside the project, UEF
// or CSW.
std::vector<std::string> tapesAtHand()
{
    std::vector<std::string> tapes = {demoTape, std::string(SOURCE_DIR) + "/tapes/level-test.uef"};
    if (DIR* real = opendir(REAL_TAPES_DIR)) {
        while (const dirent* entry = readdir(real)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && (name.substr(name.size() - 4) == ".uef" || name.substr(name.size() - 4) == ".csw"))
                tapes.push_back(std::string(REAL_TAPES_DIR) + "/" + name);
        }
        closedir(real);
    }
    return tapes;
}

}  // namespace

// Every real tape beside the project, UEF or CSW, played and read again.
TEST(PlayedFile, AUefImageOfATapesSoundPlaysItsBlocksWhereTheyWere)
{
    const std::string directory = makeTempDirectory();
    for (const std::string& tape : tapesAtHand()) {
        SCOPED_TRACE(tape);
        const ShellRun run = runIn(directory, shellQuoted(tape) + " uef", "", "rm -f sound.uef");
        EXPECT_TRUE(endsWith(run.output, "kept as single cycles\nDone\n")) << run.output;
        expectTheSameBlocksInTheSamePlaces(tape, directory + "/sound.uef");
    }
}

// The image goes through a pipe as into a file: nothing in it is written
// again at the end.
TEST(PlayedFile, AUefImageGoesToStandardOutputAsIntoAFile)
{
    const std::string directory = makeTempDirectory();
    const std::string tape = shellQuoted(demoTape);
    const ShellRun named = runIn(directory, tape + " uef out.uef", "");
    EXPECT_EQ(named.errors, "");
    const ShellRun piped = runIn(directory, tape + " uef - > pipe", "", "mkfifo pipe && { cat pipe > piped.uef & }");
    EXPECT_EQ(piped.output, "");
    EXPECT_EQ(piped.errors, "Writing a UEF 0.10 (gzip) file to standard output\n" + prompt + uefNote(0, 0) + "Done\n");
    EXPECT_TRUE(readBytes(directory + "/piped.uef") == readBytes(directory + "/out.uef"));
}

// A played sample's side is its top bit, read eight at a time where it can:
// runs of every length from one sample up, starting anywhere in a word and
// cut anywhere between buffers, end as the pulses they were made as.
TEST(PlayedFile, PulsesAreTheRunsOfSamplesOnOneSide)
{
    std::mt19937 random(25);
    std::vector<uint8_t> samples;
    std::vector<std::pair<uint64_t, bool>> made;
    bool high = true;
    while (samples.size() < 20000) {
        const uint64_t length = 1 + random() % 40;
        for (uint64_t i = 0; i < length; ++i)
            samples.push_back(static_cast<uint8_t>(high ? 128 + random() % 128 : random() % 128));
        made.emplace_back(length, high);
        high = !high;
    }
    PlayedPulses played;
    std::vector<std::pair<uint64_t, bool>> ended;
    for (size_t at = 0; at < samples.size();) {
        const size_t count = std::min<size_t>(random() % 100, samples.size() - at);
        played.take(samples.data() + at, count,
                    [&ended](uint64_t length, bool side) { ended.emplace_back(length, side); });
        at += count;
    }
    // The last run goes on until more samples come.
    ASSERT_EQ(ended.size() + 1, made.size());
    EXPECT_TRUE(std::equal(ended.begin(), ended.end(), made.begin()));
    EXPECT_EQ(played.run, made.back().first);
    EXPECT_EQ(played.high, made.back().second);
}

// The image is read on at the end of each buffer of the played sound,
// however the samples come: in the buffers the player filled, in the few
// at a time the thread that makes the file takes, or in pieces of any
// length.  Its reading follows the tape's speed, so a real cassette's
// wandering speed would show where the buffers were cut; so may a
// recording of sound.
TEST(PlayedFile, AUefImageIsThePlayedSoundReadABufferAtATime)
{
    const std::string directory = makeTempDirectory();
    const ProgramRun made = runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(tonecast) + " "
                                     + shellQuoted(demoTape) + " wav demo.wav < /dev/null > /dev/null && "
                                     + shellQuoted(CASSETTE_MODEL_PROGRAM)
                                     + " --snr 20 --speed 3 --wow 1 --flutter 0.3 demo.wav tape.wav");
    ASSERT_EQ(made.exitCode, 0);
    std::vector<std::string> tapes = tapesAtHand();
    tapes.push_back(directory + "/tape.wav");
    for (const std::string& tape : tapes) {
        SCOPED_TRACE(tape);
        runIn(directory, shellQuoted(tape) + " file", "");
        const std::vector<uint8_t> samples = readBytes(directory + "/sound.raw");
        ASSERT_EQ(samples.size() % samplesPerBuffer, 0u);
        UefTranscriber transcriber("tonecast " TONECAST_VERSION);
        std::vector<uint8_t> expected;
        for (size_t at = 0; at < samples.size(); at += samplesPerBuffer)
            ASSERT_TRUE(transcriber.take(samples.data() + at, samplesPerBuffer, expected));
        ASSERT_TRUE(transcriber.finish(expected));
        std::mt19937 random(25);
        UefTranscriber inPieces("tonecast " TONECAST_VERSION);
        std::vector<uint8_t> pieced;
        for (size_t at = 0; at < samples.size();) {
            const size_t count = std::min<size_t>(random() % (3 * samplesPerBuffer), samples.size() - at);
            ASSERT_TRUE(inPieces.take(samples.data() + at, count, pieced));
            at += count;
        }
        ASSERT_TRUE(inPieces.finish(pieced));
        EXPECT_TRUE(pieced == expected);
        runIn(directory, shellQuoted(tape) + " uef", "", "rm -f sound.uef");
        EXPECT_TRUE(readBytes(directory + "/sound.uef") == expected);
    }
}
