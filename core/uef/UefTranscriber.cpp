#include "core/uef/UefTranscriber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/TapeConstants.h"
#include "core/ToneGenerator.h"
#include "core/uef/UefChunks.h"
#include "core/uef/UefFile.h"

namespace {

// Read ahead this far, enough for the frames a framing is judged on even at
// 300 baud, before the front of the pulses is written.
const size_t readAhead = 4096;
// A framing is judged on this many frames in a row.
const size_t framesJudged = 16;
// A lone frame is data when carrier follows it: two 1 bits at least.
const size_t carrierAfterLoneFrame = 8;
// Among single cycles, this many short pulses in a row are carrier again.
const size_t carrierAmongCycles = 16;
// The chunks of a long run of bytes are split at this many.
const size_t longestDataChunk = 4096;
// A stretch this many bit periods long or longer sets the base frequency
// that makes it last as long as its pulses did; a shorter one plays at the
// one in force.
const double shortestTimed = 16;
// No stretch plays at a base frequency outside these, whatever its pulses.
const double lowestBaseFrequency = 400;
const double highestBaseFrequency = 4800;

// The framings tried, the one most tapes use first: where two frame as many
// bytes in a row, the first of them is taken.
const UefTranscriber::Framing framings[] = {
    {8, 'N', 1, false}, {8, 'N', 1, true},  {8, 'E', 1, false}, {8, 'O', 1, false}, {8, 'E', 1, true},
    {8, 'O', 1, true},  {7, 'E', 1, false}, {7, 'O', 1, false}, {7, 'E', 1, true},  {7, 'O', 1, true},
    {7, 'N', 1, false}, {7, 'N', 1, true},  {8, 'N', 2, false}, {8, 'N', 2, true},  {8, 'E', 2, false},
    {8, 'O', 2, false}, {8, 'E', 2, true},  {8, 'O', 2, true},  {7, 'E', 2, false}, {7, 'O', 2, false},
    {7, 'E', 2, true},  {7, 'O', 2, true},  {7, 'N', 2, false}, {7, 'N', 2, true},
};

int frameBits(const UefTranscriber::Framing& format)
{
    return 1 + format.dataBits + (format.parity == 'N' ? 0 : 1) + format.stopBits;
}

bool plainFraming(const UefTranscriber::Framing& format)
{
    return format.dataBits == 8 && format.parity == 'N' && format.stopBits == 1;
}

void putValue(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putValue(out, bits, 4);
}

}  // namespace

UefTranscriber::UefTranscriber(const std::string& program)
    : originText(program + ": the tape as read from the sound it played"), boundary(samplesPerSecond)
{
}

bool UefTranscriber::start(std::vector<uint8_t>& out)
{
    started = true;
    if (!deflater.start(Deflater::Wrapper::gzip, Deflater::usualLevel))
        return false;
    chunks.assign(UefFile::magic, UefFile::magic + UefFile::magicLength);
    chunks.push_back(10);
    chunks.push_back(0);
    std::vector<uint8_t> text(originText.begin(), originText.end());
    text.push_back(0);
    writeChunk(originChunk, text);
    const bool deflated = deflater.deflate(chunks.data(), chunks.size(), false, out);
    chunks.clear();
    return deflated;
}

bool UefTranscriber::take(const uint8_t* samples, size_t count, std::vector<uint8_t>& out)
{
    if (!started && !start(out))
        return false;
    // The tape is read on at the end of each buffer's worth of samples,
    // wherever the pieces given end: the pulses are told short or long by
    // the speed read so far, so that the image is the same however the
    // samples come.
    while (count > 0) {
        const size_t piece = std::min<size_t>(count, samplesPerBuffer - bufferTaken);
        played.take(samples, piece, [this](uint64_t length, bool) { hear(length); });
        samples += piece;
        count -= piece;
        bufferTaken += piece;
        if (bufferTaken == samplesPerBuffer) {
            readPending(false);
            bufferTaken = 0;
        }
    }
    const bool deflated = deflater.deflate(chunks.data(), chunks.size(), false, out);
    chunks.clear();
    return deflated;
}

