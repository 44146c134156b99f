/*
 * Turns wrapped voice positions into one running sample count and checks, at each slot start
 * crossed, whether the slot held the next buffer in time. observeVoice must run before
 * noteBufferWritten, which stamps the buffer with the position last observed. Both report damage
 * through signalDamaged, which counts an unbroken run of it once.
 */
#include "console/audio/PlaybackWatch.h"

#include <algorithm>
#include <cmath>

namespace {

void signalDamaged(PlaybackWatch& watch)
{
    if (!watch.behind)
        ++watch.fellBehind;
    watch.behind = true;
}

void voiceEntersSlot(PlaybackWatch& watch, int64_t slotStart)
{
    const size_t slot = static_cast<size_t>((slotStart / watch.slotLength) % watch.slotCount);
    const int64_t buffer = watch.slotBuffer[slot];
    // Unwritten slots pass as initial silence only until the voice reaches the first buffer.
    const bool leadIn = buffer < 0 && watch.nextBuffer == 0;
    const bool ready = buffer == watch.nextBuffer && watch.slotWrittenAt[slot] <= slotStart;
    if (leadIn || ready)
        watch.behind = false;
    else
        signalDamaged(watch);
    // A late buffer still moves the count on, so those after it can be ready again; an old one
    // never moves it back.
    if (buffer >= watch.nextBuffer)
        watch.nextBuffer = buffer + 1;
}

}  // namespace

void startPlaybackWatch(PlaybackWatch& watch, int slotLength, int slotCount, int sampleRate)
{
    watch = PlaybackWatch();
    watch.slotLength = slotLength;
    watch.slotCount = slotCount;
    watch.sampleRate = sampleRate;
    watch.slotBuffer.assign(static_cast<size_t>(slotCount), -1);
    watch.slotWrittenAt.assign(static_cast<size_t>(slotCount), -1);
}

void observeVoice(PlaybackWatch& watch, int voicePosition, double seconds)
{
    if (voicePosition < 0)
        return;
    const int64_t from = watch.position;
    int64_t to = voicePosition;
    if (from >= 0) {
        const int64_t lap = static_cast<int64_t>(watch.slotLength) * watch.slotCount;
        const int64_t moved = ((voicePosition - watch.lastVoicePosition) % lap + lap) % lap;
        const double expected = (seconds - watch.lastSeconds) * watch.sampleRate;
        // With 4 slots of 100 samples at 1000 Hz, going from 350 to 50 in 0.9 s gives moved 100
        // and expected 900: two laps are added and `to` is 1250.
        const int64_t laps = std::max<int64_t>(0, std::llround((expected - static_cast<double>(moved)) / static_cast<double>(lap)));
        to = from + moved + laps * lap;
    }
    // A start equal to `from` was checked by the previous look, so checking resumes at the next
    // one.
    const int64_t firstStart = from < 0 ? 0 : (from / watch.slotLength + 1) * watch.slotLength;
    for (int64_t start = firstStart; start <= to; start += watch.slotLength)
        voiceEntersSlot(watch, start);
    watch.position = to;
    watch.lastVoicePosition = voicePosition;
    watch.lastSeconds = seconds;
}

// A slot the voice is already playing is heard half old, half new.
void noteBufferWritten(PlaybackWatch& watch, int slot)
{
    if (voiceInSlot(watch, slot))
        signalDamaged(watch);
    watch.slotBuffer[static_cast<size_t>(slot)] = watch.buffersWritten++;
    watch.slotWrittenAt[static_cast<size_t>(slot)] = watch.position;
}

bool voiceInSlot(const PlaybackWatch& watch, int slot)
{
    if (watch.position < 0)
        return false;
    return (watch.position / watch.slotLength) % watch.slotCount == slot;
}
