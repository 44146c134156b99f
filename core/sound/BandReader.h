#ifndef TONECAST_CORE_SOUND_BANDREADER_H
#define TONECAST_CORE_SOUND_BANDREADER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/sound/EdgeFinder.h"
#include "core/sound/SoundFile.h"

// The comparator's flips of a piece of a recording: `count` of them, found
// in the `frames` samples read for it; no frames at the end of the file.
struct FlipPiece {
    const BandFlip* flips;
    size_t count;
    size_t frames;
};

// Reads a recording's samples from its file a piece at a time and takes
// them through the first stages of the EdgeFinder: the band of the tones
// (ToneBand) with the peaks of the comparator's blocks, which are the
// band's alone, and then the finder's comparator, for the finder to judge
// what it found.  Where the build has threads (the console's), each stage
// runs in a thread of its own, a few pieces ahead of the next, while the
// finder judges the last; the page's build, which has none, takes each
// piece through both when it is asked for.  The pieces hold the same
// either way.
class BandReader {
public:
    // Reads the file from its first frame, for `finder`, whose comparator
    // it runs.
    BandReader(SoundFile& file, EdgeFinder& finder);
    ~BandReader();
    BandReader(const BandReader&) = delete;
    BandReader& operator=(const BandReader&) = delete;

    // The next piece, which stays valid until the next call or a seek.
    FlipPiece next();
    // Goes to `frame` of the file, the band starting afresh there, and the
    // finder to be reset there; true on failure, and the pieces then go on
    // as before.
    bool seek(uint64_t frame);

private:
    // The threads reading ahead, where the build has them.
    struct Ahead;
    std::unique_ptr<Ahead> ahead;
    SoundFile& file;
    EdgeFinder& finder;
    BandCut cut;
    std::vector<int32_t> samples;
    // The pieces themselves where the build has no threads.
    std::vector<int32_t> values;
    std::vector<int32_t> peaks;
    std::vector<BandFlip> flips;

    void restart(uint64_t first);
    // Reads the next piece of the band from the file into `into` and
    // `intoPeaks`, which have room for one.
    BandPiece readPiece(int32_t* into, std::vector<int32_t>& intoPeaks);
    // The comparator's flips of a piece of the band into `into`.
    FlipPiece compare(const BandPiece& piece, std::vector<BandFlip>& into);
};

#endif
