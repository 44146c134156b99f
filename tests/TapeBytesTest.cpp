// A tape handed over as bytes in memory reads, plays and is refused exactly
// as the file holding those bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TapeFixture.h"
#include "core/GzipFileStream.h"
#include "core/InflatingStream.h"
#include "core/TapeImage.h"
#include "fuzz/TapeInputCheck.h"

namespace {

// Appends to its own copy of first, so the vector passed in can serve further cases.
std::vector<uint8_t> joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Bytes that inflate to several of the gz reader's 16 KiB buffers.
std::vector<uint8_t> someData(size_t size, uint32_t seed)
{
    std::vector<uint8_t> data(size);
    for (uint8_t& byte : data) {
        // Unsigned arithmetic wraps, so a given seed yields the same bytes on every run.
        seed = seed * 1103515245 + 12345;
        // The index runs from 0 to 3, so the closing zero of the string is never picked. A letter
        // plus 0 to 15 gives values from 97 to 131. None is 0x1F, so this data cannot begin a gzip
        // member, and none is an upper-case letter, so it cannot begin like a UEF file; cases
        // below depend on both.
        byte = static_cast<uint8_t>("tape"[(seed >> 16) % 4] + (seed >> 28));
    }
    return data;
}

// What one step of a reader did: its result and what it read.
struct Step {
    // Negative on failure. For readByte the byte itself is recorded here, not in bytes.
    int64_t result;
    std::vector<uint8_t> bytes;
    // Stays 0 unless result is negative, as walk asks for the errno only then.
    int error;
    bool operator==(const Step& other) const
    {
        return result == other.result && bytes == other.bytes && error == other.error;
    }
};

// The same steps, by a fixed seed, on any stream: first a head, as every
// reader reads one before anything else, then reads of sizes on both sides
// of the gz reader's buffer, single bytes, seeks back and forth from the
// start and from where the stream is, past the end too, and tells.
std::vector<Step> walk(TapeStream& stream, int64_t size)
{
    uint8_t head[10];
    std::vector<Step> steps = {{stream.read(head, sizeof head), {}, 0}};
    uint32_t state = 2024;
    // Draws a number from 0 to below - 1. The low 8 bits are dropped because they repeat after few
    // draws in a generator of this kind. The 24 bits left end at 16,777,215, so a larger below
    // would never see its upper values. The draws depend on the seed and on size, not on what the
    // stream returns, so two streams walked with the same size get the same calls.
    const auto next = [&state](uint32_t below) {
        state = state * 1664525 + 1013904223;
        return (state >> 8) % below;
    };
    // No entry may exceed the 40,000 bytes of buffer, which each read fills from its start.
    const unsigned readSizes[] = {0, 1, 2, 6, 100, 4096, 16383, 16384, 16385, 40000};
    std::vector<uint8_t> buffer(40000);
    for (int i = 0; i < 400; ++i) {
        Step step{0, {}, 0};
        switch (next(5)) {
        case 0: {
            const unsigned count = readSizes[next(10)];
            const int got = stream.read(buffer.data(), count);
            step.result = got;
            // A negative got would make an invalid range for assign; such a step keeps its empty
            // bytes.
            if (got > 0)
                step.bytes.assign(buffer.begin(), buffer.begin() + got);
            break;
        }
        case 1:
            step.result = stream.readByte();
            break;
        case 2:
            // With a size of 140,000 the targets run from -100 to 140,099, so positions before the
            // start are tried too.
            step.result = stream.seek(static_cast<int64_t>(next(static_cast<uint32_t>(size + 200))) - 100,
                                      TapeStream::From::start);
            break;
        case 3:
            // Moves by -30,000 to 30,000 bytes, which can cross more than one 16 KiB buffer either
            // way.
            step.result = stream.seek(static_cast<int64_t>(next(60001)) - 30000, TapeStream::From::here);
            break;
        default:
            step.result = stream.tell();
            break;
        }
        if (step.result < 0)
            step.error = stream.failureErrno();
        steps.push_back(step);
    }
    return steps;
}

TEST(TapeBytes, ReadAndSeekAsTheGzReaderReadsTheFile)
{
    const std::vector<uint8_t> data = someData(70000, 7);
    size_t flush = 0;
    // flush receives the index at which the block after the first 40,000 data bytes begins, so
    // damage there leaves those bytes readable.
    const std::vector<uint8_t> whole = gzipWithFlush(data, 40000, flush);
    // The gzip header here takes 10 bytes, so index 10 is where the first block begins. The last 8
    // bytes are the checksum and then the length, 4 bytes each, so size - 8 hits the former and
    // size - 1 the latter. Each lambda damages a copy, because whole is shared by the cases.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"plain bytes", data},
        {"one 0x1F byte, too short to be gzip", {0x1F}},
        {"a gzip signature alone", {0x1F, 0x8B}},
        {"a gzip member", whole},
        {"two gzip members", joined(whole, gzipBytes(someData(30000, 8)))},
        {"a gzip member and bytes that start no other", joined(whole, someData(5000, 9))},
        {"a gzip member and a lone 0x1F", joined(whole, {0x1F})},
        {"a gzip member cut short",
         std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
        {"a gzip member cut within its header", std::vector<uint8_t>(whole.begin(), whole.begin() + 6)},
        // 0x07: the last block, of the reserved type 3.
        {"an invalid block after 40,000 bytes", [&] { auto b = whole; b[flush] = 0x07; return b; }()},
        {"an invalid first block", [&] { auto b = whole; b[10] = 0x07; return b; }()},
        {"a wrong checksum", [&] { auto b = whole; b[b.size() - 8] ^= 0xFF; return b; }()},
        {"a wrong length", [&] { auto b = whole; b[b.size() - 1] ^= 0x01; return b; }()},
        {"a second member damaged", joined(whole, [&] { auto b = gzipBytes(data); b[10] = 0x07; return b; }())},
    };
    const std::string path = makeTempDirectory() + "/tape";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, c.bytes);
        int systemError = 0;
        const std::unique_ptr<GzipFileStream> file = GzipFileStream::openForReading(path.c_str(), systemError);
        ASSERT_NE(file, nullptr);
        const std::unique_ptr<TapeStream> bytes = streamOfFileBytes(std::make_shared<const std::vector<uint8_t>>(c.bytes));
        // 140,000, more than the 100,000 bytes of the two intact members, so that seeks from the
        // start also land past the end.
        const int64_t size = static_cast<int64_t>(data.size()) * 2;
        const std::vector<Step> fromFile = walk(*file, size);
        const std::vector<Step> fromBytes = walk(*bytes, size);
        // Both walks record 401 steps, so one index serves both. The first difference ends the
        // test, since later steps start from a position that may already differ.
        for (size_t i = 0; i < fromFile.size(); ++i)
            ASSERT_TRUE(fromBytes[i] == fromFile[i]) << "step " << i << ": " << fromBytes[i].result << " ("
                                                     << fromBytes[i].bytes.size() << " bytes) against "
                                                     << fromFile[i].result << " (" << fromFile[i].bytes.size()
                                                     << " bytes)";
    }
}

