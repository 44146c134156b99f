// sound.raw must never be the tape being played, whatever names lead to it:
// the program refuses before it writes, and the tape keeps every byte.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TapeFixture.h"

namespace {

const std::string program = TONECAST_PROGRAM;
// Standard error follows standard output, into the same pipe.
const std::string refusal =
    "Writing a 44100Hz, 8bit, mono, unsigned RAW file named \"sound.raw\"\n"
    "ERROR : cannot open sound device\n"
    "tonecast: sound.raw: is the tape being played; left as it is\n";

const std::vector<Chunk> tapeChunks = {countChunk(0x0110, 200), {0x0100, {'t', 'a', 'p', 'e'}}};

TEST(TapeOverwrite, SoundRawThatIsTheTapeIsRefusedAndTheTapeKept)
{
    const struct {
        const char* name;
        bool compressed;
        // Run in the directory that holds the tape "sound.raw"; prints the
        // name under which the program is given the tape.
        const char* setup;
    } cases[] = {
        {"the tape named sound.raw", false, "echo sound.raw"},
        {"the same, gzip-compressed", true, "echo sound.raw"},
        {"by a path through another directory", false, "mkdir other && echo other/../sound.raw"},
        {"through a hard link", false, "ln sound.raw tape.uef && echo tape.uef"},
        {"through a symbolic link to the tape", false, "ln -s sound.raw tape.uef && echo tape.uef"},
        {"sound.raw a symbolic link to the tape", true,
         "mv sound.raw tape.uef && ln -s tape.uef sound.raw && echo tape.uef"},
    };
    for (const auto& way : cases) {
        SCOPED_TRACE(way.name);
        const std::string directory = makeTempDirectory();
        const std::string tape = directory + "/sound.raw";
        if (way.compressed)
            writeCompressedUef(tape, 9, 0, tapeChunks);
        else
            writePlainUef(tape, 9, 0, tapeChunks);
        const std::vector<uint8_t> before = readBytes(tape);
        const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && name=$(" + way.setup + ") && "
                                        + shellQuoted(program) + " \"$name\" file < /dev/null 2>&1; echo \"exit $?\"");
        EXPECT_EQ(run.output, refusal + "exit 3\n");
        EXPECT_TRUE(readBytes(directory + "/sound.raw") == before);
    }
}

// The check is on the file itself, not on its name or its contents: a copy
// of the tape named sound.raw, or any longer file there, is replaced whole.
TEST(TapeOverwrite, AnyOtherSoundRawIsReplaced)
{
    const std::string directory = makeTempDirectory();
    const std::string tape = directory + "/tape.uef";
    writePlainUef(tape, 9, 0, tapeChunks);
    const struct {
        const char* name;
        std::vector<uint8_t> oldContents;
    } cases[] = {
        {"a copy of the tape", readBytes(tape)},
        {"a file longer than the new sound", std::vector<uint8_t>(200000, 0x55)},
    };
    for (const auto& old : cases) {
        SCOPED_TRACE(old.name);
        writeBytes(directory + "/sound.raw", old.oldContents);
        const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(program)
                                        + " tape.uef file < /dev/null; echo \"exit $?\"");
        EXPECT_NE(run.output.find("Done\nexit 0\n"), std::string::npos) << run.output;
        // 201 bit periods of carrier and 40 of data fit in one buffer.
        const std::vector<uint8_t> sound = readBytes(directory + "/sound.raw");
        EXPECT_EQ(sound.size(), 22050u);
    }
}

}  // namespace
