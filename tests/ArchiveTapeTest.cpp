// Tapes in zip archives: the one tape in an archive plays as the bare file
// does, ARCHIVE/MEMBER names one of several, and every archive that holds no
// tape to play is refused with its reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CarrierTape.h"
#include "ProgramRun.h"
#include "TapeFixture.h"
#include "ZipFixture.h"
#include "console/TapeArchive.h"
#include "core/TapeBlocks.h"

namespace {

// Drives the built program through a shell on archives made in a fresh temporary directory, then
// compares its exit code, both text streams and sound.raw with fixed expectations. Fixture bytes
// are built in memory or read back from scratch files, packed into an archive, and handed to
// `play`, which gathers one run into an Outcome. Expected sound comes either from the independent
// carrier calculation or from playing the same tape unpacked. One test bypasses the program and
// calls locateTape itself, to see what the tape readers are given.
const size_t bufferLength = 22050;
// Kept apart from the prompt because a refusal to write sound.raw comes after this line but before
// any prompt.
const std::string announcement = "Writing a 44100Hz, 8bit, mono, unsigned RAW file named \"sound.raw\"\n";
const std::string prompt = "RECORD then any key - hold ESC to quit at any time\n";
const std::string played = announcement + prompt + "Done\n";
// Standard output carries just this line when a tape is refused; the reason goes to standard
// error, so the two are checked separately.
const std::string refused = "ERROR : cannot open UEF\n";

struct Outcome {
    int exitCode;
    std::string output;
    std::string errors;
    std::vector<uint8_t> sound;
};

// Plays `name` in file mode in `directory`, with `keys` as standard input.
Outcome play(const std::string& directory, const std::string& name, const std::string& keys = "")
{
    // With no keys the file is empty and the program meets the end of its input at once; the tests
    // expect the tape to play to its end even so.
    writeBytes(directory + "/keys", std::vector<uint8_t>(keys.begin(), keys.end()));
    // Removing sound.raw first keeps the result of an earlier run in the same directory from
    // passing for this one. The cd lets tapes be given by short relative names, which the expected
    // messages then repeat word for word.
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && rm -f sound.raw && "
                                    + shellQuoted(TONECAST_PROGRAM) + " " + shellQuoted(name)
                                    + " file < keys 2> errors");
    return {run.exitCode, run.output, readText(directory + "/errors"), readBytes(directory + "/sound.raw")};
}

// lstat does not follow links, so even a symbolic link that points nowhere counts as existing.
bool exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// In a version 0.09 tape, 2000 bit periods of carrier: four buffers, known
// without the program.
const std::vector<Chunk> carrierChunks = {countChunk(0x0110, 1999)};

// Goes through a file because the fixture writes to a path; scratch.gz stays behind in
// `directory`, under a name no test plays.
std::vector<uint8_t> gzipCarrierTape(const std::string& directory)
{
    writeCompressedUef(directory + "/scratch.gz", 9, 0, carrierChunks);
    return readBytes(directory + "/scratch.gz");
}

const std::vector<uint8_t> readme = bytesOf("Load with CHAIN\"\"\n");
// The length is given because the text ends in a zero byte, which a plain C string would lose: 22
// characters and 3 more bytes make 25. It is enough to be listed as a tape, and no test plays it.
const std::vector<uint8_t> cswStart = bytesOf(std::string("Compressed Square Wave\x1a\x02\x00", 25));

}  // namespace

