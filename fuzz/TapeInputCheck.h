#ifndef TONECAST_FUZZ_TAPEINPUTCHECK_H
#define TONECAST_FUZZ_TAPEINPUTCHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

// Takes `data` as the bytes of a tape file (a UEF, a CSW, a WAV or FLAC
// recording, or a zip archive holding one) and plays it, once as a plain
// file and once gzip-compressed, through its reader, its tape source and the
// tone generator, also from its bytes in memory, and through the whole
// program in file mode, with and without --turbo.  Returns what went wrong (a tape that outlives its bound,
// bytes in memory that play otherwise than their file, an exit code or
// message that does not match the output), or an empty string when
// everything held.
//
// The work per input is capped so that a fuzzer keeps its pace: a tape whose
// bound lies beyond the cap is played only as far as the cap.
std::string checkTapeInput(const uint8_t* data, size_t size);

// Plays the tape at `path` through its tape source and the tone generator, at
// most `limit` buffers, and returns how many it played; `ended` tells whether
// the tape had ended by then.  A file that does not open plays nothing.
uint64_t playThroughToneGenerator(const std::string& path, uint64_t limit, bool& ended);

// Opens the tape at `path` both as the file and from its bytes in memory,
// and plays both side by side, at most `limit` buffers: what differs (the
// reason either is refused, the first buffer that is not the same, or where
// one ends), or an empty string when they are the same.
std::string compareBytesWithFile(const std::string& path, uint64_t limit);

#endif
