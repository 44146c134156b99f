#ifndef TONECAST_CORE_TAPESESSION_H
#define TONECAST_CORE_TAPESESSION_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/TapeDeck.h"
#include "core/TapeImage.h"
#include "core/TapeTimeline.h"
#include "core/ToneGenerator.h"

// How a tape is to be played.
struct TapeOptions {
    // Turbo (core/uef/Turbo.h), for a tape that is not a recording.
    bool turbo = false;
    // The signal upside down, and the share of the full swing its half
    // cycles play at, 1 to 100 (core/ToneGenerator.h: OutputSignal).  A
    // level outside that is taken as the nearer end of it.
    bool inverted = false;
    int levelPercent = fullLevelPercent;
    // A level of its own for each of the tape's first files in turn, from
    // the lead-in of the file's first block to the next file's; the rest of
    // the tape plays at levelPercent.  Files are known by the survey: a tape
    // that cannot be read again plays at levelPercent throughout.
    std::vector<int> fileLevels;
};

// Where a wind has left the tape.
struct TapeWind {
    enum Outcome {
        wound,
        // The key or the place leads nowhere: the tape plays on as it was.
        nowhere,
        // The tape can only go on: it comes through a pipe.
        cannotGoBack,
    };
    Outcome outcome = nowhere;
    // The block at whose lead-in the tape now is; -1 for the start.
    int block = -1;
    // The sample at which the next buffer starts.
    int64_t sample = 0;
};

// One tape being played, as every front end plays it: the image and its
// source, the generator, the turbo plan, the survey, where the tape is, and
// the deck's memory of the last key.  The front end brings the keys, the
// clock and the output; the session fills buffers of samplesPerBuffer
// samples and winds.
//
// Opens return true on failure, as the readers' own; refusal() says why.
class TapeSession {
public:
    TapeSession();
    ~TapeSession();
    TapeSession(const TapeSession&) = delete;
    TapeSession& operator=(const TapeSession&) = delete;

    // The tape file at `path`.  Only where `readAgain` holds (a regular file,
    // not a pipe) is it opened a second time, for its survey and turbo's
    // plan, and can it be wound back.
    bool openPath(const std::string& path, bool readAgain, const TapeOptions& options);
    // A tape file's bytes, which can always be read again.
    bool openBytes(std::vector<uint8_t> bytes, const TapeOptions& options);
    void close();
    std::string refusal() const;

    bool isOpen() const { return source != nullptr; }
    bool isRecording() const { return image.isRecording(); }
    // The open tape's image: its format, and what that format holds of it.
    const TapeImage& tapeImage() const { return image; }
    // Whether it plays under turbo: asked for, and not a recording.
    bool playsTurbo() const { return image.turbo.speed != 1; }
    // Turns the signal over and sets its level (as the options do) from the
    // next buffer on, where the tape is, without winding.  Levels by file
    // keep theirs.
    void setSignal(bool inverted, int levelPercent);
    OutputSignal signal() const { return chosen; }
    // What a paused deck plays: silence, turned over with the signal.
    uint8_t silence() const { return steadySample(silenceLevel, chosen); }

    // The survey of the tape as it plays, made at the first call; a tape
    // that cannot be read again has none (its length is unknown, its blocks
    // none).
    const TapeTimeline& timeline();
    // The text of `tonecast --list`.  A tape that cannot be read again is
    // surveyed on the reader that plays it, which it leaves at the end:
    // the session is then good for nothing else.
    std::string catalogue();

    // The next buffer of the tape, and the tape moves on by it.
    void fill(uint8_t* buffer);
    // The tape has ended in the last buffer filled: the player stops there.
    bool ended();
    int64_t position() const { return at; }

    // The block now playing: the last one whose lead-in the tape has
    // reached, so that during a lead-in carrier it is the block the carrier
    // leads into; -1 before the first.  At the position, or at the sample
    // being heard, where the front end's output runs behind the fill.
    int blockNowPlaying() { return blockNowPlaying(at); }
    int blockNowPlaying(int64_t heard);

    // A deck key pressed at `moment`, in milliseconds on any steady clock,
    // while the tape is heard at `heard` (by default, its position): pressed
    // again within pressedAgainWithin, Left and Up go one block or one file
    // further back.  Keys other than the winding ones lead nowhere.
    TapeWind press(DeckKey key, int64_t moment) { return press(key, moment, at); }
    TapeWind press(DeckKey key, int64_t moment, int64_t heard);
    // Winds to a block's lead-in, to the start of the tape's `file`th file
    // (from 0), or to the start of the tape.
    TapeWind windToBlock(int block);
    TapeWind windToFile(int file);
    TapeWind windToStart();

    static constexpr int64_t pressedAgainWithin = 2000;

private:
    bool finishOpen(bool failed, const TapeOptions& options);
    // The source, primed at its first use: until then the reader stands at
    // the tape's start, where a tape read once is surveyed for its list.
    TapeSource& playing();
    bool reopen(TapeImage& other) const;
    TapeWind windTo(const TapePlace& place, int64_t sample, int block);
    // The level of the half cycles at `sample`, and the sample at which a
    // file of another level starts after it, if one does.
    struct LevelSpan {
        int percent;
        int64_t until;
    };
    LevelSpan levelFrom(int64_t sample);

    TapeImage image;
    TapeSource* source = nullptr;
    bool primed = false;
    // Where the tape is read again from: its path, or the bytes held.
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    bool readAgain = false;
    std::unique_ptr<ToneGenerator> generator;
    int64_t at = 0;
    TapeTimeline surveyed;
    bool surveyDone = false;
    DeckKey lastKey = DeckKey::none;
    int64_t lastPress = 0;
    int lastBlock = -1;
    OutputSignal chosen;
    std::vector<int> fileLevels;
    // Where each file starts, as the survey found it, once levels by file
    // ask for it.
    std::vector<int64_t> fileStarts;
    bool fileStartsFound = false;
};

#endif
