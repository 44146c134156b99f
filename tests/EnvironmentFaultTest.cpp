// The program run as users run it, in surroundings that fail it: every fault
// must end with its message and exit code, never with "Done".
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TapeFixture.h"

namespace {

const std::string program = TONECAST_PROGRAM;
const std::string announcement = "Writing a 44100Hz, 8bit, mono, unsigned RAW file named \"sound.raw\"\n";
const std::string prompt = "RECORD then any key - hold ESC to quit at any time\n";
const std::string cannotOpenDevice = "ERROR : cannot open sound device\n";
const std::string cannotWrite = "ERROR : cannot write sound.raw\n";
const size_t bufferLength = 22050;

// 65,536 bit periods of carrier at 1200 per second: about 111 buffers.
std::string writeLongTape(const std::string& directory)
{
    const std::string path = directory + "/long.uef";
    writePlainUef(path, 9, 0, {countChunk(0x0110, 65535)});
    return path;
}

// Larger than the gz reader's buffer, so a second reader of its descriptor
// would take bytes from under it.
std::string writeLargePlainTape(const std::string& directory)
{
    std::vector<uint8_t> data(20000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    const std::string path = directory + "/large.uef";
    writePlainUef(path, 9, 0, {{0x0100, data}, countChunk(0x0110, 100)});
    return path;
}

struct Fault {
    const char* name;
    // Shell commands run in a fresh directory before the program starts
    // there; they may change to another directory.
    std::string setup;
    int exitCode;
    const std::string& message;
    // The last line on standard error (a pipe may first be waited for).
    const char* reason;
    // Permissions do not stop root, so the fault cannot be shown as root.
    bool defeatedByRoot;
};

TEST(EnvironmentFault, EachFaultGetsItsMessageAndExitCodeAndNoSuccess)
{
    const std::string tape = writeLongTape(makeTempDirectory());
    const std::vector<Fault> faults = {
        {"sound.raw is a directory", "mkdir sound.raw", 3, cannotOpenDevice, "Is a directory", false},
        {"the directory was removed", "mkdir gone && cd gone && rmdir ../gone", 3, cannotOpenDevice,
         "No such file or directory", false},
        {"a directory where not even root may create files", "cd /proc", 3, cannotOpenDevice,
         "No such file or directory", false},
        {"a read-only directory", "mkdir locked && chmod 555 locked && cd locked", 3, cannotOpenDevice,
         "Permission denied", true},
        {"disk full", "ln -s /dev/full sound.raw", 4, cannotWrite, "No space left on device", false},
        {"a file size limit", "ulimit -f 100", 4, cannotWrite, "File too large", false},
        {"a reader that closes the pipe", "mkfifo sound.raw && { head -c 30000 sound.raw > /dev/null & }", 4,
         cannotWrite, "Broken pipe", false},
    };
    const std::string errors = makeTempDirectory() + "/errors";
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        if (fault.defeatedByRoot && geteuid() == 0)
            continue;
        const std::string directory = makeTempDirectory();
        const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && " + fault.setup + " && "
                                        + shellQuoted(program) + " " + shellQuoted(tape) + " file < /dev/null 2> "
                                        + shellQuoted(errors));
        EXPECT_EQ(run.exitCode, fault.exitCode);
        EXPECT_TRUE(endsWith(run.output, fault.message)) << run.output;
        const std::string reason = readText(errors);
        EXPECT_TRUE(endsWith(reason, std::string("tonecast: sound.raw: ") + fault.reason + "\n")) << reason;
        EXPECT_EQ(run.output.find("Done"), std::string::npos) << run.output;
    }
}

// A filesystem that fills up after a few buffers; mounting needs privileges
// that not every machine grants, so without them there is nothing to show.
TEST(EnvironmentFault, FullFilesystemIsAWriteFailure)
{
    const std::string tape = writeLongTape(makeTempDirectory());
    const std::string directory = makeTempDirectory();
    if (runShell("unshare -m true 2> /dev/null").exitCode != 0)
        GTEST_SKIP() << "no private mounts here";
    const ProgramRun run = runShell("unshare -m sh -c " + shellQuoted(
        "mount -t tmpfs -o size=64k tmpfs " + shellQuoted(directory) + " && cd " + shellQuoted(directory) + " && "
        + shellQuoted(program) + " " + shellQuoted(tape) + " file < /dev/null; echo \"exit $?\""));
    EXPECT_TRUE(endsWith(run.output, cannotWrite + "exit 4\n")) << run.output;
}

// A closed standard input or output must not lend its descriptor to the tape
// or to sound.raw: the tape plays exactly as with /dev/null.
TEST(EnvironmentFault, ClosedStandardStreamsChangeNothingInTheSound)
{
    const std::string tape = writeLargePlainTape(makeTempDirectory());
    const std::string run = shellQuoted(program) + " " + shellQuoted(tape) + " file";
    const struct {
        const char* name;
        std::string redirections;
    } cases[] = {
        {"standard input at its end", "< /dev/null"},
        {"standard input closed", "<&-"},
        {"standard output closed", "< /dev/null >&-"},
        {"everything closed", "<&- >&- 2>&-"},
    };
    std::vector<uint8_t> reference;
    for (const auto& streams : cases) {
        SCOPED_TRACE(streams.name);
        const std::string directory = makeTempDirectory();
        const ProgramRun result = runShell("cd " + shellQuoted(directory) + " && " + run + " " + streams.redirections
                                           + "; echo \"exit $?\"");
        EXPECT_TRUE(endsWith(result.output, "exit 0\n")) << result.output;
        const std::vector<uint8_t> sound = readBytes(directory + "/sound.raw");
        EXPECT_GT(sound.size(), 0u);
        EXPECT_EQ(sound.size() % bufferLength, 0u);
        if (reference.empty())
            reference = sound;
        EXPECT_TRUE(sound == reference);
    }
}

}  // namespace
