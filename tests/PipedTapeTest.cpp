// A tape read from a pipe (a named pipe, or a shell's process substitution)
// cannot be seeked: chunks that are passed over must still be passed over.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TapeFixture.h"

namespace {

const std::string program = TONECAST_PROGRAM;

// Plays the tape in `directory` and returns the samples. `setup` is put straight before the
// program, so unless empty it must end in "&& ". Each call writes the same sound.raw, so the bytes
// are read before the next call replaces them.
std::vector<uint8_t> soundOf(const std::string& tapeName, const std::string& directory, const std::string& setup)
{
    const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && " + setup + shellQuoted(program) + " " + tapeName
                                    + " file < /dev/null; echo \"exit $?\"");
    EXPECT_NE(run.output.find("Done\nexit 0\n"), std::string::npos) << run.output;
    return readBytes(directory + "/sound.raw");
}

TEST(PipedTape, PlaysAsTheSameFileOnDisk)
{
    // Chunks of several kinds and lengths stand between the carrier tones, so a wrong count of
    // bytes passed over would upset what follows.
    const std::vector<Chunk> chunks = {
        {0x0000, {'m', 'a', 'd', 'e', ' ', 'b', 'y', ' ', 'h', 'a', 'n', 'd', 0}},
        countChunk(0x0110, 100),
        {0x0104, {8, 'N', 0xFF, 'x'}},
        {0x0100, {'H', 'E', 'L', 'L', 'O'}},
        countChunk(0x0110, 50),
    };
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "gzip-compressed" : "plain");
        const std::string directory = makeTempDirectory();
        const std::string tape = directory + "/tape.uef";
        if (compressed)
            writeCompressedUef(tape, 9, 0, chunks);
        else
            writePlainUef(tape, 9, 0, chunks);
        const std::vector<uint8_t> fromDisk = soundOf("tape.uef", directory, "");
        // The cat runs in the background because opening the pipe for writing waits until the
        // program opens it for reading.
        const std::vector<uint8_t> fromPipe =
            soundOf("tape.fifo", directory, "mkfifo tape.fifo && { cat tape.uef > tape.fifo & } && ");
        // Two empty results would also be equal, so this is checked first.
        EXPECT_FALSE(fromDisk.empty());
        EXPECT_TRUE(fromPipe == fromDisk) << fromPipe.size() << " bytes against " << fromDisk.size();
    }
}

}  // namespace
