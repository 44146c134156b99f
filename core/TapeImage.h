#ifndef TONECAST_CORE_TAPEIMAGE_H
#define TONECAST_CORE_TAPEIMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/TapeTimeline.h"
#include "core/csw/CswFile.h"
#include "core/csw/RecordingSource.h"
#include "core/uef/TapeBitSource.h"
#include "core/uef/Turbo.h"
#include "core/uef/UefFile.h"

// A tape file whose format is told by its content, never by its name: a UEF
// container or a CSW recording, each read by its own reader.  Either may be
// gzip-compressed.  The only place that knows both formats: each has its
// own reader and source, and the rest of the player knows a tape by its
// source alone.
struct TapeImage {
    UefFile uef;
    CswFile csw;
    bool isRecording = false;
    TapeBitSource uefSource;
    RecordingSource recordingSource;
    // How a UEF tape is played: turbo or not.  A recording plays as
    // recorded.
    TurboPlan turbo;
    // The system's refusal to open or read the file, before either reader
    // saw it; 0 when there was none.
    int systemErrno = 0;
};

// The longest of the formats' signatures: CSW's, ending in 0x1A.  UEF's ends
// with its 0 byte.
constexpr size_t tapeSignatureLength = sizeof CswFile::signature - 1;

// Whether `bytes`, from the start of a file, begin with the whole signature
// of a format this player reads.
bool startsTape(const std::vector<uint8_t>& bytes);

// Opens the file at `path` with the reader its first bytes call for, reading
// them only once, so that a tape from a pipe plays too.  UEF files newer
// than maxMinor/maxMajor are refused.  True on failure, as the readers'
// own opens.
bool openTapeImage(TapeImage& image, const char* path, uint8_t maxMinor, uint8_t maxMajor);
// The same for a tape file's bytes a caller holds, which the image keeps:
// they play, or are refused for the same reason, as a file holding them.
bool openTapeBytes(TapeImage& image, std::vector<uint8_t> bytes, uint8_t maxMinor, uint8_t maxMajor);

// Why the last open failed, in a few words for standard error.
std::string tapeRefusal(const TapeImage& image, uint8_t maxMinor, uint8_t maxMajor);

// Hands the open tape to a fresh source of its format, to be primed.
TapeSource& attachTapeImage(TapeImage& image);

// Surveys the open tape played without turbo and plans turbo for it; a
// recording gets no turbo.  The tape is left at its end: open it for
// nothing else.
TurboPlan planTurbo(TapeImage& image, int bufferLength);

// Plays the open tape through from its start without making any sound, as
// the player would play it, and notes its length and its blocks: see
// surveyTapeChunks and surveyRecording.
TapeTimeline surveyTapeImage(TapeImage& image, int bufferLength, int64_t maxPieces);

#endif