TEST(TapeBytes, EveryTapePlaysAsItsFile)
{
    const std::string directory = makeTempDirectory();
    CswTape recording;
    recording.compression = 2;
    const std::vector<uint8_t> lengths = someData(40000, 6);
    recording.pulses.assign(lengths.begin(), lengths.end());
    const std::vector<uint8_t> recorded = cswBytes(recording);
    // Drops the last third, so the recording breaks off within its compressed pulses.
    const std::vector<uint8_t> recordingCut(recorded.begin(), recorded.end() - static_cast<long>(recorded.size() / 3));
    const std::vector<uint8_t> uef = uefBytes(9, 0, {countChunk(0x0110, 600), {0x0100, someData(3000, 5)}});
    std::vector<std::string> tapes = {std::string(SOURCE_DIR) + "/tapes/demo.uef"};
    for (const auto& made : {std::make_pair("uef", uef), std::make_pair("uef.gz", gzipBytes(uef)),
                             std::make_pair("csw", recorded), std::make_pair("csw.gz", gzipBytes(recorded)),
                             std::make_pair("cut.csw", recordingCut),
                             std::make_pair("cut.csw.gz", gzipBytes(recordingCut))}) {
        tapes.push_back(directory + "/made." + made.first);
        writeBytes(tapes.back(), made.second);
    }
    // The real tapes, where there are any, and gzip-compressed copies of the
    // first plain one of each kind.
    std::error_code noTapes;
    bool copiedUef = false;
    bool copiedCsw = false;
    // With an error code passed, a missing directory gives an empty loop instead of an exception,
    // so the test also runs without real tapes.
    for (const auto& entry : std::filesystem::directory_iterator(REAL_TAPES_DIR, noTapes)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".uef" && extension != ".csw")
            continue;
        tapes.push_back(entry.path().string());
        const std::vector<uint8_t> bytes = readBytes(tapes.back());
        // A reference, so that setting it below marks this kind as copied for the files that
        // follow.
        bool& copied = extension == ".uef" ? copiedUef : copiedCsw;
        // The size is tested first, as a shorter file has no second byte to look at. A tape that
        // is already compressed leaves the flag unset, so a later plain one still gets its copy.
        if (copied || (bytes.size() > 1 && bytes[0] == 0x1F && bytes[1] == 0x8B))
            continue;
        copied = true;
        tapes.push_back(directory + "/copy" + extension + ".gz");
        writeBytes(tapes.back(), gzipBytes(bytes));
    }
    // An hour at the most.
    const uint64_t limit = 7200;
    for (const std::string& tape : tapes) {
        SCOPED_TRACE(tape);
        bool ended = false;
        // Two readers that both failed at once would agree with each other, so the tape must first
        // be shown to play and to end.
        EXPECT_GT(playThroughToneGenerator(tape, limit, ended), 1u) << "a tape to test opens and plays";
        EXPECT_TRUE(ended) << "a tape to test ends within the hour";
        // An empty string means that no difference was found.
        EXPECT_EQ(compareBytesWithFile(tape, limit), "");
    }
}

