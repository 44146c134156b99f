#include "core/sound/BandReader.h"

#include <algorithm>

#ifdef TONECAST_THREADS
#include <condition_variable>
#include <functional>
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
    cut.restart(first);
}

BandPiece BandReader::readPiece(int32_t* into, std::vector<int32_t>& intoPeaks)
{
    size_t frames = 0;
    for (;;) {
        const size_t got = file.read(samples.data(), samples.size());
        BandPiece piece = cut.cut(samples.data(), got, into, intoPeaks);
        frames += got;
        piece.frames = frames;
        if (got == 0 || piece.count > 0)
            return piece;
    }
}

FlipPiece BandReader::compare(const BandPiece& piece, std::vector<BandFlip>& into)
{
    return {into.data(), finder.compare(piece, into.data()), piece.frames};
}

#ifdef TONECAST_THREADS

namespace {

// A ring of pieces that a thread of its own fills in order while there is
// one given back, stopping after the one of no frames that ends the file.
// Each side wakes the other only when it waits, and only once half the ring
// is free again, or made: waking a thread costs more than a piece.
template <typename Piece>
class Ring {
public:
    static constexpr size_t pieces = 8;

    // `fill(slot)` makes the next piece in the slot's own room.
    explicit Ring(std::function<Piece(size_t)> filler) : fill(std::move(filler)) {}
    ~Ring() { stop(); }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // Gives back the piece before, and waits for the next.
    Piece next()
    {
        std::unique_lock<std::mutex> hold(lock);
        if (holding) {
            holding = false;
            ++returned;
            if (threadWaits && filled - returned <= pieces / 2)
                changed.notify_all();
        }
        if (ended && filled == returned)
            return {};
        if (!thread.joinable() && !ended)
            thread = std::thread([this] { run(); });
        if (filled == returned) {
            finderWaits = true;
            changed.wait(hold, [this] { return enoughMade(); });
            finderWaits = false;
        }
        const Piece piece = made[static_cast<size_t>(returned % pieces)];
        if (piece.frames == 0)
            ++returned;
        else
            holding = true;
        return piece;
    }

    // Waits for the thread to finish the piece it is making; what it made
    // stays, and it goes on from there at the next call.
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

    // After a seek, once stopped: nothing is made ahead.
    void clear()
    {
        filled = returned = 0;
        holding = ended = false;
    }

private:
    std::function<Piece(size_t)> fill;
    Piece made[pieces] = {};
    // Pieces made, and given back, since the start or the last seek.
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

    // What the side that judges waits for: half the ring, or the end.
    bool enoughMade() const { return ended || filled - returned >= pieces / 2; }

    void run()
    {
        for (;;) {
            uint64_t at;
            {
                std::unique_lock<std::mutex> hold(lock);
                if (filled - returned == pieces) {
                    threadWaits = true;
                    changed.wait(hold, [this] { return stopping || filled - returned <= pieces / 2; });
                    threadWaits = false;
                }
                if (stopping)
                    return;
                at = filled;
            }
            const size_t slot = static_cast<size_t>(at % pieces);
            const Piece piece = fill(slot);
            bool wake;
            {
                std::lock_guard<std::mutex> hold(lock);
                made[slot] = piece;
                ++filled;
                ended = piece.frames == 0;
                wake = finderWaits && enoughMade();
            }
            if (wake)
                changed.notify_all();
            if (piece.frames == 0)
                return;
        }
    }
};

}  // namespace

// The band's ring, and the comparator's after it, each with the room for
// its pieces.
struct BandReader::Ahead {
    std::vector<int32_t> values[Ring<BandPiece>::pieces];
    std::vector<int32_t> peaks[Ring<BandPiece>::pieces];
    std::vector<BandFlip> flips[Ring<FlipPiece>::pieces];
    Ring<BandPiece> bands;
    Ring<FlipPiece> compared;

    explicit Ahead(BandReader& reader)
        : bands([this, &reader](size_t slot) { return reader.readPiece(values[slot].data(), peaks[slot]); }),
          compared([this, &reader](size_t slot) { return reader.compare(bands.next(), flips[slot]); })
    {
    }

    // The comparator's thread first, which may be waiting for a piece of
    // the band.
    void stop()
    {
        compared.stop();
        bands.stop();
    }
};

BandReader::BandReader(SoundFile& opened, EdgeFinder& judge)
    : ahead(std::make_unique<Ahead>(*this)),
      file(opened),
      finder(judge),
      cut(opened.sampleRate(), judge.blockFrames()),
      samples(pieceLength)
{
    for (size_t i = 0; i < Ring<BandPiece>::pieces; ++i) {
        ahead->values[i].resize(pieceLength);
        ahead->peaks[i].reserve(pieceLength / judge.blockFrames() + 1);
        ahead->flips[i].resize(pieceLength + judge.blockFrames());
    }
    restart(0);
}

BandReader::~BandReader()
{
    ahead->stop();
}

FlipPiece BandReader::next()
{
    return ahead->compared.next();
}

bool BandReader::seek(uint64_t frame)
{
    ahead->stop();
    // On failure the pieces made ahead are still the ones to come.
    if (file.seek(frame))
        return true;
    restart(frame);
    ahead->compared.clear();
    ahead->bands.clear();
    return false;
}

#else

struct BandReader::Ahead {};

BandReader::BandReader(SoundFile& opened, EdgeFinder& judge)
    : file(opened),
      finder(judge),
      cut(opened.sampleRate(), judge.blockFrames()),
      samples(pieceLength),
      values(pieceLength),
      flips(pieceLength + judge.blockFrames())
{
    peaks.reserve(pieceLength / judge.blockFrames() + 1);
    restart(0);
}

BandReader::~BandReader() = default;

FlipPiece BandReader::next()
{
    return compare(readPiece(values.data(), peaks), flips);
}

bool BandReader::seek(uint64_t frame)
{
    if (file.seek(frame))
        return true;
    restart(frame);
    return false;
}

#endif
