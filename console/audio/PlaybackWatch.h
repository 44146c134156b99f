#ifndef TONECAST_CONSOLE_AUDIO_PLAYBACKWATCH_H
#define TONECAST_CONSOLE_AUDIO_PLAYBACKWATCH_H

#include <cstdint>
#include <vector>

// Follows a looping sound-card sample cut into equal slots, from the voice's
// position in it, and tells whether each buffer written into a slot was there
// before the voice reached that slot.  A buffer that is not (the voice plays
// the slot's old contents again, or half old and half new) damages the signal
// the listening machine receives.
//
// The voice position wraps every lap, and between two looks it may have gone
// round more than once, so the wall clock counts the whole laps; it only has to
// be right to within half a lap.  Laps before the first look are all the
// stream's initial silence and need no counting.
struct PlaybackWatch {
    int slotLength = 0;
    int slotCount = 0;
    int sampleRate = 0;
    // Samples the voice has played since the stream started, all laps counted;
    // -1 until the voice has started.
    int64_t position = -1;
    int lastVoicePosition = 0;
    double lastSeconds = 0;
    // For each slot: the sequence number of the last buffer written into it
    // (-1: still the stream's initial silence) and the position when it was.
    std::vector<int64_t> slotBuffer;
    std::vector<int64_t> slotWrittenAt;
    int64_t buffersWritten = 0;
    // The sequence number of the buffer the voice should reach next.
    int64_t nextBuffer = 0;
    bool behind = false;
    // How many times the voice went from ready buffers onto one that was not.
    int fellBehind = 0;
};

void startPlaybackWatch(PlaybackWatch& watch, int slotLength, int slotCount, int sampleRate);
// `voicePosition` is the voice's sample offset in the loop, negative while it
// has not started; `seconds` is any steady clock.
void observeVoice(PlaybackWatch& watch, int voicePosition, double seconds);
// Call right after observeVoice, when a buffer has been written into `slot`.
void noteBufferWritten(PlaybackWatch& watch, int slot);
// Whether the voice is now inside `slot` (false before it has started).
bool voiceInSlot(const PlaybackWatch& watch, int slot);

#endif
