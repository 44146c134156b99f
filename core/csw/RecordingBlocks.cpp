#include "core/csw/RecordingBlocks.h"

#include <algorithm>

#include "core/TapeBlocks.h"
#include "core/TapeConstants.h"

namespace {

const int framedBits = 10;
const int slowRepeats = 4;
// Carrier bits that must come before a sync byte: a frame that starts at
// once after a stop bit is the next byte of a block, not a new block.
const int64_t carrierBeforeSync = 2;
// Ones in a row that end a stretch of data: more than a byte at 300 baud
// holds.
const int64_t carrierBits = 100;
// A shorter stretch is a blip, not data.
const int64_t shortestUnreadable = samplesPerSecond / 4;

}  // namespace

// Short pulses last 1/4800 s and long ones 1/2400 s: the boundary lies at
// 1/3200 s.  Anything beyond a whole low-tone cycle, 1/1200 s, is a gap.
RecordingBlocks::RecordingBlocks(uint32_t sampleRate, bool followSpeed)
    : shortBelow((uint64_t{sampleRate} + 1599) / 3200),
      gapAbove(uint64_t{sampleRate} / 1200 + 1),
      followsSpeed(followSpeed),
      boundary(sampleRate)
{
    framers[0].repeats = 1;
    framers[1].repeats = slowRepeats;
}

TapePlace RecordingBlocks::Mark::place() const
{
    TapePlace at;
    at.chunkOffset = offset;
    at.settings.inverted = high;
    return at;
}

void RecordingBlocks::hear(uint64_t length, int64_t sample, uint64_t offset, bool high)
{
    if (length > gapAbove) {
        breakOff(sample);
        return;
    }
    const bool isShort = followsSpeed ? boundary.isShort(static_cast<double>(length)) : length < shortBelow;
    if (isShort && !carrierRunning) {
        carrierRunning = true;
        carrierStart = {sample, offset, high};
    } else if (!isShort) {
        carrierRunning = false;
    }
    int& run = isShort ? shortPulses : longPulses;
    int& other = isShort ? longPulses : shortPulses;
    // Part of a bit left over from the other tone is a broken bit: dropped.
    other = 0;
    if (run == 0)
        bitStart = {sample, offset, high};
    if (++run == (isShort ? 4 : 2)) {
        run = 0;
        bit(isShort ? 1 : 0, bitStart);
    }
}

void RecordingBlocks::breakOff(int64_t sample)
{
    shortPulses = longPulses = 0;
    carrierRunning = false;
    onesRun = 0;
    endData(sample);
    for (Framer& framer : framers) {
        framer.position = -1;
        framer.idleOnes = 0;
        framer.reader.breakOff(sample);
    }
}

// Notes the stretch of data that ends at `sample` if no block began in it.
void RecordingBlocks::endData(int64_t sample)
{
    if (!inData)
        return;
    inData = false;
    if (sample - dataStart < shortestUnreadable)
        return;
    for (const Framer& framer : framers) {
        for (auto block = framer.reader.blocks.rbegin(); block != framer.reader.blocks.rend(); ++block) {
            if (block->sample < dataStart)
                break;
            if (block->sample <= sample)
                return;
        }
    }
    unreadable.push_back({TapeNote::unreadable, dataStart, sample, {}});
}

void RecordingBlocks::bit(int value, const Mark& at)
{
    if (value == 1) {
        if (onesRun++ == 0)
            onesStart = at.sample;
        if (onesRun == carrierBits)
            endData(onesStart);
    } else {
        onesRun = 0;
        if (!inData) {
            inData = true;
            dataStart = at.sample;
        }
    }
    for (Framer& framer : framers)
        frameBit(framer, value, at);
}

void RecordingBlocks::frameBit(Framer& framer, int value, const Mark& at)
{
    if (framer.position < 0) {
        if (value == 1) {
            ++framer.idleOnes;
            return;
        }
        framer.position = 0;
        framer.groupBits = 0;
        framer.groupOnes = 0;
        framer.frameStart = at;
        framer.afterCarrier = framer.idleOnes >= carrierBeforeSync * framer.repeats;
        if (framer.afterCarrier)
            framer.leadIn = carrierStart;
        framer.idleOnes = 0;
    }
    framer.groupOnes += value;
    if (++framer.groupBits < framer.repeats)
        return;
    const int ones = framer.groupOnes;
    framer.groupBits = 0;
    framer.groupOnes = 0;
    if (ones != 0 && ones != framer.repeats) {
        // Not one bit at this speed.
        framer.position = -1;
        framer.reader.breakOff(at.sample);
        return;
    }
    const int bitValue = ones != 0 ? 1 : 0;
    const int position = framer.position++;
    if (position >= 1 && position <= 8)
        framer.byte = static_cast<uint8_t>(framer.byte >> 1 | bitValue << 7);
    if (position < framedBits - 1)
        return;
    framer.position = -1;
    if (bitValue != 1) {
        framer.reader.breakOff(at.sample);
        return;
    }
    frameByte(framer);
}

void RecordingBlocks::frameByte(Framer& framer)
{
    if (framer.afterCarrier) {
        if (framer.byte != blockSyncByte) {
            framer.reader.breakOff(framer.frameStart.sample);
            return;
        }
        framer.reader.startRun(framer.frameStart.sample, framer.leadIn.place(), framer.leadIn.sample);
    }
    framer.reader.byte(framer.byte);
}

void RecordingBlocks::finish(int64_t sample, TapeTimeline& timeline)
{
    breakOff(sample);
    const auto bySample = [](const auto& a, const auto& b) { return a.sample < b.sample; };
    timeline.notes = unreadable;
    for (Framer& framer : framers) {
        timeline.blocks.insert(timeline.blocks.end(), framer.reader.blocks.begin(), framer.reader.blocks.end());
        // Only what a block reader makes of a block that begins after
        // carrier: runs of other bytes are this stretch's business.
        for (const TapeNote& note : framer.reader.notes) {
            if (note.kind == TapeNote::damagedHeader)
                timeline.notes.push_back(note);
        }
    }
    std::stable_sort(timeline.blocks.begin(), timeline.blocks.end(), bySample);
    std::stable_sort(timeline.notes.begin(), timeline.notes.end(), bySample);
}
