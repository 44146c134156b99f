#ifndef TONECAST_CORE_SOUND_SOUNDRECORDING_H
#define TONECAST_CORE_SOUND_SOUNDRECORDING_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/csw/PulseStream.h"
#include "core/sound/BandReader.h"
#include "core/sound/EdgeFinder.h"
#include "core/sound/SoundFile.h"

// The pulses of a recording of sound: the stretches between the edges the
// EdgeFinder finds in its samples, in its ticks, each starting at the tick
// of its edge, the first from the recording's first frame and the last up
// to its end.
// The first pulse is high, so that the first edge goes low, as a cycle of
// the tones starts: a recording plays the same way up however it was
// recorded.
class SoundRecording final : public PulseStream {
public:
    // True on failure, as every reader's open; file.openFailure() tells why.
    bool openStream(std::unique_ptr<TapeStream> stream, const uint8_t* head, int headLength, SoundChannel wanted);

    uint32_t sampleRate() const override { return finder->tickRate(); }
    bool startsHigh() const override { return true; }
    size_t nextPulses(uint32_t* lengths, uint64_t* offsets, size_t count) override;
    // To a pulse after the first, the finder starts its settling before the
    // pulse's edge, open, and plays on from that edge.
    bool seekPulse(uint64_t pulseAt) override;

    // What the finder measured, from the first frame up to the last read.
    const ToneFigures& figures() const { return finder->figures(); }
    double fullScale() const { return finder->fullScale(); }

    SoundFile file;

private:
    std::unique_ptr<EdgeFinder> finder;
    // After the file, which it reads, so that it stops first.
    std::unique_ptr<BandReader> reader;
    std::vector<FoundEdge> edges;
    size_t edgeAt = 0;
    // Where the next pulse starts, and the frames fed to the finder.
    uint64_t pulseStart = 0;
    uint64_t framesFed = 0;
    bool samplesEnded = false;
    bool pulsesEnded = false;

    void restart(uint64_t frame, bool open);
    // Feeds the next piece of the band to the finder; false at the end of
    // the file.
    bool findMore();
};

#endif
