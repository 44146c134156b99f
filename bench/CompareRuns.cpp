// Runs tonecast in file mode side by side with dd writing the same number of
// bytes in 22,050-byte blocks to the same directory, and prints medians and
// their ratio; then peak memory for a short and a long tape, the time from
// start to the prompt and from the key to the first buffer in "sound.raw".
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Serves both as dd's block size and as the file size at which the first buffer counts as written.
constexpr long bufferBytes = 22050;
const char soundFile[] = "sound.raw";
const char ddFile[] = "dd.raw";

// Monotonic, so a change to the system's clock during a run cannot distort the differences taken
// between two calls.
double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The defaults describe a failed run: finish fills them in only when the child could be started
// and waited for.
struct Run {
    double seconds = 0;
    long peakKilobytes = 0;
    bool ok = false;
};

// Runs a command with the given descriptors as its standard input and
// output (-1: /dev/null) and waits for it.
pid_t start(const std::vector<std::string>& command, int input, int output)
{
    // Returns the process id without waiting, or -1 when the program could not be started; each id
    // goes to finish, which collects the child.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments;
    // The pointers borrow the strings in `command`, which outlive the spawn; the list has to end
    // in a null pointer.
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be a path, as in "/bin/dd".
    if (posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Takes the time as soon as the child has been collected, and its peak memory from wait4, which
// reports on that one child.
Run finish(pid_t pid, double started)
{
    Run run;
    int status = 0;
    rusage usage{};
    // The check on pid comes first because wait4 would take -1 to mean any child.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.seconds = now() - started;
        run.peakKilobytes = usage.ru_maxrss;
        // Death by a signal counts as failure, just as a nonzero exit status does.
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return run;
}

// The old output is removed before the clock starts, so each run creates its file anew and the
// removal is not timed.
Run timed(const std::vector<std::string>& command, const char* removeFirst)
{
    unlink(removeFirst);
    const double started = now();
    return finish(start(command, -1, -1), started);
}

// Sorts its own copy, leaving the caller's order alone. {4, 1, 3} gives 3 and {4, 1, 3, 2} gives
// 2.5. The list must not be empty, which holds because main asks for at least one round.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A missing file gives -1, which is below any buffer size, so the latency loop simply keeps
// looking.
long fileSize(const char* name)
{
    struct stat status{};
    return stat(name, &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

bool fail(const char* what)
{
    std::fprintf(stderr, "compare-runs: %s\n", what);
    return false;
}

bool compareWithDd(const std::string& tonecast, const std::string& longTape, int rounds, double& peakLong)
{
    // This first play stays out of the medians; it shows how many bytes dd has to match.
    const std::vector<std::string> play = {tonecast, longTape, "file"};
    if (!timed(play, soundFile).ok)
        return fail("tonecast failed on the long tape");
    const long bytes = fileSize(soundFile);
    // Whole blocks only: 100,000 bytes make 4 blocks, or 88,200 bytes for dd.
    const long blocks = bytes / bufferBytes;
    const std::vector<std::string> dd = {"/bin/dd", "if=/dev/zero", std::string("of=") + ddFile,
                                         "bs=" + std::to_string(bufferBytes), "count=" + std::to_string(blocks)};
    std::vector<double> playSeconds, ddSeconds, peaks;
    // The two programs take turns, so a slow change in the machine's load falls on both rather
    // than on one.
    for (int i = 0; i < rounds; ++i) {
        const Run byDd = timed(dd, ddFile);
        const Run byTonecast = timed(play, soundFile);
        if (!byDd.ok || !byTonecast.ok)
            return fail("a timed run failed");
        ddSeconds.push_back(byDd.seconds);
        playSeconds.push_back(byTonecast.seconds);
        peaks.push_back(static_cast<double>(byTonecast.peakKilobytes));
    }
    unlink(ddFile);
    // A ratio above 1.5 is printed as MISSED but still returns true; only a failed run affects the
    // exit status.
    const double ratio = median(playSeconds) / median(ddSeconds);
    std::printf("file mode, long tape (%ld bytes, %.1f minutes), %d rounds:\n", bytes,
                static_cast<double>(bytes) / 44100 / 60, rounds);
    std::printf("  tonecast   median %7.1f ms\n", median(playSeconds) * 1e3);
    std::printf("  dd         median %7.1f ms  (bs=%ld count=%ld)\n", median(ddSeconds) * 1e3, bufferBytes, blocks);
    std::printf("  ratio      %.2fx  (target at most 1.5x) %s\n", ratio, ratio <= 1.5 ? "ok" : "MISSED");
    // Set on success alone; main's && chain keeps comparePeaks from running without it.
    peakLong = median(peaks);
    return true;
}

bool comparePeaks(const std::string& tonecast, const std::string& shortTape, int rounds, double peakLong)
{
    std::vector<double> peaks;
    for (int i = 0; i < rounds; ++i) {
        const Run run = timed({tonecast, shortTape, "file"}, soundFile);
        if (!run.ok)
            return fail("tonecast failed on the short tape");
        peaks.push_back(static_cast<double>(run.peakKilobytes));
    }
    const long shortBytes = fileSize(soundFile);
    std::printf("peak memory (max RSS), file mode:\n");
    std::printf("  short tape (%ld bytes out)  median %6.0f KiB\n", shortBytes, median(peaks));
    std::printf("  long tape                    median %6.0f KiB  (ratio long/short %.2f)\n", peakLong,
                peakLong / median(peaks));
    return true;
}

// Reads the program's output until the prompt line has arrived.
bool awaitPrompt(int output)
{
    // The prompt may arrive split over several reads, so the search covers all text so far. End of
    // output before the prompt means failure.
    std::string seen;
    char chunk[256];
    while (seen.find("RECORD then any key") == std::string::npos) {
        const ssize_t got = read(output, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        seen.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

bool measureLatencies(const std::string& tonecast, const std::string& tape, int rounds)
{
    std::vector<double> toPrompt, toFirstBuffer;
    for (int i = 0; i < rounds; ++i) {
        // A file left from an earlier round would otherwise pass for this round's first buffer.
        unlink(soundFile);
        int keys[2];
        int output[2];
        if (pipe(keys) != 0 || pipe(output) != 0)
            return fail("no pipes");
        const double started = now();
        const pid_t pid = start({tonecast, tape, "file"}, keys[0], output[1]);
        // The parent gives up the child's ends. If it kept output[1] open, the reads below would
        // never see the end of the output.
        close(keys[0]);
        close(output[1]);
        const bool prompted = awaitPrompt(output[0]);
        const double prompt = now();
        bool written = false;
        double first = prompt;
        if (prompted && write(keys[1], "x", 1) == 1) {
            const double key = now();
            // A short pause between looks leaves the processor to tonecast.
            const timespec pause = {0, 20000};
            // Looks about every 20 microseconds, plus the system's own delay, and gives up after
            // five seconds.
            while (!written && now() - key < 5.0) {
                written = fileSize(soundFile) >= bufferBytes;
                if (!written)
                    nanosleep(&pause, nullptr);
            }
            first = now() - key;
        }
        close(keys[1]);
        char drain[256];
        // Reads on until the program closes its output; left unread, a full pipe could block it
        // and finish would wait forever.
        while (read(output[0], drain, sizeof drain) > 0) {
        }
        close(output[0]);
        // finish stands first in the condition so that the child is collected even when the prompt
        // or the buffer never came.
        if (!finish(pid, started).ok || !prompted || !written)
            return fail("a latency run failed");
        toPrompt.push_back(prompt - started);
        toFirstBuffer.push_back(first);
    }
    std::printf("latency, file mode, %d rounds:\n", rounds);
    std::printf("  start to prompt          median %6.2f ms\n", median(toPrompt) * 1e3);
    std::printf("  key to first buffer      median %6.2f ms  (sound.raw holds 22,050 bytes)\n",
                median(toFirstBuffer) * 1e3);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: compare-runs TONECAST SHORT.uef LONG.uef DIRECTORY ROUNDS\n"
                             "(tonecast and the tapes as absolute paths; runs inside DIRECTORY)\n");
        return 1;
    }
    const std::string tonecast = argv[1];
    const std::string shortTape = argv[2];
    const std::string longTape = argv[3];
    // Text that is not a number becomes 0 and so one round, which keeps the medians from being
    // empty.
    const int rounds = std::max(1, std::atoi(argv[5]));
    // From here on "sound.raw" and "dd.raw" mean files in DIRECTORY, and relative tape paths would
    // be looked up there too.
    if (chdir(argv[4]) != 0) {
        std::fprintf(stderr, "compare-runs: cannot enter %s: %s\n", argv[4], std::strerror(errno));
        return 1;
    }
    double peakLong = 0;
    const bool ok = compareWithDd(tonecast, longTape, rounds, peakLong)
        && comparePeaks(tonecast, shortTape, rounds, peakLong) && measureLatencies(tonecast, longTape, rounds);
    unlink(soundFile);
    return ok ? 0 : 1;
}
