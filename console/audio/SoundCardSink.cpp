#include "console/audio/SoundCardSink.h"

#include <allegro.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "console/audio/PlaybackWatch.h"

// Nothing but sound is used, so no graphics, colour depth or joystick code is
// wanted from the library.
BEGIN_GFX_DRIVER_LIST
END_GFX_DRIVER_LIST
BEGIN_COLOR_DEPTH_LIST
END_COLOR_DEPTH_LIST
BEGIN_JOYSTICK_DRIVER_LIST
END_JOYSTICK_DRIVER_LIST

namespace {

const int bits = 8;
const int mono = 0;
const int fullVolume = 255;
const int centrePan = 127;
// The player's own silence level, so the end of the tape runs on without a step.
const uint8_t silence = 127;
const int pollMs = 5;

AUDIOSTREAM* stream = nullptr;
uint8_t* acquired = nullptr;
int bufferLength = 0;
int streamRate = 0;
PlaybackWatch watch;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void watchVoice()
{
    observeVoice(watch, voice_get_position(stream->voice), now());
}

int slotOf(const uint8_t* buffer)
{
    return static_cast<int>((buffer - static_cast<const uint8_t*>(stream->samp->data)) / bufferLength);
}

char failureText[256];

// Whatever failed, file mode still plays, into a file or in real time
// through a named pipe.
SinkOpening refuse(const char* what)
{
    std::snprintf(failureText, sizeof failureText,
                  "sound card: %s; use file mode (a named pipe sound.raw read by aplay plays in real time, see "
                  "tonecast(1))",
                  what);
    return SinkOpening::failed;
}

// install_sound crashes when allegro_init has failed, hence the early return.
// The silent driver (no sound device found) is refused: its stream never
// frees a buffer.  Nothing here waits, so there is nothing to give up.
SinkOpening openSoundCard(int sampleRate, int length, GiveUpCheck)
{
    if (allegro_init() != 0)
        return refuse("the sound library found no X display or console to start on");
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0)
        return refuse("the sound library could not start its sound drivers");
    if (digi_driver == nullptr || digi_driver->id == DIGI_NONE)
        return refuse("the sound library found no sound device, only its silent driver");
    stream = play_audio_stream(length, bits, mono, sampleRate, fullVolume, centrePan);
    if (stream == nullptr)
        return refuse("the sound library could not start a sound stream");
    bufferLength = length;
    streamRate = sampleRate;
    acquired = nullptr;
    startPlaybackWatch(watch, length, static_cast<int>(stream->samp->len) / length, sampleRate);
    return SinkOpening::ready;
}

// Never waits: while no buffer is free the player sleeps and watches the
// keyboard, so a stalled sound system can still be left with ESC.
uint8_t* soundCardBuffer()
{
    watchVoice();
    acquired = static_cast<uint8_t*>(get_audio_stream_buffer(stream));
    return acquired;
}

bool releaseSoundCardBuffer()
{
    watchVoice();
    noteBufferWritten(watch, slotOf(acquired));
    free_audio_stream_buffer(stream);
    acquired = nullptr;
    return true;
}

// Silence follows the last buffer until the voice has played it and one more
// slot, which covers what the sound system still holds after the library.
// Bounded, so a stalled sound system cannot hold the program; that stall
// counts as falling behind.
void playOutQueuedSound()
{
    if (watch.buffersWritten == 0)
        return;
    const int64_t lastSilence = watch.buffersWritten + 1;
    const double slotSeconds = static_cast<double>(bufferLength) / streamRate;
    const double giveUp = now() + (watch.slotCount + 2) * slotSeconds + 1.0;
    while (true) {
        watchVoice();
        if (watch.nextBuffer > lastSilence)
            return;
        if (now() > giveUp) {
            ++watch.fellBehind;
            return;
        }
        uint8_t* buffer = soundCardBuffer();
        if (buffer != nullptr) {
            std::memset(buffer, silence, static_cast<size_t>(bufferLength));
            releaseSoundCardBuffer();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

bool closeSoundCard(bool playOut)
{
    if (playOut)
        playOutQueuedSound();
    stop_audio_stream(stream);
    stream = nullptr;
    if (watch.fellBehind > 0)
        std::fprintf(stderr, "WARNING : playback fell behind %d times; the tape may not load\n", watch.fellBehind);
    return true;
}

const char* soundCardFailure()
{
    return failureText;
}

}  // namespace

const OutputSink soundCardSink = {openSoundCard, closeSoundCard, soundCardBuffer, releaseSoundCardBuffer,
                                  soundCardFailure, true};
