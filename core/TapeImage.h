#ifndef TONECAST_CORE_TAPEIMAGE_H
#define TONECAST_CORE_TAPEIMAGE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/TapeConstants.h"
#include "core/TapeFormat.h"
#include "core/TapeTimeline.h"
#include "core/uef/Turbo.h"

// A tape file whose format is told by its content, never by its name, read
// by the reader of that format's table (core/TapeFormat.h).  The rest of the
// player knows a tape by its source alone.
struct TapeImage {
    // The format its first bytes called for, and what that format holds of
    // it; null when none did.
    const TapeFormat* format = nullptr;
    std::unique_ptr<FormatTape> tape;
    // How the tape is played: turbo or not.  A recording plays as recorded.
    TurboPlan turbo;
    // The system's refusal to open or read the file, before any reader saw
    // it; 0 when there was none.
    int systemErrno = 0;

    bool isRecording() const { return format != nullptr && format->recording; }
};

// The longest of the formats' signatures, which startsTape compares whole.
extern const size_t tapeSignatureLength;

// Whether `bytes`, from the start of a file, begin with the whole signature
// of a format this player reads.
bool startsTape(const std::vector<uint8_t>& bytes);
bool startsTape(const uint8_t* bytes, size_t size);

// Opens the file at `path` with the reader its first bytes call for, reading
// them only once, so that a tape from a pipe plays too.  UEF files newer
// than `newest` are refused.  True on failure, as the readers' own opens.
bool openTapeImage(TapeImage& image, const char* path, UefVersion newest);
// The same for a tape file's bytes a caller holds, which the image shares:
// they play, or are refused for the same reason, as a file holding them.
bool openTapeBytes(TapeImage& image, std::shared_ptr<const std::vector<uint8_t>> bytes, UefVersion newest);
bool openTapeBytes(TapeImage& image, std::vector<uint8_t> bytes, UefVersion newest);

// Why the last open failed, in a few words for standard error.
std::string tapeRefusal(const TapeImage& image, UefVersion newest);

// Hands the open tape to a fresh source of its format, played as
// `image.turbo` says, to be primed.
TapeSource& attachTapeImage(TapeImage& image);

// Surveys the open tape played without turbo and plans turbo for it; a
// recording gets no turbo.  The tape is left at its end: open it for
// nothing else.
TurboPlan planTurbo(TapeImage& image, int bufferLength);

// Plays the open tape through from its start without making any sound, as
// the player would play it, and notes its length and its blocks (the
// format's own survey).  The tape is left at its end.
TapeTimeline surveyTapeImage(TapeImage& image, int bufferLength, int64_t maxPieces);

// Opens the tape file at `path` anew and surveys it as it plays under
// `turbo`; one that cannot be opened has no known length.
TapeTimeline surveyTapeFile(const char* path, int bufferLength, int64_t maxPieces,
                            const TurboPlan& turbo = TurboPlan{});

#endif
