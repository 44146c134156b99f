// The keys of the tape deck: where each one winds to, and that the sound from
// there on is what a run of the tape from that place gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ProgramRun.h"
#include "TapeFixture.h"
#include "core/TapeDeck.h"
#include "core/TapeBlocks.h"

namespace {

const size_t bufferLength = 22050;

BlockStart block(const char* name, uint16_t number, int64_t leadIn)
{
    BlockStart start{leadIn + 100, name, number, {}, leadIn};
    return start;
}

}  // namespace

TEST(TapeDeck, EachKeyWindsToTheLeadInOfItsBlock)
{
    // Two files: GAME blocks 0 to 2, then LEVEL blocks 0 and 1.
    const std::vector<BlockStart> blocks = {block("GAME", 0, 0), block("GAME", 1, 1000), block("GAME", 2, 2000),
                                            block("LEVEL", 0, 3000), block("LEVEL", 1, 4000)};
    const struct {
        const char* what;
        DeckKey key;
        int64_t position;
        int again;
        int expected;
    } cases[] = {
        {"Left: the block whose lead-in has been reached", DeckKey::previousBlock, 2500, -1, 2},
        {"Left right at a lead-in restarts that block", DeckKey::previousBlock, 2000, -1, 2},
        {"Left before the first lead-in: the first block", DeckKey::previousBlock, -5, -1, 0},
        {"Left again: one block further back", DeckKey::previousBlock, 2000, 2, 1},
        {"Left again at the first block stays there", DeckKey::previousBlock, 0, 0, 0},
        {"Right: the next lead-in", DeckKey::nextBlock, 2500, -1, 3},
        {"Right at a lead-in: the one after", DeckKey::nextBlock, 2000, -1, 3},
        {"Right after the last lead-in: nowhere", DeckKey::nextBlock, 4000, -1, -1},
        {"Up: the first block of the file now playing", DeckKey::previousFile, 4500, -1, 3},
        {"Up within the first file", DeckKey::previousFile, 2500, -1, 0},
        {"Up again: the file before", DeckKey::previousFile, 3000, 3, 0},
        {"Down: the first block of the next file", DeckKey::nextFile, 500, -1, 3},
        {"Down in the last file: nowhere", DeckKey::nextFile, 3500, -1, -1},
        {"other keys go nowhere", DeckKey::pause, 2500, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blockForKey(blocks, c.key, c.position, c.again), c.expected) << c.what;

    EXPECT_EQ(blockForKey({}, DeckKey::previousBlock, 100, -1), -1) << "a tape without blocks";
    // The same name again from block 0 is a new file, a new name without
    // block 0 too.
    const std::vector<BlockStart> repeated = {block("A", 0, 0), block("A", 1, 10), block("A", 0, 20),
                                              block("B", 1, 30)};
    EXPECT_EQ(blockForKey(repeated, DeckKey::previousFile, 25, -1), 2);
    EXPECT_EQ(blockForKey(repeated, DeckKey::nextFile, 25, -1), 3);
}

namespace {

std::vector<uint8_t> floatBytes(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

// A version 0.10 tape of two files in four blocks, and what is in force
// before each block's carrier, as chunks that set it.
struct DeckTape {
    std::vector<Chunk> chunks;
    // The tape as a run from each block's carrier would play it: the
    // settings in force there, then the chunks from the carrier on.
    std::vector<std::vector<Chunk>> fromBlock;
};

DeckTape deckTape()
{
    const Chunk origin = {0x0000, {'t', 'e', 's', 't', 0}};
    const Chunk fast = {0x0113, floatBytes(1236.1f)};
    const Chunk upsideDown = countChunk(0x0115, 0);
    const Chunk slow = countChunk(0x0117, 300);
    const std::vector<Chunk> chunks = {
        origin,
        countChunk(0x0110, 1000), blockChunk("FIRST", 0, 0x11),
        countChunk(0x0110, 600), fast, blockChunk("FIRST", 1, 0x22),
        countChunk(0x0110, 801), upsideDown, slow, blockChunk("SECOND", 0, 0x33),
        {0x0116, floatBytes(0.5f)},
        countChunk(0x0110, 400), countChunk(0x0117, 1200), blockChunk("SECOND", 1, 0x44),
        countChunk(0x0112, 1200),
    };
    auto from = [&](std::vector<Chunk> settings, size_t first) {
        settings.insert(settings.begin(), origin);
        settings.insert(settings.end(), chunks.begin() + static_cast<long>(first), chunks.end());
        return settings;
    };
    return {chunks, {from({}, 1), from({}, 3), from({fast}, 6), from({fast, upsideDown, slow}, 11)}};
}

// Plays a tape in file mode with the keys on standard input, the first of
// them starting playback; returns sound.raw.
std::vector<uint8_t> played(const std::string& directory, const std::string& tape, const std::string& keys,
                            std::string* output = nullptr)
{
    writeBytes(directory + "/keys", std::vector<uint8_t>(keys.begin(), keys.end()));
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && rm -f sound.raw && "
                                    + shellQuoted(TONECAST_PROGRAM) + " " + shellQuoted(tape)
                                    + " file < keys 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0);
    if (output != nullptr)
        *output = run.output;
    return readBytes(directory + "/sound.raw");
}

// The tape written to `name` in the directory, and a run of it with no keys.
std::vector<uint8_t> plainRun(const std::string& directory, const std::string& name, const std::vector<Chunk>& chunks,
                              uint8_t minor = 10)
{
    const std::string path = directory + "/" + name;
    writeCompressedUef(path, minor, 0, chunks);
    return played(directory, path, "x");
}

std::vector<uint8_t> buffers(const std::vector<uint8_t>& samples, size_t from, size_t count)
{
    const size_t end = std::min(samples.size(), (from + count) * bufferLength);
    return std::vector<uint8_t>(samples.begin() + static_cast<long>(std::min(samples.size(), from * bufferLength)),
                                samples.begin() + static_cast<long>(end));
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keys a pass each: the program reads one key before each buffer, so 'a',
// which does nothing, lets one buffer play.
std::string wait(int buffers)
{
    return std::string(static_cast<size_t>(buffers), 'a');
}

const std::string left = "\x1b[D";
const std::string right = "\x1b[C";
const std::string up = "\x1b[A";
const std::string down = "\x1b[B";
const std::string home = "\x1b[H";

}  // namespace

TEST(TapeDeck, FromWhereAKeyGoesTheSoundIsThatOfARunFromThere)
{
    const std::string directory = makeTempDirectory();
    const DeckTape tape = deckTape();
    const std::vector<uint8_t> plain = plainRun(directory, "plain.uef", tape.chunks);
    std::vector<std::vector<uint8_t>> fromBlock;
    for (const std::vector<Chunk>& chunks : tape.fromBlock)
        fromBlock.push_back(plainRun(directory, "from.uef", chunks));
    ASSERT_EQ(plain, fromBlock[0]);
    // From the lengths of the chunks (284 or 285 framed bytes a block, ten
    // bit periods each, or 40 at 300 baud): block 0 plays from 0.42 s to
    // 2.78 s, block 1 from 3.03 s (its carrier from 2.78 s) to 5.33 s,
    // block 2 from 5.66 s (carrier 5.33 s) to 14.88 s, and after half a
    // second of gap block 3 from 15.54 s (carrier 15.38 s) to 17.85 s.  A
    // buffer is half a second.
    ASSERT_GT(plain.size(), 35 * bufferLength);

    const struct {
        const char* what;
        std::string keys;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"Right at the start: block 0 starts there, so block 1", right, fromBlock[1]},
        {"Right twice", right + right, buffers(fromBlock[1], 0, 1) + fromBlock[2]},
        {"Left within block 0", wait(4) + left, buffers(plain, 0, 4) + plain},
        {"Left within block 1, and again", wait(8) + left + left,
         buffers(plain, 0, 8) + buffers(fromBlock[1], 0, 1) + plain},
        {"Down: the next file", down, fromBlock[2]},
        {"Up in the second file, and again", wait(33) + up + up,
         buffers(plain, 0, 33) + buffers(fromBlock[2], 0, 1) + plain},
        {"Home", wait(7) + home, buffers(plain, 0, 7) + plain},
        {"Right after the last block goes nowhere", wait(34) + right, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> samples = played(directory, directory + "/plain.uef", "x" + c.keys);
        ASSERT_EQ(samples.size() % bufferLength, 0u);
        EXPECT_EQ(samples.size(), c.expected.size());
        EXPECT_TRUE(samples == c.expected);
    }

    // The same on a tape that is not compressed, which seeks in the file
    // rather than in the gzip stream.
    writePlainUef(directory + "/uncompressed.uef", 10, 0, tape.chunks);
    EXPECT_TRUE(played(directory, directory + "/uncompressed.uef", "x" + wait(8) + left + left)
                == buffers(plain, 0, 8) + buffers(fromBlock[1], 0, 1) + plain);
}

TEST(TapeDeck, OlderTapesWindAsWell)
{
    // Version 0.09: carriers in bit periods, a whole base frequency.
    const std::string directory = makeTempDirectory();
    const Chunk faster = countChunk(0x0113, 1500);
    const std::vector<Chunk> chunks = {countChunk(0x0110, 500), blockChunk("OLD", 0, 0x55), countChunk(0x0110, 300),
                                       faster, blockChunk("OLD", 1, 0x66), countChunk(0x0112, 200)};
    const std::vector<uint8_t> plain = plainRun(directory, "plain.uef", chunks, 9);
    const std::vector<uint8_t> fromBlock1 =
        plainRun(directory, "from.uef", {countChunk(0x0110, 300), faster, blockChunk("OLD", 1, 0x66), countChunk(0x0112, 200)}, 9);
    // Block 0 ends after 501 + 2820 bit periods, 2.8 s at about 1188.8 a
    // second: at 3 s block 1's carrier plays.
    EXPECT_TRUE(played(directory, directory + "/plain.uef", "x" + right) == fromBlock1);
    EXPECT_TRUE(played(directory, directory + "/plain.uef", "x" + wait(6) + left)
                == buffers(plain, 0, 6) + fromBlock1);
}

TEST(TapeDeck, PauseIsSilenceUntilSpaceAgain)
{
    const std::string directory = makeTempDirectory();
    const DeckTape tape = deckTape();
    const std::vector<uint8_t> plain = plainRun(directory, "plain.uef", tape.chunks);
    const std::vector<uint8_t> silentBuffer(bufferLength, 127);

    // ESC while paused stops at once; the pass in which it was read still
    // gives its buffer, silent.
    std::string output;
    EXPECT_TRUE(played(directory, directory + "/plain.uef", "x" + wait(1) + " \x1b", &output)
                == buffers(plain, 0, 1) + silentBuffer);
    EXPECT_NE(output.find("Aborted\n"), std::string::npos);
    // With no key left to end it, the end of the input ends the pause.
    EXPECT_TRUE(played(directory, directory + "/plain.uef", "x" + wait(2) + " ") == plain);

    // Space, and Space again a second later: silence in between, paced in
    // real time, then the tape goes on where it was.
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && rm -f sound.raw && (printf 'xaa '; sleep 1.4; "
                                    "printf ' ') | " + shellQuoted(TONECAST_PROGRAM) + " plain.uef file 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<uint8_t> samples = readBytes(directory + "/sound.raw");
    ASSERT_GT(samples.size(), plain.size());
    const size_t silentBuffers = (samples.size() - plain.size()) / bufferLength;
    EXPECT_GE(silentBuffers, 2u);
    EXPECT_LE(silentBuffers, 4u);
    std::vector<uint8_t> expected = buffers(plain, 0, 2);
    for (size_t i = 0; i < silentBuffers; ++i)
        expected = expected + silentBuffer;
    EXPECT_TRUE(samples == expected + buffers(plain, 2, plain.size()));
}

TEST(TapeDeck, ATapeFromAPipeOnlyGoesOn)
{
    const std::string directory = makeTempDirectory();
    const DeckTape tape = deckTape();
    const std::vector<uint8_t> plain = plainRun(directory, "plain.uef", tape.chunks);
    const std::string pipe = directory + "/pipe.uef";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& key : {left, up, home, right, down}) {
        SCOPED_TRACE(key.substr(1));
        writeBytes(directory + "/keys", std::vector<uint8_t>{'x', 'a', 'a', 'a', 'a'} + std::vector<uint8_t>(key.begin(), key.end()));
        const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && rm -f sound.raw && (cat plain.uef > pipe.uef &) && "
                                        + shellQuoted(TONECAST_PROGRAM) + " pipe.uef file < keys 2>/dev/null");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(readBytes(directory + "/sound.raw") == plain);
    }
}
