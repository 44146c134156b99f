#ifndef TONECAST_CORE_SOUND_SOUNDFORMAT_H
#define TONECAST_CORE_SOUND_SOUNDFORMAT_H

#include <string>

#include "core/TapeFormat.h"
#include "core/TapeImage.h"
#include "core/csw/RecordingSource.h"
#include "core/sound/SoundRecording.h"

// An open recording of sound: its samples and edges, and the source that
// plays its pulses.
struct OpenSoundRecording final : FormatTape {
    SoundRecording recording;
    RecordingSource source;
};

// Recordings of real cassettes: WAV (RIFF) and FLAC files, read through
// libsndfile, told by their first bytes.
extern const TapeFormat wavFormat;
extern const TapeFormat flacFormat;

// The channel of a stereo recording that the recordings opened from here on
// play: the one with the stronger tones, unless told.
void playSoundChannel(SoundChannel channel);

// For an open stereo recording of sound, which channel plays and why, in
// words for standard error ("the left channel, the stronger"); empty for
// any other tape.
std::string soundChannelNote(const TapeImage& image);

#endif
