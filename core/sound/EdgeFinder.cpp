#include "core/sound/EdgeFinder.h"

#include "core/sound/WiderLoops.h"

#include <algorithm>

namespace {

// The narrow average spans about 1/17,640 s either side of its sample: it
// keeps the tones (2400 Hz loses about 1 dB) and takes off most of the hiss
// above them.  The wide one spans one cycle of 600 Hz, whose multiples the
// tones lie at or near.
int64_t narrowLength(uint32_t rate)
{
    return 2 * static_cast<int64_t>(rate / 17640) + 1;
}

int64_t wideLength(uint32_t rate)
{
    return 2 * static_cast<int64_t>((rate + 600) / 1200) + 1;
}

// How far a band that swings up to `scale` times a sample of 24 bits, and
// overshoots it, is shifted down to fit in 31 bits.
int bitsBeyond31(int64_t scale)
{
    int bits = 0;
    while ((scale >> bits) >= (int64_t{1} << 6))
        ++bits;
    return bits;
}

// The band is worked out this many samples at a time.
const size_t bandPiece = 4096;

// Edges are placed between samples, in ticks of about 1/705,600 s.
const uint32_t ticksPerSecond = 705600;

// The comparator's hysteresis: an eighth of the band's peak over the block
// of a millisecond it is in and the one before.
const int hysteresisShift = 3;
const uint32_t blocksPerSecond = 1000;
// Nothing quieter than these, against full scale, is a tone: -72 dB for the
// comparator to flip, -60 dB for carrier to open on.
const double quietestSwing = 1.0 / 4000;
const double quietestCarrier = 1.0 / 1000;
// Half cycles of the tones run from 1/4800 s (2400 Hz) to 1/2400 s; a deck
// off by 5 %, wow, and a protected loader's longer pulses stay well within
// 1/12,000 s to 1/400 s.
const uint32_t shortestPerSecond = 12000;
const uint32_t longestPerSecond = 400;
// A half cycle more than this much weaker than the tones heard in the last
// half second is noise or a dropout: 14 dB.
const int64_t weakBelow = 5;
const uint32_t peakWindowsPerSecond = 2;
// The settling covers the peak window, with room for the comparator to
// follow the signal and the steady run to fill.
const uint32_t settlingPerSecond = 1;
// A stretch of carrier this long gives the recording's quietest or loudest
// level.
const uint64_t carrierForLevel = 256;

uint32_t ticksFor(uint32_t rate)
{
    return std::max<uint32_t>(1, ticksPerSecond / rate);
}

uint64_t blockFramesFor(uint32_t rate)
{
    return std::max<uint64_t>(1, rate / blocksPerSecond);
}

// The differences the running sums take, `count` of each: the samples'
// third difference `wide` apart, times the narrow average's length, and
// the narrow sum's.  Apart, as GCC vectorises neither loop when they are
// one.
TONECAST_WIDER_LOOPS void differ(const int32_t* raw, size_t count, size_t wide, int32_t few, size_t narrowFrom,
                                 size_t narrowTo, int32_t* thirdDifference, int32_t* narrowDifference)
{
    const int32_t* const back1 = raw - wide;
    const int32_t* const back2 = back1 - wide;
    const int32_t* const back3 = back2 - wide;
    for (size_t i = 0; i < count; ++i)
        thirdDifference[i] = (raw[i] - 3 * back1[i] + 3 * back2[i] - back3[i]) * few;
    const int32_t* const narrowIn = raw - narrowFrom;
    const int32_t* const narrowOut = raw - narrowTo;
    for (size_t i = 0; i < count; ++i)
        narrowDifference[i] = narrowIn[i] - narrowOut[i];
}

}  // namespace