TEST(ArchiveTape, TheOnlyTapeInAnArchivePlaysAsTheBareFile)
{
    const std::string directory = makeTempDirectory();
    const std::vector<uint8_t> plain = uefBytes(9, 0, carrierChunks);
    const std::vector<uint8_t> gzip = gzipCarrierTape(directory);
    const std::vector<uint8_t> expected = expectedCarrierTape(1999);
    const struct {
        const char* what;
        // A member is deflated unless its third value is true, which stores it as it is.
        std::vector<ZipMember> members;
    } cases[] = {
        {"a plain tape, deflated, beside a text", {{"README.txt", readme}, {"game.uef", plain}}},
        {"a gzip tape, stored, in a folder", {{"Tapes/game.uef", gzip, true}, {"README.txt", readme}}},
        {"a gzip tape, deflated", {{"game.uef", gzip}}},
        // Known by what they hold, not by their names.
        {"a tape with another name beside a text named as a tape", {{"notes.uef", readme}, {"GAME", plain}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeZip(directory + "/game.zip", c.members);
        const Outcome outcome = play(directory, "game.zip");
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.output, played);
        EXPECT_EQ(outcome.errors, "");
        // Compared inside EXPECT_TRUE so that a failure prints the size and not the samples. The
        // 2000 periods end within the fourth buffer, so the expected size is 4 x 22,050 = 88,200
        // bytes.
        EXPECT_TRUE(outcome.sound == expected) << outcome.sound.size() << " bytes";
    }
}

TEST(ArchiveTape, SeveralTapesAreListedAndTheOneNamedPlays)
{
    const std::string directory = makeTempDirectory();
    // The folder puts a slash before the archive's own name, so the split between archive and
    // member cannot simply be made at the first slash.
    ASSERT_EQ(mkdir((directory + "/box").c_str(), 0755), 0);
    // The listing is expected in this order, and README.txt is left out of its count of 3.
    writeZip(directory + "/box/games.zip", {{"a.uef", uefBytes(9, 0, carrierChunks)},
                                           {"side 2/b.csw", cswStart},
                                           {"c.gz", gzipCarrierTape(directory)},
                                           {"README.txt", readme}});
    const Outcome several = play(directory, "box/games.zip");
    EXPECT_EQ(several.exitCode, 2);
    EXPECT_EQ(several.output, refused);
    EXPECT_EQ(several.errors, "tonecast: box/games.zip: holds 3 tapes; name the one to play:\n"
                              "  box/games.zip/a.uef\n"
                              "  box/games.zip/side 2/b.csw\n"
                              "  box/games.zip/c.gz\n");
    EXPECT_TRUE(several.sound.empty());

    // One plain and one gzip tape; both hold the same carrier, so one expected sound serves for
    // both.
    for (const char* member : {"box/games.zip/a.uef", "box/games.zip/c.gz"}) {
        SCOPED_TRACE(member);
        const Outcome named = play(directory, member);
        EXPECT_EQ(named.exitCode, 0);
        EXPECT_EQ(named.output, played);
        EXPECT_TRUE(named.sound == expectedCarrierTape(1999));
    }

    // A named member goes to the tape readers as a file would.
    const struct {
        // "side 2" is only the folder part of a member's name, and "A.UEF" differs from a member
        // in case alone: neither may match. "keys" is the plain file that `play` writes before
        // each run, hence "Not a directory" for a path that goes through it.
        const char* name;
        const char* reason;
    } refusals[] = {
        {"box/games.zip/README.txt", "not a UEF tape image or CSW recording"},
        {"box/games.zip/missing.uef", "no such member in box/games.zip"},
        {"box/games.zip/side 2", "no such member in box/games.zip"},
        {"box/games.zip/A.UEF", "no such member in box/games.zip"},
        // Not an archive on the way: the system's answer, as ever.
        {"box/games/a.uef", "No such file or directory"},
        {"keys/a.uef", "Not a directory"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        const Outcome outcome = play(directory, r.name);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.output, refused);
        EXPECT_EQ(outcome.errors, std::string("tonecast: ") + r.name + ": " + r.reason + "\n");
    }
}

namespace {

// Uses its own scratch.zip, so building the table of cases never touches the x.zip that is played.
std::vector<uint8_t> zipBytes(const std::string& directory, const std::vector<ZipMember>& members)
{
    writeZip(directory + "/scratch.zip", members);
    return readBytes(directory + "/scratch.zip");
}

}  // namespace

TEST(ArchiveTape, ArchivesWithNoTapeToPlayAreRefusedWithTheReason)
{
    const std::string directory = makeTempDirectory();
    const std::vector<uint8_t> tape = uefBytes(9, 0, carrierChunks);
    // README.txt comes last so that its directory entry lies right before the end record. That
    // entry is 46 fixed bytes and a 10-byte name; taking off 22 + 30 bytes leaves 26 of its 56.
    const std::vector<uint8_t> withTape = zipBytes(directory, {{"tape.uef", tape}, {"README.txt", readme}});
    // The archive cut in the middle of its central directory: the end record
    // is 22 bytes, the directory entry of README.txt 56.
    const std::vector<uint8_t> cut(withTape.begin(), withTape.end() - 22 - 30);
    // A tape whose headers say that it unpacks to 4 GB; and a deflate bomb, a
    // tape that unpacks to 65 MiB of zeros while its headers say 1 KiB.
    std::vector<uint8_t> bomb = tape;
    // Growing the copy appends zeros after the real tape, so it still begins as a tape does. 65 <<
    // 20 is 68,157,440 bytes, 1 MiB over the bound.
    bomb.resize(65 << 20);
    const std::string bound = "the 64 MiB a tape from an archive may hold";
    const struct {
        const char* what;
        std::vector<uint8_t> archive;
        // Appended to "x.zip" to form the name given to the program: empty asks for the archive's
        // only tape, "/tape.uef" for that member.
        const char* member;
        // The text expected after the given name. Without a member it must say itself which one
        // failed: "x.zip: tape.uef: cannot be unpacked" against "x.zip/tape.uef: cannot be
        // unpacked".
        std::string reason;
    } cases[] = {
        {"only a text", zipBytes(directory, {{"README.txt", readme}}), "", "holds no tape"},
        {"an empty archive", {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "", "holds no tape"},
        {"an archive in the archive", zipBytes(directory, {{"inner.zip", withTape}}), "",
         "holds no tape:\n  x.zip/inner.zip: a zip archive itself (archives inside archives are not opened)"},
        {"an archive in the archive, named", zipBytes(directory, {{"inner.zip", withTape}}), "/inner.zip",
         "not a UEF tape image or CSW recording"},
        {"an encrypted tape", zipBytes(directory, {{"tape.uef", tape, false, true}}), "",
         "holds no tape:\n  x.zip/tape.uef: encrypted (encrypted members are not played)"},
        {"an encrypted tape, named", zipBytes(directory, {{"tape.uef", tape, false, true}}), "/tape.uef",
         "encrypted (encrypted members are not played)"},
        {"a cut central directory", cut, "", "not a readable zip archive (Not a zip archive)"},
        {"a bad CRC", rawZipBytes({{"tape.uef", tape, false, 0, 1}}), "",
         "tape.uef: cannot be unpacked (CRC error)"},
        {"a bad CRC, deflated, named", rawZipBytes({{"tape.uef", tape, true, 0, 0x80000000}}), "/tape.uef",
         "cannot be unpacked (CRC error)"},
        {"a stated size of 4 GB", rawZipBytes({{"tape.uef", tape, true, 0xFFFFFFF0}}), "",
         "tape.uef: unpacks to 4294967280 bytes, more than " + bound},
        {"a deflate bomb", rawZipBytes({{"tape.uef", bomb, true, 1024}}), "", "tape.uef: unpacks to more than " + bound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(directory + "/x.zip", c.archive);
        const std::string name = std::string("x.zip") + c.member;
        const Outcome outcome = play(directory, name);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.output, refused);
        EXPECT_EQ(outcome.errors, "tonecast: " + name + ": " + c.reason + "\n");
        // `play` deleted any older sound.raw, so its absence shows that the refusal came before
        // the output file was created.
        EXPECT_FALSE(exists(directory + "/sound.raw"));
    }
}

// Member names are only ever compared with the name given: a member named
// to climb out of the archive's folder plays like any other.
TEST(ArchiveTape, MemberNamesThatLeadOutsideAreOnlyNames)
{
    const std::string directory = makeTempDirectory();
    const std::vector<uint8_t> tape = uefBytes(9, 0, carrierChunks);
    // The line break must be listed as "?", or one member would take two lines of the listing.
    writeZip(directory + "/x.zip", {{"../up.uef", tape}, {"/root.uef", tape}, {"line\nbreak.uef", tape}});
    const Outcome several = play(directory, "x.zip");
    EXPECT_EQ(several.exitCode, 2);
    EXPECT_EQ(several.errors, "tonecast: x.zip: holds 3 tapes; name the one to play:\n"
                              "  x.zip/../up.uef\n"
                              "  x.zip//root.uef\n"
                              "  x.zip/line?break.uef\n");
    // The double slash is right: the first separates archive from member, the second belongs to
    // the member's name.
    for (const char* name : {"x.zip/../up.uef", "x.zip//root.uef"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = play(directory, name);
        EXPECT_EQ(outcome.output, played);
        EXPECT_TRUE(outcome.sound == expectedCarrierTape(1999));
    }
    // Playing must not have unpacked the members to where their names lead, the parent of the
    // temporary directory and the root.
    EXPECT_FALSE(exists(directory + "/../up.uef"));
    EXPECT_FALSE(exists("/root.uef"));
}

namespace {

// Each data byte is the block's number, so blocks 0 and 1 differ in sound. EXPECT is used because
// ASSERT cannot stand in a function that returns a value.
Chunk blockChunk(const std::string& name, uint16_t number)
{
    BlockHeader header;
    header.name = name;
    header.number = number;
    header.length = 256;
    const std::vector<uint8_t> data(256, static_cast<uint8_t>(number));
    Chunk chunk{0x0100, {}};
    EXPECT_TRUE(encodeBlock(header, data.data(), chunk.data));
    return chunk;
}

// Keys with no winding effect: the program takes one for each buffer it plays, so `count` of them
// delay the next key by that many half seconds.
std::string waitBuffers(int count)
{
    return std::string(static_cast<size_t>(count), 'a');
}

// `samples` must hold at least `count` buffers, or the end iterator would lie past its end.
std::vector<uint8_t> firstBuffers(const std::vector<uint8_t>& samples, size_t count)
{
    return std::vector<uint8_t>(samples.begin(), samples.begin() + static_cast<long>(count * bufferLength));
}

}  // namespace

// Home winds the tape in memory back to its start; Left, which surveys the
// blocks by reading the tape again, winds as on the bare file.
TEST(ArchiveTape, TheKeysWindATapeFromAnArchive)
{
    const std::string directory = makeTempDirectory();
    // Long enough to wind in: the data bytes alone take 2 x 2560 bit periods at 1200 a second,
    // about 4.3 s, and the carriers 2500 cycles at 2400 Hz, about 1 s, so more than ten
    // half-second buffers.
    const std::vector<Chunk> chunks = {countChunk(0x0110, 1000), blockChunk("GAME", 0), countChunk(0x0110, 1000),
                                       blockChunk("GAME", 1), countChunk(0x0110, 500)};
    writeCompressedUef(directory + "/game.uef", 10, 0, chunks);
    // Holds the very bytes of the bare file, so a difference in sound can only come from how the
    // archive is handled.
    writeZip(directory + "/game.zip", {{"README.txt", readme}, {"game.uef", readBytes(directory + "/game.uef")}});
    // The "x" answers the prompt; no key follows, so this is the tape played once from start to
    // end.
    const std::vector<uint8_t> whole = play(directory, "game.uef", "x").sound;
    // Stops the test here if the tape is short, since four buffers are cut from it below and the
    // Left keys come after eight.
    ASSERT_GT(whole.size(), 10 * bufferLength);

    // The sequences a terminal sends for Home and Left. Both begin with the ESC byte, which by
    // itself is the key that quits.
    const std::string home = "\x1b[H";
    const std::string left = "\x1b[D";
    const Outcome homeAfterFour = play(directory, "game.zip", "x" + waitBuffers(4) + home);
    EXPECT_EQ(homeAfterFour.output, played);
    // Four buffers heard before Home, then the whole tape again from its first sample.
    std::vector<uint8_t> expected = firstBuffers(whole, 4);
    expected.insert(expected.end(), whole.begin(), whole.end());
    EXPECT_TRUE(homeAfterFour.sound == expected);

    const std::string keys = "x" + waitBuffers(8) + left + left;
    const std::vector<uint8_t> bare = play(directory, "game.uef", keys).sound;
    // Proves that Left did wind back and some sound was heard twice; without it the next check
    // would also pass if both runs ignored the keys.
    EXPECT_GT(bare.size(), whole.size());
    EXPECT_TRUE(play(directory, "game.zip", keys).sound == bare);
}

// An archive named sound.raw is the tape being played.
TEST(ArchiveTape, SoundRawThatIsTheArchiveIsLeftAsItIs)
{
    const std::string directory = makeTempDirectory();
    writeZip(directory + "/sound.raw", {{"game.uef", uefBytes(9, 0, carrierChunks)}});
    const std::vector<uint8_t> before = readBytes(directory + "/sound.raw");
    // Does not use `play`, which deletes sound.raw before it starts and would remove the archive
    // itself. Both streams are joined so that the order of the messages is checked too.
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(TONECAST_PROGRAM)
                                    + " sound.raw file < /dev/null 2>&1");
    // 3 stands for an output that cannot be opened, where a refused tape gives 2.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, announcement + "ERROR : cannot open sound device\n"
                              "tonecast: sound.raw: is the tape being played; left as it is\n");
    EXPECT_TRUE(readBytes(directory + "/sound.raw") == before);
}

// What the tape readers get: the name itself for a file that is no archive,
// or the member's bytes exactly as stored (a gzip tape still compressed), in
// memory for as long as the location lives.
TEST(ArchiveTape, TheReadersGetTheNameOrTheMembersBytes)
{
    const std::string directory = makeTempDirectory();
    const std::vector<uint8_t> gzip = gzipCarrierTape(directory);
    writeBytes(directory + "/game.uef", gzip);
    // For a bare file both names are the one given, with no copy in between.
    const TapeLocation bare = locateTape(directory + "/game.uef");
    EXPECT_FALSE(bare.refused());
    EXPECT_EQ(bare.path, directory + "/game.uef");
    EXPECT_EQ(bare.sourceFile, bare.path);

    writeZip(directory + "/game.zip", {{"game.uef", gzip}});
    // Must outlive the checks below, because its path names an open descriptor of this process.
    const TapeLocation zipped = locateTape(directory + "/game.zip");
    ASSERT_FALSE(zipped.refused()) << zipped.refusal;
    // The source file is the archive on disk, not the member in memory; it is the file that must
    // not be overwritten as sound.raw.
    EXPECT_EQ(zipped.sourceFile, directory + "/game.zip");
    // rfind with position 0 looks only at the start of the string, so the result is 0 exactly when
    // the path begins with this prefix.
    EXPECT_EQ(zipped.path.rfind("/proc/self/fd/", 0), 0u) << zipped.path;
    struct stat status;
    ASSERT_EQ(stat(zipped.path.c_str(), &status), 0);
    // A regular file, unlike a pipe, can be read again from its start, which winding back needs.
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_TRUE(readBytes(zipped.path) == gzip);
}
