/*
 * Turns the samples of a sound file into pulses on demand. A successful openStream must come
 * first, as it builds the finder and reader that the rest uses unchecked. nextPulses measures from
 * edge to edge, and findMore refills the edges by passing a piece from the reader to the finder.
 */
#include "core/sound/SoundRecording.h"

#include <algorithm>

bool SoundRecording::openStream(std::unique_ptr<TapeStream> stream, const uint8_t* head, int headLength,
                                SoundChannel wanted)
{
    if (file.openStream(std::move(stream), head, headLength, wanted))
        return true;
    finder = std::make_unique<EdgeFinder>(file.sampleRate());
    reader = std::make_unique<BandReader>(file, *finder);
    restart(0, false);
    return false;
}

// Resets the finder and counters but does not move the reader, which must already stand at the
// same frame.
void SoundRecording::restart(uint64_t frame, bool open)
{
    finder->reset(frame, open);
    edges.clear();
    edgeAt = 0;
    pulseStart = frame * finder->ticksPerFrame();
    framesFed = frame;
    samplesEnded = false;
    pulsesEnded = false;
}

bool SoundRecording::findMore()
{
    edges.clear();
    edgeAt = 0;
    const FlipPiece piece = reader->next();
    // Only a piece without frames means the end; one without edges still returns true, so callers
    // loop.
    if (piece.frames == 0) {
        samplesEnded = true;
        return false;
    }
    finder->judge(piece.flips, piece.count, edges);
    framesFed += piece.frames;
    return true;
}

size_t SoundRecording::nextPulses(uint32_t* lengths, uint64_t* offsets, size_t count)
{
    size_t got = 0;
    while (got < count && !pulsesEnded) {
        uint64_t end;
        if (edgeAt < edges.size()) {
            end = edges[edgeAt++].tick;
        } else if (samplesEnded || !findMore()) {
            // The last pulse runs to the end of the recording.
            pulsesEnded = true;
            end = framesFed * finder->ticksPerFrame();
        } else {
            continue;
        }
        // An edge no later than the pulse's start would make an empty pulse, as when the last edge
        // falls on the recording's end.
        if (end <= pulseStart)
            continue;
        // An overlong pulse is capped, but the next still starts at its true end, so offsets stay
        // right.
        lengths[got] = static_cast<uint32_t>(std::min<uint64_t>(end - pulseStart, UINT32_MAX));
        offsets[got] = pulseStart;
        pulseStart = end;
        ++got;
    }
    return got;
}

bool SoundRecording::seekPulse(uint64_t pulseAt)
{
    const uint64_t settling = finder->settling();
    const uint64_t frame = pulseAt / finder->ticksPerFrame();
    // With a settling of 50 frames, frame 120 starts from 70 and frame 30 from 0, avoiding
    // unsigned wraparound.
    const uint64_t from = frame > settling ? frame - settling : 0;
    if (reader->seek(from))
        return true;
    restart(from, from > 0);
    if (pulseAt == 0)
        return false;
    // The finder reaches the edge in the state it had there: the pulses go
    // on from it.
    for (;;) {
        const auto reached = std::find_if(edges.begin() + static_cast<std::ptrdiff_t>(edgeAt), edges.end(),
                                          [pulseAt](const FoundEdge& edge) { return edge.tick >= pulseAt; });
        if (reached != edges.end()) {
            pulseStart = reached->tick;
            // One past the edge found, so that the next pulse ends at the edge after it.
            edgeAt = static_cast<size_t>(reached - edges.begin()) + 1;
            return false;
        }
        if (!findMore()) {
            pulseStart = pulseAt;
            return false;
        }
    }
}
