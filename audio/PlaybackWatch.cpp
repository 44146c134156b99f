/*
 * Checks that a looping voice finds fresh sound in the ring slots it enters. noteBufferWritten
 * stamps a slot with a running buffer number and the last observed position; observeVoice unwraps
 * the voice's ring offset into a growing position and replays the slot starts it crossed.
 * startPlaybackWatch must come first, since it sizes the arrays and sets the divisors.
 */
#include "audio/PlaybackWatch.h"

#include <cmath>

namespace {

// A slot is ready when it holds the next buffer in sequence, stamped no later than its start. A
// run of late slots adds one to fellBehind, until a ready one clears the flag.
void voiceEntersSlot(PlaybackWatch& watch, int64_t slotStart)
{
    const size_t slot = static_cast<size_t>((slotStart / watch.slotLength) % watch.slotCount);
    const int64_t buffer = watch.slotBuffer[slot];
    const bool leadIn = buffer < 0 && watch.nextBuffer == 0;
    const bool ready = buffer == watch.nextBuffer && watch.slotWrittenAt[slot] <= slotStart;
    if (leadIn || ready) {
        watch.behind = false;
    } else if (!watch.behind) {
        watch.behind = true;
        ++watch.fellBehind;
    }
    if (buffer >= watch.nextBuffer)
        watch.nextBuffer = buffer + 1;
}

}  // namespace

void startPlaybackWatch(PlaybackWatch& watch, int slotLength, int slotCount, int sampleRate, double seconds)
{
    watch = PlaybackWatch();
    watch.slotLength = slotLength;
    watch.slotCount = slotCount;
    watch.sampleRate = sampleRate;
    watch.lastSeconds = seconds;
    watch.slotBuffer.assign(static_cast<size_t>(slotCount), -1);
    watch.slotWrittenAt.assign(static_cast<size_t>(slotCount), -1);
}

void observeVoice(PlaybackWatch& watch, int voicePosition, double seconds)
{
    if (voicePosition < 0)
        return;
    const int64_t lap = static_cast<int64_t>(watch.slotLength) * watch.slotCount;
    // With a ring of 400, going from 350 to 50 gives 100; if the clock expected 900, two laps are
    // added.
    const int64_t moved = ((voicePosition - watch.lastVoicePosition) % lap + lap) % lap;
    const double expected = (seconds - watch.lastSeconds) * watch.sampleRate;
    int64_t laps = std::llround((expected - static_cast<double>(moved)) / static_cast<double>(lap));
    if (laps < 0)
        laps = 0;
    const int64_t from = watch.position;
    const int64_t to = (from < 0 ? 0 : from) + moved + laps * lap;
    const int64_t firstStart = from < 0 ? 0 : (from / watch.slotLength + 1) * watch.slotLength;
    for (int64_t start = firstStart; start <= to; start += watch.slotLength)
        voiceEntersSlot(watch, start);
    watch.position = to;
    watch.lastVoicePosition = voicePosition;
    watch.lastSeconds = seconds;
}

void noteBufferWritten(PlaybackWatch& watch, int slot)
{
    watch.slotBuffer[static_cast<size_t>(slot)] = watch.buffersWritten++;
    watch.slotWrittenAt[static_cast<size_t>(slot)] = watch.position;
}

bool voiceInSlot(const PlaybackWatch& watch, int slot)
{
    if (watch.position < 0)
        return false;
    return (watch.position / watch.slotLength) % watch.slotCount == slot;
}
