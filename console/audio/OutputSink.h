#ifndef TONECAST_CONSOLE_AUDIO_OUTPUTSINK_H
#define TONECAST_CONSOLE_AUDIO_OUTPUTSINK_H

#include <cstdint>

enum class SinkOpening { ready, failed, givenUp };

// Called over and over while opening waits for the output (a named pipe with
// no reader yet); waits at most timeoutMs, and true gives the opening up.
using GiveUpCheck = bool (*)(int timeoutMs);

// Where the samples go: 8-bit unsigned mono, in buffers of the length given
// to open.  The player acquires one buffer, fills all of it, releases it, and
// repeats; it never holds two.
struct OutputSink {
    // ready when the sink takes `bufferLength`-sample buffers.
    SinkOpening (*open)(int sampleRate, int bufferLength, GiveUpCheck giveUp);
    // True when everything released has been delivered.  With playOut the
    // sink first lets queued sound finish; without it, it stops at once.
    bool (*close)(bool playOut);
    // A buffer to fill completely, or null while none is free yet (the caller
    // waits a little and asks again).
    uint8_t* (*acquireBuffer)();
    // Hands the acquired buffer back; false when it could not be delivered.
    bool (*releaseBuffer)();
    // After a failed open, release or close: the output and why it failed,
    // for a line on standard error.
    const char* (*failure)();
    // Whether acquireBuffer paces the player to real time (a sound card);
    // otherwise buffers are taken as fast as they come.
    bool realTime;
};

#endif