// The last pulse runs to the end of the last buffer played.
bool UefTranscriber::finish(std::vector<uint8_t>& out)
{
    if (!started && !start(out))
        return false;
    if (played.run > 0)
        hear(played.run);
    readPending(true);
    endPiece();
    return deflater.deflate(chunks.data(), chunks.size(), true, out);
}

std::string UefTranscriber::note() const
{
    char text[200];
    const double share = tapeSamples > 0 ? 100.0 * static_cast<double>(cycleSamples) / static_cast<double>(tapeSamples) : 0;
    std::snprintf(text, sizeof text,
                  "%.1f s of the tape (%.1f %%) read as no carrier, framed data or gap: kept as single cycles",
                  static_cast<double>(cycleSamples) / samplesPerSecond, share);
    return text;
}

// Short, long or a gap, as the machine would take it, at the speed of the
// tones.
void UefTranscriber::hear(uint64_t length)
{
    tapeSamples += length;
    Kind kind = gapPulse;
    if (length <= samplesPerSecond / 1200 + 1)
        kind = boundary.isShort(static_cast<double>(length)) ? shortPulse : longPulse;
    pending.push_back({length, kind});
}

void UefTranscriber::readPending(bool toTheEnd)
{
    while (!pending.empty() && (toTheEnd || pending.size() > readAhead))
        readOne();
}

void UefTranscriber::readOne()
{
    const Pulse front = pending.front();
    if (front.kind == gapPulse) {
        endPiece();
        pending.pop_front();
        writeGap(front.length);
        return;
    }
    if (piece == Piece::data) {
        uint8_t byte;
        size_t next;
        if (frameAt(0, framing, byte, next)) {
            dataBytes.push_back(byte);
            take(next);
            if (dataBytes.size() == longestDataChunk)
                writeData();
            return;
        }
        endPiece();
    }
    if (front.kind == shortPulse && (piece != Piece::cycles || shortRun() >= carrierAmongCycles)) {
        if (piece != Piece::carrier)
            endPiece();
        piece = Piece::carrier;
        ++carrierPulses;
        take(1);
        return;
    }
    Framing best;
    if (front.kind == longPulse && bestFraming(best) > 0) {
        endPiece();
        piece = Piece::data;
        framing = best;
        if (best.slow)
            writeEncoding(true);
        return;
    }
    if (piece != Piece::cycles)
        endPiece();
    piece = Piece::cycles;
    halves.push_back(front.kind == shortPulse);
    cycleSamples += front.length;
    take(1);
}

// Short pulses in a row from the front, as far as it matters.
size_t UefTranscriber::shortRun() const
{
    size_t run = 0;
    while (run < pending.size() && run < carrierAmongCycles && pending[run].kind == shortPulse)
        ++run;
    return run;
}

void UefTranscriber::take(size_t pulses)
{
    for (size_t i = 0; i < pulses; ++i) {
        pieceSamples += pending.front().length;
        pending.pop_front();
    }
}

// A bit is told by its cycles, two pulses each, so that the halves of a
// cycle may differ, as a cassette's often do where the tones meet: a 0 is a
// cycle of a whole bit period, a 1 two of half of one each.
bool UefTranscriber::fastBitAt(size_t at, int& bit, size_t& next) const
{
    const double period = boundary.bitPeriod();
    const auto cycle = [&](size_t first) {
        if (first + 1 >= pending.size() || pending[first].kind == gapPulse || pending[first + 1].kind == gapPulse)
            return 0.0;
        return static_cast<double>(pending[first].length + pending[first + 1].length) / period;
    };
    const double first = cycle(at);
    if (first > 0.75 && first < 1.35) {
        bit = 0;
        next = at + 2;
        return true;
    }
    const double second = cycle(at + 2);
    if (first > 0.3 && first < 0.7 && second > 0.3 && second < 0.7) {
        bit = 1;
        next = at + 4;
        return true;
    }
    return false;
}

bool UefTranscriber::bitAt(size_t at, bool slow, int& bit, size_t& next) const
{
    if (!fastBitAt(at, bit, next))
        return false;
    for (int repeat = 1; slow && repeat < 4; ++repeat) {
        int again;
        if (!fastBitAt(next, again, next) || again != bit)
            return false;
    }
    return true;
}

