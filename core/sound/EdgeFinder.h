#ifndef TONECAST_CORE_SOUND_EDGEFINDER_H
#define TONECAST_CORE_SOUND_EDGEFINDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The band of the tape's two tones, cut from a recording's samples with
// running sums: the average over a few samples (which takes off the hiss
// above the tones) less the average of the average of the average over one
// cycle of 600 Hz (which holds the hum, the DC and the slow swings of AC
// coupling, and next to nothing of the tones, whose cycles it averages
// away: the repeated average leaves the tones' changes from one to the other
// hardly any swing of their own).  Both are centred on the same sample, so
// the band moves no edge against another; both are sums of whole numbers,
// so the result at any sample depends on the samples around it alone,
// exactly, whatever came before.
class ToneBand {
public:
    explicit ToneBand(uint32_t rate);
    // Samples from here on are fed afresh, as at the start.
    void reset();
    // The band at the sample `delay()` before each one fed, into `out`;
    // made of the zeros the sums start from for the first delay() samples.
    void feed(const int32_t* in, size_t count, int32_t* out);
    uint64_t delay() const { return static_cast<uint64_t>(3 * (wide / 2)); }
    // The band's output for a tone of full scale at 24 bits, at its peak.
    double fullScale() const
    {
        return 8388608.0 * static_cast<double>(wideCubed) * static_cast<double>(narrow) / static_cast<double>(1 << shift);
    }

private:
    uint64_t wide;
    int64_t wideCubed;
    int64_t narrow;
    // The sums' difference is cut down by this many bits to fit 32.
    int shift;
    // Where the narrow sum's window lies behind the newest sample.
    uint64_t narrowFrom;
    uint64_t narrowTo;
    // The first two sums times the narrow length, and the band before its
    // shift.
    int64_t first = 0;
    int64_t second = 0;
    int64_t band = 0;
    // The samples, with the last `kept` of them before the ones being fed,
    // and a piece's differences for the sums.
    size_t kept;
    std::vector<int32_t> samples;
    std::vector<int32_t> differences;
};

// A piece of the band of a recording's samples, a value a frame from the
// first frame the finder reads on, none before it: the band of the `frames`
// samples read for it, less those that still came before the first frame,
// and the peaks either way of the comparator's blocks that it completes,
// the largest magnitude in each.  No frames at the end of the file.
struct BandPiece {
    const int32_t* values;
    size_t count;
    const int32_t* peaks;
    size_t blocks;
    size_t frames;
};

// Cuts the band of a recording's samples, fed in order, into the pieces
// the EdgeFinder takes.
class BandCut {
public:
    BandCut(uint32_t rate, uint64_t blockLength);
    // Samples from here on are fed afresh, the first of them at `first`.
    void restart(uint64_t first);
    // The piece of `count` samples, its values into `into`, which has room
    // for them, and its peaks into `peaks`.
    BandPiece cut(const int32_t* samples, size_t count, int32_t* into, std::vector<int32_t>& peaks);
    const ToneBand& toneBand() const { return band; }

private:
    ToneBand band;
    uint64_t blockLength;
    // The band's values still to leave out before the first frame, the
    // frame of the next one and the block's peaks so far.
    uint64_t early = 0;
    uint64_t frame = 0;
    int32_t highest = 0;
    int32_t lowest = 0;
};

// Where the comparator flipped: the edge before it, in ticks, the peak of
// the half cycle that the edge ends, and which way the level goes there.
struct BandFlip {
    uint64_t edge;
    int32_t peak;
    bool high;
};

// An edge of the signal the machine would hear, in ticks of the finder's
// tickRate() from the recording's first frame: the level changes there to
// high or to low.
struct FoundEdge {
    uint64_t tick;
    bool high;
};

// What the finder measured of the recording's tones while they were heard
// as steady carrier: how loud (the peaks, against full scale) and how fast
// (their half cycles against those of 2400 Hz).
struct ToneFigures {
    uint64_t halfCycles = 0;
    // Their lengths, and what they would be at the tones' own speed.
    double lengthSum = 0;
    double nominalSum = 0;
    double peakSum = 0;
    // The quietest and loudest stretch of carrier long enough to tell, by
    // its average peak, and the peaks of all such stretches: the level is
    // theirs, so that it lies between the two.
    double quietest = 0;
    double loudest = 0;
    double stretchPeakSum = 0;
    uint64_t stretchHalfCycles = 0;
};

// The demodulator made for real tape: finds the edges of the clean square
// wave in a recording's samples, which may be quiet or loud, drift in
// level, carry hum and DC, be upside down, and run fast or slow.
//
// The band of the tones (ToneBand) goes through a comparator whose
// hysteresis is an eighth of the band's peak over the millisecond it is in
// and the one before, so that it follows the level and no hiss flips it; an
// edge is where the band crossed zero before the comparator flipped, either
// way up, placed between the two samples around the crossing in ticks of
// about 1/705,600 s, so that even at 8,000 Hz the tones' half cycles keep
// their lengths.  Each half cycle between edges is then judged: the finder
// opens on 16 half cycles of steady tone (carrier, at any speed: their
// lengths within a quarter of their average and their peaks within a half
// of the largest), and from there passes every edge until a half cycle is
// too short, too long for the tones (a gap) or far weaker than the tones
// heard in the last half second: noise in a gap, or a dropout.  So noise is
// not taken for signal, and everything between carrier and gap, a protected
// loader's own format among it, is kept as its edges.
//
// Every judgement looks at a window of a fixed length, in samples, or in
// half cycles inside a bounded time, and the comparator follows the signal
// at every swing: started anywhere `settling()` frames before an edge that
// passed, in a finder that starts open, the finder reaches that edge in the
// state it had there, and passes the same edges from there on.
class EdgeFinder {
public:
    explicit EdgeFinder(uint32_t rate);