// The three running sums of `wide` samples, one over the other, are the
// samples' third difference `wide` apart summed up three times: the
// differences come from the samples alone, without the sums' own histories,
// many at a time (samples of 24 bits keep them within 27 bits, and times
// the narrow average's length, 21 at most, within 32), and the sums are each
// one addition a sample.  The band is the narrow sum times the cube of the
// wide length less the third sum times the narrow length: kept as it is, a
// sum of its own, it takes the narrow sum's difference times the cube less
// the second sum times the narrow length, and so the first two sums are kept
// times the narrow length, as are the differences they sum.  Whole numbers
// all, so the sums are the same as summed directly.  Fed a piece at a time,
// each after what is kept of the last, so that the differences reach back
// by plain offsets; through locals, as what the sums write could otherwise
// be read back into every sum at every sample.
void ToneBand::feed(const int32_t* in, size_t count, int32_t* out)
{
    const size_t piece = samples.size() - kept;
    while (count > piece) {
        feed(in, piece, out);
        in += piece;
        out += piece;
        count -= piece;
    }
    int32_t* const raw = samples.data() + kept;
    int32_t* const thirdDifference = differences.data();
    int32_t* const narrowDifference = differences.data() + piece;
    std::copy(in, in + count, raw);
    differ(raw, count, wide, static_cast<int32_t>(narrow), narrowFrom, narrowTo, thirdDifference, narrowDifference);
    const int64_t cubed = wideCubed;
    const int down = shift;
    int64_t sum1 = first, sum2 = second, sums = band;
    for (size_t i = 0; i < count; ++i) {
        sum1 += thirdDifference[i];
        sum2 += sum1;
        sums += narrowDifference[i] * cubed - sum2;
        out[i] = static_cast<int32_t>(sums >> down);
    }
    first = sum1;
    second = sum2;
    band = sums;
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(count),
              samples.begin() + static_cast<std::ptrdiff_t>(count + kept), samples.begin());
}

ToneBand::ToneBand(uint32_t rate)
    : wide(static_cast<uint64_t>(wideLength(rate))),
      wideCubed(wideLength(rate) * wideLength(rate) * wideLength(rate)),
      narrow(narrowLength(rate)),
      shift(bitsBeyond31(wideCubed * narrow)),
      narrowFrom(3 * (wide / 2) - static_cast<uint64_t>(narrow / 2)),
      narrowTo(3 * (wide / 2) + static_cast<uint64_t>(narrow / 2) + 1),
      kept(std::max<size_t>(3 * wide, narrowTo) + 1),
      samples(kept + bandPiece),
      differences(2 * bandPiece)
{
}

void ToneBand::reset()
{
    std::fill(samples.begin(), samples.end(), 0);
    first = second = band = 0;
}

EdgeFinder::EdgeFinder(uint32_t sampleRate)
    : ticks(ticksFor(sampleRate)),
      secondTicks(sampleRate * ticksFor(sampleRate)),
      band(sampleRate, blockFramesFor(sampleRate)),
      settle(sampleRate / settlingPerSecond),
      shortest(secondTicks / shortestPerSecond),
      longest(secondTicks / longestPerSecond),
      longestFrames(sampleRate / longestPerSecond + 2),
      floor(static_cast<int32_t>(band.toneBand().fullScale() * quietestSwing)),
      carrierFloor(static_cast<int32_t>(band.toneBand().fullScale() * quietestCarrier)),
      blockLength(blockFramesFor(sampleRate)),
      stretchLength(std::max<uint64_t>(1, secondTicks / peakWindowsPerSecond / peakStretches))
{
    reset(0, false);
}

void EdgeFinder::reset(uint64_t first, bool startOpen)
{
    band.restart(first);
    bandCount = 0;
    bandFrame = judgedUpTo = first;
    lastBlockPeak = 0;
    state = 0;
    lastFlip = first;
    peakSinceFlip = 0;
    haveEdge = false;
    open = startOpen;
    passedAny = false;
    recentCount = recentAt = 0;
    std::fill(std::begin(stretchPeaks), std::end(stretchPeaks), 0);
    currentStretch = 0;
    otherStretchesPeak = 0;
    carrierHalfCycles = 0;
    carrierPeaks = 0;
}

BandCut::BandCut(uint32_t rate, uint64_t frames) : band(rate), blockLength(frames)
{
}

void BandCut::restart(uint64_t first)
{
    band.reset();
    early = band.delay();
    frame = first;
    highest = lowest = 0;
}

