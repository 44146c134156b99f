#ifndef TONECAST_CORE_TAPEIMAGE_H
#define TONECAST_CORE_TAPEIMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/csw/CswFile.h"
#include "core/uef/UefFile.h"

struct TapeBitSource;

// A tape file whose format is told by its content, never by its name: a UEF
// container or a CSW recording, each read by its own reader.  Either may be
// gzip-compressed.
struct TapeImage {
    UefFile uef;
    CswFile csw;
    bool isRecording = false;
    // The system's refusal to open or read the file, before either reader
    // saw it; 0 when there was none.
    int systemErrno = 0;
};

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

// Hands the open tape to a fresh source, to be primed.
void attachTapeImage(TapeImage& image, TapeBitSource& source);

#endif
