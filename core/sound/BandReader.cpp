#include "core/sound/BandReader.h"

#include <algorithm>

#ifdef TONECAST_THREADS
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace {

// Large enough that the threads seldom meet, small enough to stay in the
// cache between them.
const size_t pieceLength = 16384;

}  // namespace

void BandReader::restart(uint64_t first)
{
    band.reset();
    early = band.delay();
    frame = first;
    highest = lowest = 0;
}

// The band lags by its delay: its first values, made of the zeros the sums
// start from, come before the first frame.
BandPiece BandReader::readPiece(int32_t* into, std::vector<int32_t>& intoPeaks)
{
    intoPeaks.clear();
    size_t got;
    size_t count;
    do {
        got = file.read(samples.data(), samples.size());
        band.feed(samples.data(), got, into);
        const auto before = static_cast<size_t>(std::min<uint64_t>(early, got));
        if (before > 0)
            std::copy(into + before, into + got, into);
        early -= before;
        count = got - before;
    } while (got > 0 && count == 0);
    // The peak either way, as the largest and the smallest, which compile
    // to fewer steps than the largest magnitude.
    for (size_t k = 0; k < count;) {
        const uint64_t blockEnd = (frame / blockLength + 1) * blockLength;
        const size_t to = static_cast<size_t>(std::min<uint64_t>(count, k + (blockEnd - frame)));
        int32_t high = highest;
        int32_t low = lowest;
        for (size_t i = k; i < to; ++i) {
            high = std::max(high, into[i]);
            low = std::min(low, into[i]);
        }
        frame += to - k;
        k = to;
        if (frame == blockEnd) {
            intoPeaks.push_back(std::max(high, -low));
            high = low = 0;
        }
        highest = high;
        lowest = low;
    }
    return {into, count, intoPeaks.data(), intoPeaks.size(), got};
}

#ifdef TONECAST_THREADS

// A ring of pieces: the thread fills them in order while there is one the
// finder has given back, and stops after the empty one that ends the file.
// Each side wakes the other only when it waits, the thread only once half
// the ring is free again: waking a thread costs more than a piece.
struct BandReader::Ahead {
    static constexpr size_t pieces = 8;
    std::vector<int32_t> values[pieces];
    std::vector<int32_t> peaks[pieces];
    BandPiece read[pieces] = {};
    // Pieces filled, and given back, since the start or the last seek.
    uint64_t filled = 0;
    uint64_t returned = 0;
    bool holding = false;
    bool ended = false;
    bool stopping = false;
    bool threadWaits = false;
    bool finderWaits = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;

    void stop()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
        stopping = false;
    }
};

BandReader::BandReader(SoundFile& opened, const EdgeFinder& finder)
    : ahead(std::make_unique<Ahead>()),
      file(opened),
      band(opened.sampleRate()),
      blockLength(finder.blockFrames()),
      samples(pieceLength)
{
    for (size_t i = 0; i < Ahead::pieces; ++i) {
        ahead->values[i].resize(pieceLength);
        ahead->peaks[i].reserve(pieceLength / blockLength + 1);
    }
    restart(0);
}

BandReader::~BandReader()
{
    ahead->stop();
}

BandPiece BandReader::next()
{
    Ahead& ring = *ahead;
    std::unique_lock<std::mutex> hold(ring.lock);
    if (ring.holding) {
        ring.holding = false;
        ++ring.returned;
        if (ring.threadWaits && ring.filled - ring.returned <= Ahead::pieces / 2)
            ring.changed.notify_all();
    }
    if (ring.ended && ring.filled == ring.returned)
        return {};
    if (!ring.thread.joinable() && !ring.ended) {
        ring.thread = std::thread([this] {
            Ahead& own = *ahead;
            for (;;) {
                uint64_t at;
                {
                    std::unique_lock<std::mutex> wait(own.lock);
                    if (own.filled - own.returned == Ahead::pieces) {
                        own.threadWaits = true;
                        own.changed.wait(wait, [&own] {
                            return own.stopping || own.filled - own.returned <= Ahead::pieces / 2;
                        });
                        own.threadWaits = false;
                    }
                    if (own.stopping)
                        return;
                    at = own.filled;
                }
                const size_t slot = static_cast<size_t>(at % Ahead::pieces);
                const BandPiece piece = readPiece(own.values[slot].data(), own.peaks[slot]);
                bool wake;
                {
                    std::lock_guard<std::mutex> wait(own.lock);
                    own.read[slot] = piece;
                    ++own.filled;
                    own.ended = piece.frames == 0;
                    wake = own.finderWaits;
                }
                if (wake)
                    own.changed.notify_all();
                if (piece.frames == 0)
                    return;
            }
        });
    }
    if (ring.filled == ring.returned) {
        ring.finderWaits = true;
        ring.changed.wait(hold, [&ring] { return ring.filled > ring.returned; });
        ring.finderWaits = false;
    }
    const BandPiece piece = ring.read[static_cast<size_t>(ring.returned % Ahead::pieces)];
    if (piece.frames == 0)
        ++ring.returned;
    else
        ring.holding = true;
    return piece;
}

bool BandReader::seek(uint64_t frame)
{
    Ahead& ring = *ahead;
    ring.stop();
    if (file.seek(frame)) {
        // The pieces read ahead are still the ones to come; the thread goes
        // on reading after them unless it had reached the end.
        return true;
    }
    restart(frame);
    ring.filled = ring.returned = 0;
    ring.holding = ring.ended = false;
    return false;
}

#else

struct BandReader::Ahead {};

BandReader::BandReader(SoundFile& opened, const EdgeFinder& finder)
    : file(opened),
      band(opened.sampleRate()),
      blockLength(finder.blockFrames()),
      samples(pieceLength),
      values(pieceLength)
{
    peaks.reserve(pieceLength / blockLength + 1);
    restart(0);
}

BandReader::~BandReader() = default;

BandPiece BandReader::next()
{
    return readPiece(values.data(), peaks);
}

bool BandReader::seek(uint64_t frame)
{
    if (file.seek(frame))
        return true;
    restart(frame);
    return false;
}

#endif
