#ifndef TONECAST_CORE_SOUND_BANDREADER_H
#define TONECAST_CORE_SOUND_BANDREADER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/sound/EdgeFinder.h"
#include "core/sound/SoundFile.h"

// The band of the tones (ToneBand) of a recording's samples, read from its
// file a piece at a time for the EdgeFinder, with the peaks of the finder's
// blocks, which are the band's alone.  Where the build has threads
// (the console's), the pieces are read and cut in a thread of their own, a
// few pieces ahead, while the finder judges the last; the page's build,
// which has none, reads and cuts each piece when it is asked for.  The
// pieces hold the same values either way.
class BandReader {
public:
    // Reads the file from its first frame, for `finder`.
    BandReader(SoundFile& file, const EdgeFinder& finder);
    ~BandReader();
    BandReader(const BandReader&) = delete;
    BandReader& operator=(const BandReader&) = delete;

    // The next piece, which stays valid until the next call or a seek.
    BandPiece next();
    // Goes to `frame` of the file, the band starting afresh there; true on
    // failure, and the pieces then go on as before.
    bool seek(uint64_t frame);

private:
    // The thread reading ahead, where the build has one.
    struct Ahead;
    std::unique_ptr<Ahead> ahead;
    SoundFile& file;
    ToneBand band;
    uint64_t blockLength;
    std::vector<int32_t> samples;
    // The band's values still to leave out before the first frame, the
    // frame of the next one and the block's peaks so far.
    uint64_t early = 0;
    uint64_t frame = 0;
    int32_t highest = 0;
    int32_t lowest = 0;
    // The piece itself where the build has no thread.
    std::vector<int32_t> values;
    std::vector<int32_t> peaks;

    void restart(uint64_t first);
    // Reads the next piece from the file into `into` and `intoPeaks`, which
    // have room for one.
    BandPiece readPiece(int32_t* into, std::vector<int32_t>& intoPeaks);
};

#endif