namespace {

// Takes `high` up to the largest of `count` values and `low` down to the
// smallest: a block's worth at every block of every recording.
TONECAST_WIDER_LOOPS void widen(const int32_t* values, size_t count, int32_t& high, int32_t& low)
{
    int32_t largest = high;
    int32_t smallest = low;
    for (size_t i = 0; i < count; ++i) {
        largest = std::max(largest, values[i]);
        smallest = std::min(smallest, values[i]);
    }
    high = largest;
    low = smallest;
}

}  // namespace

// The band lags by its delay: its first values, made of the zeros the sums
// start from, come before the first frame.
BandPiece BandCut::cut(const int32_t* samples, size_t count, int32_t* into, std::vector<int32_t>& peaks)
{
    peaks.clear();
    band.feed(samples, count, into);
    const auto before = static_cast<size_t>(std::min<uint64_t>(early, count));
    if (before > 0)
        std::copy(into + before, into + count, into);
    early -= before;
    const size_t values = count - before;
    // The peak either way, as the largest and the smallest, which compile
    // to fewer steps than the largest magnitude.
    for (size_t k = 0; k < values;) {
        const uint64_t blockEnd = (frame / blockLength + 1) * blockLength;
        const size_t to = static_cast<size_t>(std::min<uint64_t>(values, k + (blockEnd - frame)));
        int32_t high = highest;
        int32_t low = lowest;
        widen(into + k, to - k, high, low);
        frame += to - k;
        k = to;
        if (frame == blockEnd) {
            peaks.push_back(std::max(high, -low));
            high = low = 0;
        }
        highest = high;
        lowest = low;
    }
    return {into, values, peaks.data(), peaks.size(), count};
}

void EdgeFinder::feed(const int32_t* samples, size_t count, std::vector<FoundEdge>& edges)
{
    std::vector<int32_t> values(count);
    std::vector<int32_t> peaks;
    std::vector<BandFlip> flipsFound(count + blockLength);
    const BandPiece piece = band.cut(samples, count, values.data(), peaks);
    judge(flipsFound.data(), compare(piece, flipsFound.data()), edges);
}

size_t EdgeFinder::compare(const BandPiece& piece, BandFlip* into)
{
    flipped = into;
    flips = 0;
    const size_t filled = bandCount;
    if (bandOut.size() < filled + piece.count)
        bandOut.resize(filled + piece.count);
    std::copy(piece.values, piece.values + piece.count, bandOut.begin() + static_cast<std::ptrdiff_t>(filled));
    bandCount = filled + piece.count;
    // Blocks lie on whole multiples of their length, wherever the finder
    // started, so that the comparator's hysteresis is the same at every
    // sample; each is judged once it is whole, the piece that completes it
    // bringing its peak.
    for (size_t block = 0; block < piece.blocks; ++block) {
        const uint64_t blockEnd = (judgedUpTo / blockLength + 1) * blockLength;
        const auto from = static_cast<size_t>(judgedUpTo - bandFrame);
        const auto to = static_cast<size_t>(blockEnd - bandFrame);
        const int32_t peak = piece.peaks[block];
        const int32_t threshold = std::max(std::max(peak, lastBlockPeak) >> hysteresisShift, floor);
        judgeBlock(from, to, threshold);
        lastBlockPeak = peak;
        judgedUpTo = blockEnd;
    }
    // What a half cycle's peak or crossing may still be looked for in.
    const uint64_t keep = 2 * longestFrames;
    if (judgedUpTo > bandFrame + keep + 8192) {
        const uint64_t dropped = judgedUpTo - keep - bandFrame;
        std::copy(bandOut.begin() + static_cast<std::ptrdiff_t>(dropped),
                  bandOut.begin() + static_cast<std::ptrdiff_t>(bandCount), bandOut.begin());
        bandCount -= static_cast<size_t>(dropped);
        bandFrame += dropped;
    }
    return flips;
}

