#ifndef TONECAST_CORE_TAPEFORMAT_H
#define TONECAST_CORE_TAPEFORMAT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/TapeConstants.h"
#include "core/TapeSource.h"
#include "core/TapeStream.h"
#include "core/TapeTimeline.h"
#include "core/uef/Turbo.h"

// What one format holds of an open tape: its reader and its source.  Each
// format's table makes its own and alone looks inside it.
struct FormatTape {
    virtual ~FormatTape() = default;
};

// Everything the player knows of a tape format, one table for each, kept
// beside the format's reader.  Which format a file is in is told by its
// first bytes alone, never by its name.
struct TapeFormat {
    // As a refusal names the format: "UEF tape image".
    const char* description;
    // What every file of the format starts with; its first
    // `tapeHeadLength` bytes are enough to tell it.
    const char* signature;
    size_t signatureLength;
    // The tape is a recording of pulses, played as recorded: turbo is not
    // for it.
    bool recording;

    std::unique_ptr<FormatTape> (*make)();
    // Reads on from `stream`, whose first `headLength` bytes were `head`; the
    // tape owns the stream from here on, also when this fails.  True on
    // failure, as every reader's open.
    bool (*open)(FormatTape& tape, std::unique_ptr<TapeStream> stream, const uint8_t* head, int headLength,
                 UefVersion newest);
    // Why the open failed, in a few words for standard error.
    std::string (*refusal)(const FormatTape& tape, UefVersion newest);
    // A fresh source on the open tape, from its start once primed, played
    // under `turbo`.
    TapeSource& (*attach)(FormatTape& tape, const TurboPlan& turbo);
    // Plays the attached and primed source through without making a sound
    // and notes its length and its blocks.
    TapeTimeline (*survey)(FormatTape& tape, int bufferLength, int64_t maxPieces);
    // Turbo for the open tape, from a survey of it played without turbo; the
    // tape is left at its end.  Null for a format that plays as recorded.
    TurboPlan (*planTurbo)(FormatTape& tape, int bufferLength);
};

// Enough of a file's start to tell every format from the others.
constexpr int tapeHeadLength = 10;

// The formats this player reads, in the order they are tried.
struct TapeFormatList {
    const TapeFormat* const* formats;
    size_t count;
    const TapeFormat* const* begin() const { return formats; }
    const TapeFormat* const* end() const { return formats + count; }
};
TapeFormatList tapeFormats();

// The refusal of a file in none of them: "not a UEF tape image or CSW
// recording", as the player has always said.
std::string unrecognisedTapeRefusal();

#endif