    // Starts afresh with the sample at `frame` next: closed, as at the start
    // of a recording, or open, to play on from an edge `settling()` later.
    void reset(uint64_t frame, bool open);
    // Takes samples in order and appends the edges they complete: the
    // stages below one after the other, for samples all in memory.
    void feed(const int32_t* samples, size_t count, std::vector<FoundEdge>& edges);
    // Takes the band of the samples in order from `reset`'s frame, as
    // BandReader gives it, through the comparator: its flips into `into`,
    // which has room for one a value and a block's more (a piece completes
    // the block the last one left whole); how many.
    size_t compare(const BandPiece& piece, BandFlip* into);
    // Judges the flips in order, and appends the edges they complete.  The
    // two halves share nothing but what reset() sets, so that one thread
    // may compare while another judges what it found.
    void judge(const BandFlip* found, size_t count, std::vector<FoundEdge>& edges);

    // How many frames before an edge a finder started open reaches it as a
    // run from the start did.
    uint64_t settling() const { return settle; }
    // The comparator's blocks, in frames: their hysteresis is set by their
    // peaks.
    uint64_t blockFrames() const { return blockLength; }
    // Ticks a frame and a second.
    uint32_t ticksPerFrame() const { return ticks; }
    uint32_t tickRate() const { return secondTicks; }
    const ToneFigures& figures() const { return tones; }
    double fullScale() const { return band.toneBand().fullScale(); }

private:
    uint32_t ticks;
    uint32_t secondTicks;
    // Cuts the samples fed whole; a recording read from its file is cut by
    // its BandReader.
    BandCut band;
    uint64_t settle;
    // The half cycles judged: too short or too long below and above these,
    // in ticks; the longest in frames too.
    uint64_t shortest;
    uint64_t longest;
    uint64_t longestFrames;
    int32_t floor;
    int32_t carrierFloor;
    uint64_t blockLength;

    // The band's output not yet judged, from the frame `bandFrame` on, with
    // the longest half cycle's frames before it kept to look back into: the
    // first bandCount values of bandOut, which only grows, so that no value
    // is cleared before it is written.  The comparator's and the
    // judgement's sides each start a line of the cache, so that the threads
    // that run them do not write to the same one.
    alignas(64) std::vector<int32_t> bandOut;
    size_t bandCount = 0;
    uint64_t bandFrame = 0;
    uint64_t judgedUpTo = 0;
    int32_t lastBlockPeak = 0;

    // The comparator: -1 low, 1 high, 0 not yet set, the frame of its last
    // flip and the peak of the band on that side since.
    int state = 0;
    uint64_t lastFlip = 0;
    int32_t peakSinceFlip = 0;
    // Where compare() writes its flips, and how many so far.
    BandFlip* flipped = nullptr;
    size_t flips = 0;
    // The judgement's side from here: the last edge found.
    alignas(64) bool haveEdge = false;
    uint64_t lastEdge = 0;
    bool lastHigh = false;

    bool open = false;
    uint64_t lastPassed = 0;
    bool passedAny = false;
    // The last half cycles that were neither too short, too long nor weak,
    // their peaks, and the edges that started them, for a steady run to
    // open from.
    static constexpr size_t steadyRun = 16;
    uint64_t recentLengths[steadyRun] = {};
    int64_t recentPeaks[steadyRun] = {};
    FoundEdge recentStarts[steadyRun] = {};
    size_t recentCount = 0;
    size_t recentAt = 0;
    // The peaks of the tones in the last half second, by stretches of a
    // 32nd of it, in ticks, that lie on whole multiples of their length.
    static constexpr size_t peakStretches = 32;
    int64_t stretchPeaks[peakStretches] = {};
    uint64_t stretchLength;
    uint64_t currentStretch = 0;
    int64_t otherStretchesPeak = 0;

    ToneFigures tones;
    // The carrier now heard, for the quietest and loudest.
    uint64_t carrierHalfCycles = 0;
    double carrierPeaks = 0;

    void judgeBlock(size_t from, size_t to, int32_t threshold);
    void flip(size_t at, int to);
    uint64_t crossingBefore(size_t at) const;
    void halfCycle(uint64_t end, uint64_t length, int64_t peak, FoundEdge start, FoundEdge finish,
                   std::vector<FoundEdge>& edges);
    bool steady() const;
    int64_t recentTonePeak(uint64_t now);
    void pass(uint64_t tick, bool high, std::vector<FoundEdge>& edges);
    void noteCarrier();
    void endCarrier();
};

#endif