void EdgeFinder::judgeBlock(size_t from, size_t to, int32_t threshold)
{
    const int32_t* const band = bandOut.data();
    size_t k = from;
    while (k < to) {
        int32_t peak = peakSinceFlip;
        if (state == 1) {
            for (; k < to && band[k] >= -threshold; ++k)
                peak = std::max(peak, band[k]);
            peakSinceFlip = peak;
            if (k < to)
                flip(k, -1);
        } else if (state == -1) {
            for (; k < to && band[k] <= threshold; ++k)
                peak = std::max(peak, -band[k]);
            peakSinceFlip = peak;
            if (k < to)
                flip(k, 1);
        } else {
            while (k < to && band[k] <= threshold && band[k] >= -threshold)
                ++k;
            if (k < to)
                flip(k, band[k] > 0 ? 1 : -1);
        }
        ++k;
    }
}

// Where the band last crossed zero before the sample at `at`, which is past
// the hysteresis: the same whole numbers give the same tick, wherever the
// finder started.  No further back than the last flip or the longest half
// cycle.
uint64_t EdgeFinder::crossingBefore(size_t at) const
{
    const bool positive = bandOut[at] > 0;
    const uint64_t frame = bandFrame + at;
    uint64_t lowest = std::max(bandFrame, frame > longestFrames ? frame - longestFrames : 0);
    if (state != 0)
        lowest = std::max(lowest, lastFlip);
    const auto bottom = static_cast<size_t>(lowest - bandFrame);
    for (size_t i = at; i > bottom; --i) {
        const int32_t before = bandOut[i - 1];
        if ((before > 0) == positive)
            continue;
        const double earlier = before < 0 ? -before : before;
        const double later = bandOut[i] < 0 ? -bandOut[i] : bandOut[i];
        const auto into = static_cast<uint64_t>(earlier * ticks / (earlier + later) + 0.5);
        return (bandFrame + i - 1) * ticks + into;
    }
    return lowest * ticks;
}

// The half cycle that ends at the edge before this flip has the peak of the
// side the comparator was on; the sample that flips it starts the next.
void EdgeFinder::flip(size_t at, int to)
{
    BandFlip& made = flipped[flips++];
    made.edge = crossingBefore(at);
    made.peak = peakSinceFlip;
    made.high = to == 1;
    state = to;
    lastFlip = bandFrame + at;
    peakSinceFlip = bandOut[at] < 0 ? -bandOut[at] : bandOut[at];
}

void EdgeFinder::judge(const BandFlip* found, size_t count, std::vector<FoundEdge>& edges)
{
    for (size_t i = 0; i < count; ++i) {
        const BandFlip& next = found[i];
        const FoundEdge end = {next.edge, next.high};
        if (haveEdge)
            halfCycle(next.edge, std::min(next.edge - lastEdge, longest + 1), next.peak, {lastEdge, lastHigh}, end,
                      edges);
        haveEdge = true;
        lastEdge = next.edge;
        lastHigh = next.high;
    }
}

void EdgeFinder::halfCycle(uint64_t end, uint64_t length, int64_t peak, FoundEdge start, FoundEdge finish,
                           std::vector<FoundEdge>& edges)
{
    const bool valid = length >= shortest && length <= longest;
    const int64_t tonesPeak = recentTonePeak(end);
    const bool strong = valid && peak * weakBelow >= tonesPeak;
    if (strong) {
        recentLengths[recentAt] = length;
        recentPeaks[recentAt] = peak;
        recentStarts[recentAt] = start;
        recentAt = (recentAt + 1) % steadyRun;
        recentCount = std::min(recentCount + 1, steadyRun);
    } else {
        recentCount = 0;
    }
    if (valid) {
        int64_t& stretch = stretchPeaks[currentStretch % peakStretches];
        stretch = std::max(stretch, peak);
    }
    // Open, carrier is only counted, in runs of steadyRun.
    const bool carrier = strong && (!open || recentAt == 0) && steady();
    if (open && !strong) {
        open = false;
        endCarrier();
        return;
    }
    if (!open && carrier && peak >= carrierFloor) {
        open = true;
        for (size_t i = 0; i < steadyRun; ++i)
            pass(recentStarts[(recentAt + i) % steadyRun].tick, recentStarts[(recentAt + i) % steadyRun].high, edges);
    }
    if (!open)
        return;
    pass(finish.tick, finish.high, edges);
    if (carrier)
        noteCarrier();
    else if (recentAt == 0 || !strong)
        endCarrier();
}