// A start bit of 0, the data bits least significant first, the parity bit
// and the stop bits of 1.
bool UefTranscriber::frameAt(size_t at, const Framing& format, uint8_t& byte, size_t& next) const
{
    int bit;
    if (!bitAt(at, format.slow, bit, at) || bit != 0)
        return false;
    unsigned value = 0;
    int ones = 0;
    for (int i = 0; i < format.dataBits; ++i) {
        if (!bitAt(at, format.slow, bit, at))
            return false;
        value |= static_cast<unsigned>(bit) << i;
        ones += bit;
    }
    if (format.parity != 'N') {
        if (!bitAt(at, format.slow, bit, at) || ((ones + bit) & 1) != (format.parity == 'O' ? 1 : 0))
            return false;
    }
    for (int i = 0; i < format.stopBits; ++i) {
        if (!bitAt(at, format.slow, bit, at) || bit != 1)
            return false;
    }
    byte = static_cast<uint8_t>(value);
    next = at;
    return true;
}

size_t UefTranscriber::framesInARow(const Framing& format, size_t limit, size_t& after) const
{
    size_t frames = 0;
    after = 0;
    uint8_t byte;
    while (frames < limit && frameAt(after, format, byte, after))
        ++frames;
    return frames;
}

// A lone frame counts only with carrier, a gap or the end after it: bits
// that happen to frame a byte among others that frame none are no data.
size_t UefTranscriber::bestFraming(Framing& best) const
{
    size_t most = 0;
    size_t mostAfter = 0;
    for (const Framing& format : framings) {
        size_t after;
        const size_t frames = framesInARow(format, framesJudged, after);
        if (frames > most) {
            most = frames;
            mostAfter = after;
            best = format;
        }
    }
    if (most != 1)
        return most;
    for (size_t i = mostAfter; i < mostAfter + carrierAfterLoneFrame; ++i) {
        if (i >= pending.size() || pending[i].kind == gapPulse)
            return 1;
        if (pending[i].kind != shortPulse)
            return 0;
    }
    return 1;
}

void UefTranscriber::endPiece()
{
    switch (piece) {
    case Piece::carrier:
        writeCarrier();
        break;
    case Piece::data:
        writeData();
        writeEncoding(false);
        break;
    case Piece::cycles: {
        double bitPeriods = 0;
        for (const bool fast : halves)
            bitPeriods += fast ? 0.25 : 0.5;
        writeCycles(halves, bitPeriods);
        halves.clear();
        break;
    }
    case Piece::none:
        break;
    }
    piece = Piece::none;
    pieceSamples = 0;
}

// Cycles of the high tone, two pulses each; one left over is a half cycle.
void UefTranscriber::writeCarrier()
{
    const uint64_t cycles = carrierPulses / 2;
    const bool halfLeft = carrierPulses % 2 == 1;
    carrierPulses = 0;
    writeTimed(static_cast<double>(cycles) / 2 + (halfLeft ? 0.25 : 0));
    for (uint64_t written = 0; written < cycles;) {
        const auto count = static_cast<uint16_t>(cycles - written < 65535 ? cycles - written : 65535);
        std::vector<uint8_t> data;
        putValue(data, count, 2);
        writeChunk(carrierChunk, data);
        written += count;
    }
    if (halfLeft) {
        std::vector<uint8_t> data;
        putValue(data, 1, 3);
        data.push_back('P');
        data.push_back('P');
        data.push_back(0x80);
        writeChunk(cyclesChunk, data);
    }
}

void UefTranscriber::writeData()
{
    if (dataBytes.empty())
        return;
    writeTimed(static_cast<double>(dataBytes.size()) * frameBits(framing) * (framing.slow ? 4 : 1));
    std::vector<uint8_t> data;
    if (!plainFraming(framing)) {
        data.push_back(static_cast<uint8_t>(framing.dataBits));
        data.push_back(static_cast<uint8_t>(framing.parity));
        data.push_back(static_cast<uint8_t>(framing.stopBits));
    }
    data.insert(data.end(), dataBytes.begin(), dataBytes.end());
    writeChunk(plainFraming(framing) ? framedDataChunk : packetDataChunk, data);
    dataBytes.clear();
    pieceSamples = 0;
}

