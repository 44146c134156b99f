#ifndef TONECAST_AUDIO_OUTPUTSINK_H
#define TONECAST_AUDIO_OUTPUTSINK_H

#include <cstdint>

// Where the samples go: 8-bit unsigned mono, in buffers of the length given
// to open.  The player acquires one buffer, fills all of it, releases it, and
// repeats; it never holds two.
struct OutputSink {
    // True when the sink is ready for `bufferLength`-sample buffers.
    bool (*open)(int sampleRate, int bufferLength);
    // True when everything released has been delivered.  With playOut the
    // sink first lets queued sound finish; without it, it stops at once.
    bool (*close)(bool playOut);
    // A buffer to fill completely, or null while none is free yet (the caller
    // waits a little and asks again).
    uint8_t* (*acquireBuffer)();
    // Hands the acquired buffer back; false when it could not be delivered.
    bool (*releaseBuffer)();
};

#endif
