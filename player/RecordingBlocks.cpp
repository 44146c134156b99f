#include "player/RecordingBlocks.h"

#include <algorithm>

#include "tape/TapeBlocks.h"

namespace {

const int framedBits = 10;
const int slowRepeats = 4;
// Carrier bits that must come before a sync byte: a frame that starts at
// once after a stop bit is the next byte of a block, not a new block.
const int64_t carrierBeforeSync = 2;

}  // namespace

// Short pulses last 1/4800 s and long ones 1/2400 s: the boundary lies at
// 1/3200 s.  Anything beyond a whole low-tone cycle, 1/1200 s, is a gap.
RecordingBlocks::RecordingBlocks(uint32_t sampleRate)
    : shortBelow((uint64_t{sampleRate} + 1599) / 3200), gapAbove(uint64_t{sampleRate} / 1200 + 1)
{
    framers[0].repeats = 1;
    framers[1].repeats = slowRepeats;
}

void RecordingBlocks::hear(uint64_t length, int64_t sample, const TapePlace& place)
{
    if (length > gapAbove) {
        breakOff();
        return;
    }
    const bool isShort = length < shortBelow;
    if (isShort && !carrierRunning) {
        carrierRunning = true;
        carrierStart = {sample, place};
    } else if (!isShort) {
        carrierRunning = false;
    }
    int& run = isShort ? shortPulses : longPulses;
    int& other = isShort ? longPulses : shortPulses;
    // Part of a bit left over from the other tone is a broken bit: dropped.
    other = 0;
    if (run == 0)
        bitStart = {sample, place};
    if (++run == (isShort ? 4 : 2)) {
        run = 0;
        bit(isShort ? 1 : 0, bitStart);
    }
}

void RecordingBlocks::breakOff()
{
    shortPulses = longPulses = 0;
    carrierRunning = false;
    for (Framer& framer : framers) {
        framer.position = -1;
        framer.idleOnes = 0;
        framer.readingHeader = false;
    }
}

void RecordingBlocks::bit(int value, const Mark& at)
{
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
        framer.readingHeader = false;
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
        framer.readingHeader = false;
        return;
    }
    frameByte(framer);
}

void RecordingBlocks::frameByte(Framer& framer)
{
    if (framer.afterCarrier && framer.byte == blockSyncByte) {
        framer.readingHeader = true;
        framer.header.clear();
        framer.headerStart = framer.frameStart;
        framer.headerLeadIn = framer.leadIn;
    } else if (framer.afterCarrier || !framer.readingHeader) {
        framer.readingHeader = false;
        return;
    }
    framer.header.push_back(framer.byte);
    BlockHeader header;
    if (parseBlockHeader(framer.header.data(), framer.header.size(), header) != 0) {
        blocks.push_back({framer.headerStart.sample, header.name, header.number, framer.headerLeadIn.place,
                          framer.headerLeadIn.sample});
        framer.readingHeader = false;
    } else if (framer.header.size() >= maxBlockHeaderSize) {
        framer.readingHeader = false;
    }
}

std::vector<BlockStart> RecordingBlocks::takeBlocks()
{
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const BlockStart& a, const BlockStart& b) { return a.sample < b.sample; });
    return std::move(blocks);
}
