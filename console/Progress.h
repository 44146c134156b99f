#ifndef TONECAST_CONSOLE_PROGRESS_H
#define TONECAST_CONSOLE_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Catalogue.h"
#include "core/TapeSession.h"
#include "core/TapeTimeline.h"

// A status line on standard error while the tape plays, shown only when
// standard error is a terminal: bar, percentage, time played and total, and
// the file and block now playing, and the options it plays under.
struct Progress {
    bool active = false;
    TapeTimeline timeline;
    int64_t samplesPlayed = 0;
    bool paused = false;
    bool turbo = false;
    OutputSignal signal;
    // A short message in the line for a few seconds.
    std::string note;
    std::chrono::steady_clock::time_point noteUntil;
    bool keysShown = false;
    bool shown = false;
    std::chrono::steady_clock::time_point lastShown;
};

// Takes the tape's survey, for its length and blocks, when the line will be
// shown.
void progressStart(Progress& progress, TapeSession& session);
// The tape is at sample `position` (after a seek, where it went to); rewrites
// the line a few times a second at most, so that fast file output pays next
// to nothing for it, or at once with `now`.  The first time, the keys are
// shown on a line of their own above it.
void progressAt(Progress& progress, int64_t position, bool now);
void progressPaused(Progress& progress, bool paused);
void progressNote(Progress& progress, const std::string& note);
// Removes the line, so that the next message starts on a clean line.
void progressClear(Progress& progress);

// What the line shows after the times at `now`: the options the tape plays
// under (turbo, inverted, the level), paused, and a note still in force.
std::string progressStatus(const Progress& progress, std::chrono::steady_clock::time_point now);

// The text of the line, `status` at its end, at most `width` - 1 characters
// so that the terminal never wraps it.
std::string progressLine(const TapeTimeline& timeline, int64_t samplesPlayed, int sampleRate, size_t width,
                         const std::string& status = "");

// The keys, as shown above the line.
extern const char deckKeysLegend[];

#endif