// Halves taken two at a time as cycles, most significant bit first: 1 for
// the high tone, 0 for the low.  Two halves of different tones end a chunk
// on the first, a half cycle, and start the next on the second.
void UefTranscriber::writeCycles(const std::vector<bool>& cycleHalves, double bitPeriods)
{
    if (cycleHalves.empty())
        return;
    writeTimed(bitPeriods);
    size_t at = 0;
    bool firstIsHalf = false;
    while (at < cycleHalves.size()) {
        std::vector<bool> cycles;
        bool lastIsHalf = false;
        if (firstIsHalf)
            cycles.push_back(cycleHalves[at++]);
        while (at < cycleHalves.size()) {
            if (at + 1 < cycleHalves.size() && cycleHalves[at] == cycleHalves[at + 1]) {
                cycles.push_back(cycleHalves[at]);
                at += 2;
                continue;
            }
            cycles.push_back(cycleHalves[at++]);
            lastIsHalf = true;
            break;
        }
        std::vector<uint8_t> data;
        putValue(data, static_cast<uint32_t>(cycles.size()), 3);
        data.push_back(firstIsHalf ? 'P' : 'W');
        data.push_back(lastIsHalf ? 'P' : 'W');
        for (size_t i = 0; i < cycles.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t bit = 0; bit < 8 && i + bit < cycles.size(); ++bit)
                byte |= static_cast<uint8_t>(cycles[i + bit] ? 0x80 >> bit : 0);
            data.push_back(byte);
        }
        writeChunk(cyclesChunk, data);
        firstIsHalf = lastIsHalf;
    }
}

// A gap lasts what the tape's did and makes up for what the chunks before
// it play longer or shorter than the pulses they stand for.
void UefTranscriber::writeGap(uint64_t length)
{
    covered += length;
    const double wanted = static_cast<double>(covered) - playsFor;
    const auto seconds = static_cast<float>(std::round(wanted) / samplesPerSecond);
    if (!(seconds > 0))
        return;
    std::vector<uint8_t> data;
    putFloat(data, seconds);
    writeChunk(gapInSecondsChunk, data);
    playsFor += static_cast<double>(static_cast<int64_t>(static_cast<double>(seconds) * samplesPerSecond + 0.5));
}

// The base frequency whose step plays `bitPeriods` in the time the pulses
// of the piece lasted, less what the chunks before it have run over (unless
// that is far off, after a stretch too short to time); a short piece plays
// at the one in force, or the tones' own.
void UefTranscriber::writeTimed(double bitPeriods)
{
    const double samples = static_cast<double>(pieceSamples);
    covered += pieceSamples;
    const double wanted = static_cast<double>(covered) - playsFor;
    const StepRule rule = stepRule(TapeTiming::exact);
    double frequency = step == 0 ? 1200 : 0;
    if (bitPeriods >= shortestTimed && samples > 0)
        frequency = bitPeriods * samplesPerSecond / (wanted > samples / 2 && wanted < samples * 2 ? wanted : samples);
    if (frequency > 0) {
        frequency = std::fmin(std::fmax(frequency, lowestBaseFrequency), highestBaseFrequency);
        const auto chosen = static_cast<int32_t>(frequency * rule.scale + rule.rounding);
        if (chosen != step) {
            // The frequency that gives exactly that step, as the chunk holds
            // it.
            std::vector<uint8_t> data;
            putFloat(data, static_cast<float>(chosen / rule.scale));
            writeChunk(baseFrequencyChunk, data);
            step = chosen;
        }
    }
    playsFor += bitPeriods * bitPeriodPhase / step;
}

void UefTranscriber::writeEncoding(bool slow)
{
    if (slow == slowBits)
        return;
    std::vector<uint8_t> data;
    putValue(data, slow ? 300 : 1200, 2);
    writeChunk(baudRateChunk, data);
    slowBits = slow;
}

void UefTranscriber::writeChunk(uint16_t id, const std::vector<uint8_t>& data)
{
    putValue(chunks, id, 2);
    putValue(chunks, static_cast<uint32_t>(data.size()), 4);
    chunks.insert(chunks.end(), data.begin(), data.end());
}
