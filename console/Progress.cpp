/*
 * Keeps one status line on standard error and rewrites it in place. progressStart comes first: it
 * decides whether there is a terminal and copies the session's turbo, signal and timeline into the
 * Progress that the other calls share. Those calls store what changed and, if the line is active,
 * go through show, which joins progressStatus and progressLine and notes the time of drawing.
 * Pauses and notes redraw at once, while positions wait for the interval unless told otherwise.
 */
#include "console/Progress.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/TapeBlocks.h"
#include "core/TapeDeck.h"

namespace {

const auto showInterval = std::chrono::milliseconds(200);
const int barWidth = 20;
const size_t fallbackWidth = 80;

size_t terminalWidth()
{
    winsize size = {};
    // Zero columns count as unknown: progressLine takes a width of 0 as no limit and would let the
    // line wrap.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return fallbackWidth;
}

const auto noteTime = std::chrono::seconds(3);

void show(Progress& progress, std::chrono::steady_clock::time_point now)
{
    if (!progress.keysShown) {
        std::fprintf(stderr, "%s\n", deckKeysLegend);
        progress.keysShown = true;
    }
    const std::string status = progressStatus(progress, now);
    const std::string line = progressLine(progress.timeline, progress.samplesPlayed, samplesPerSecond,
                                          terminalWidth(), status);
    // The carriage return goes back to the first column, and the escape sequence erases what a
    // longer earlier line left behind.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    progress.shown = true;
    // Every redraw restarts the interval, so one for a pause or a note also holds back the next
    // position.
    progress.lastShown = now;
}

}  // namespace

std::string progressStatus(const Progress& progress, std::chrono::steady_clock::time_point now)
{
    std::string status;
    const auto add = [&status](const std::string& word) { status += (status.empty() ? "" : "  ") + word; };
    if (progress.turbo)
        add("turbo");
    if (progress.signal.inverted)
        add("inverted");
    if (progress.signal.levelPercent != fullLevelPercent)
        add("level " + std::to_string(progress.signal.levelPercent) + " %");
    if (progress.paused)
        add("paused");
    // An expired note is passed over, not erased, so it leaves the screen at the next redraw.
    if (!progress.note.empty() && now < progress.noteUntil)
        add(progress.note);
    return status;
}

void progressStart(Progress& progress, TapeSession& session)
{
    progress.active = isatty(STDERR_FILENO) == 1;
    progress.turbo = session.playsTurbo();
    progress.signal = session.signal();
    if (progress.active)
        progress.timeline = session.timeline();
}

const char deckKeysLegend[] = "\u2190/\u2192 block  \u2191/\u2193 file  Home start  Space pause  ESC quit";

void progressAt(Progress& progress, int64_t position, bool now)
{
    if (!progress.active)
        return;
    // Stored even when the redraw is skipped, so that a pause or note drawn next shows the latest
    // position.
    progress.samplesPlayed = position;
    const auto time = std::chrono::steady_clock::now();
    if (!now && progress.shown && time - progress.lastShown < showInterval)
        return;
    show(progress, time);
}

void progressPaused(Progress& progress, bool paused)
{
    progress.paused = paused;
    if (progress.active)
        show(progress, std::chrono::steady_clock::now());
}

void progressNote(Progress& progress, const std::string& note)
{
    progress.note = note;
    progress.noteUntil = std::chrono::steady_clock::now() + noteTime;
    if (progress.active)
        show(progress, std::chrono::steady_clock::now());
}

void progressClear(Progress& progress)
{
    if (!progress.shown)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    // The next position is then drawn without waiting for the interval; keysShown stays set, so
    // the legend is not repeated.
    progress.shown = false;
}

std::string progressLine(const TapeTimeline& timeline, int64_t samplesPlayed, int sampleRate, size_t width,
                         const std::string& status)
{
    std::string line;
    if (timeline.lengthKnown && timeline.totalSamples > 0) {
        // Positions past the end are held to the total, or barWidth - filled below would wrap
        // around.
        const int64_t played = std::min(samplesPlayed, timeline.totalSamples);
        // Multiplied before dividing, to keep the fraction: 300 of 800 samples give 6000 / 800 = 7
        // marks, 13 dashes and 37%.
        const auto filled = static_cast<size_t>(played * barWidth / timeline.totalSamples);
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(played * 100 / timeline.totalSamples));
        line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] " + percent + "  "
            + formatPlayTime(played, sampleRate) + " / " + formatPlayTime(timeline.totalSamples, sampleRate);
    } else {
        line = formatPlayTime(samplesPlayed, sampleRate);
    }
    if (!status.empty())
        line += "  " + status;
    const int playing = blockNowPlaying(timeline.blocks, samplesPlayed);
    if (playing >= 0) {
        const BlockStart* block = &timeline.blocks[static_cast<size_t>(playing)];
        // Block numbers in hexadecimal, as the machine shows them while loading.
        char number[8];
        std::snprintf(number, sizeof number, "%02X", block->number);
        line += "  " + printableName(block->name) + " block " + number;
    }
    // The cut takes the end, so the block goes first and the bar and times last.
    if (width > 0 && line.size() > width - 1)
        line.resize(width - 1);
    return line;
}