TEST(TapeBytes, RefusedForTheReasonTheFileIs)
{
    // The cases below each change one of the values 2, 1 and 44100, so just one reason for refusal
    // applies.
    const auto recording = [](uint8_t major, uint8_t compression, uint32_t rate) {
        CswTape csw;
        csw.major = major;
        csw.compression = compression;
        csw.rate = rate;
        csw.pulses = {10, 20};
        return cswBytes(csw);
    };
    std::vector<uint8_t> cut = recording(2, 1, 44100);
    // 48 bytes, short of the 52 that a CSW version 2 header takes.
    cut.resize(0x30);
    size_t flush;
    std::vector<uint8_t> damagedHead = gzipWithFlush(uefBytes(9, 0, {countChunk(0x0110, 600)}), 5, flush);
    // The first block is invalid, so not even the UEF signature can be inflated and the tape
    // counts as no tape at all.
    damagedHead[10] = 0x07;
    const char notATape[] = "not a UEF tape image or CSW recording";
    // uefBytes takes the minor version first: (11, 0) is 0.11 and (0, 1) is 1.00, which is refused
    // although its minor 0 is below 10.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"nothing", {}, notATape},
        {"five bytes", {'U', 'E', 'F', ' ', 'F'}, notATape},
        {"not a tape", someData(100, 3), notATape},
        {"gzip data damaged before the header", damagedHead, notATape},
        {"a UEF too new", uefBytes(11, 0, {}), "UEF version 0.11 is newer than this program plays (0.10 at most)"},
        {"a gzip-compressed UEF too new", gzipBytes(uefBytes(0, 1, {})),
         "UEF version 1.00 is newer than this program plays (0.10 at most)"},
        {"CSW version 3", recording(3, 1, 44100), "CSW version 3.00 is not one this program plays (1.00 to 2.xx)"},
        {"CSW compression 3", recording(2, 3, 44100),
         "CSW compression 3 is not one this program plays (1, RLE, or 2, Z-RLE)"},
        {"a rate of 0", recording(2, 1, 0), "CSW recording with a sample rate of 0"},
        {"a CSW header cut short", cut, "CSW recording whose header is cut short"},
    };
    const std::string path = makeTempDirectory() + "/tape";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, c.bytes);
        TapeImage fromFile;
        TapeImage fromBytes;
        // Both open functions return true for a tape they refuse; the reason is then asked for
        // separately.
        EXPECT_TRUE(openTapeImage(fromFile, path.c_str(), newestUefVersion));
        EXPECT_TRUE(openTapeBytes(fromBytes, c.bytes, newestUefVersion));
        // Each reason is held against the literal text, not just against the other one, so the two
        // ways of opening cannot pass by sharing a wrong message.
        EXPECT_EQ(tapeRefusal(fromFile, newestUefVersion), c.reason);
        EXPECT_EQ(tapeRefusal(fromBytes, newestUefVersion), c.reason);
    }
}

}  // namespace
