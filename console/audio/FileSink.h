#ifndef TONECAST_CONSOLE_AUDIO_FILESINK_H
#define TONECAST_CONSOLE_AUDIO_FILESINK_H

#include <cstdint>
#include <memory>
#include <string>

#include "console/audio/OutputSink.h"
#include "core/PlayedFile.h"

// Writes the samples into a file, "sound.raw" in the current directory unless
// told otherwise: rawFileSink the samples alone, wavFileSink behind a WAV
// header.  When the file is a named pipe with no reader, opening waits for
// one, says so on standard error, and asks its GiveUpCheck between tries.
extern const OutputSink rawFileSink;
extern const OutputSink wavFileSink;
// Or a file made from the samples (core/PlayedFile.h): playedFileSink
// writes the one fileSinkWritePlayed gave it.
extern const OutputSink playedFileSink;
void fileSinkWritePlayed(std::unique_ptr<PlayedFile> file);
// After the played file's sink closed: its line about what it holds, or
// nothing.
std::string fileSinkClosingNote();

// The file the sinks open next: `path`, created, or else replaced.
void fileSinkWriteTo(const char* path);
// Or a descriptor already open, written as it is and called `name` in
// messages.
void fileSinkWriteToDescriptor(int descriptor, const char* name);

// The number of samples a header states when it is written, before any is;
// UINT64_MAX when it is unknown.  At the end a file that can seek gets the
// number written instead.
void fileSinkExpectSamples(uint64_t count);

// Opening the sink fails, leaving the file as it is, when its file is the
// file at `path` (the tape being played) under any name or link.
void fileSinkSpare(const char* path);

#endif