// The last steadyRun half cycles, none of them weak, are of one length and
// level: carrier, whatever its speed.
bool EdgeFinder::steady() const
{
    if (recentCount < steadyRun)
        return false;
    uint64_t total = 0;
    uint64_t shortestHalf = UINT64_MAX;
    uint64_t longestHalf = 0;
    int64_t lowest = INT64_MAX;
    int64_t highest = 0;
    for (size_t i = 0; i < steadyRun; ++i) {
        total += recentLengths[i];
        shortestHalf = std::min(shortestHalf, recentLengths[i]);
        longestHalf = std::max(longestHalf, recentLengths[i]);
        lowest = std::min(lowest, recentPeaks[i]);
        highest = std::max(highest, recentPeaks[i]);
    }
    return lowest * 2 >= highest && (longestHalf * steadyRun - total) * 4 <= total
        && (total - shortestHalf * steadyRun) * 4 <= total;
}

// The largest peak of the tones in the stretches of the last half second.
int64_t EdgeFinder::recentTonePeak(uint64_t now)
{
    // Most half cycles end in the stretch of the last: no division then.
    const uint64_t stretchStart = currentStretch * stretchLength;
    const bool same = now >= stretchStart && now - stretchStart < stretchLength;
    const uint64_t stretch = same ? currentStretch : now / stretchLength;
    if (stretch != currentStretch) {
        const uint64_t steps = stretch > currentStretch ? std::min<uint64_t>(stretch - currentStretch, peakStretches)
                                                        : peakStretches;
        for (uint64_t i = 1; i <= steps; ++i)
            stretchPeaks[(currentStretch + i) % peakStretches] = 0;
        currentStretch = stretch;
        otherStretchesPeak = 0;
        for (size_t i = 0; i < peakStretches; ++i) {
            if (i != currentStretch % peakStretches)
                otherStretchesPeak = std::max(otherStretchesPeak, stretchPeaks[i]);
        }
    }
    return std::max(otherStretchesPeak, stretchPeaks[currentStretch % peakStretches]);
}

// The edge is written into its place a field at a time: copied whole from
// where its fields were just written, it would wait for them to be stored.
void EdgeFinder::pass(uint64_t tick, bool high, std::vector<FoundEdge>& edges)
{
    if (passedAny && tick <= lastPassed)
        return;
    FoundEdge& passed = edges.emplace_back();
    passed.tick = tick;
    passed.high = high;
    lastPassed = tick;
    passedAny = true;
}

// The run of carrier is at one of the two tones: its lengths against the
// nominal ones are the recording's speed.
void EdgeFinder::noteCarrier()
{
    for (size_t i = 0; i < steadyRun; ++i) {
        const bool fast = recentLengths[i] * 3200 < secondTicks;
        tones.nominalSum += static_cast<double>(secondTicks) / (fast ? 4800 : 2400);
        tones.lengthSum += static_cast<double>(recentLengths[i]);
        tones.peakSum += static_cast<double>(recentPeaks[i]);
        carrierPeaks += static_cast<double>(recentPeaks[i]);
    }
    tones.halfCycles += steadyRun;
    carrierHalfCycles += steadyRun;
}

void EdgeFinder::endCarrier()
{
    if (carrierHalfCycles >= carrierForLevel) {
        const double level = carrierPeaks / static_cast<double>(carrierHalfCycles);
        const bool first = tones.quietest == 0;
        tones.quietest = first ? level : std::min(tones.quietest, level);
        tones.loudest = std::max(tones.loudest, level);
        tones.stretchPeakSum += carrierPeaks;
        tones.stretchHalfCycles += carrierHalfCycles;
    }
    carrierHalfCycles = 0;
    carrierPeaks = 0;
}
