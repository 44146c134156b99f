#include "player/TapeTimeline.h"

#include <sys/stat.h>

#include "player/ToneGenerator.h"
#include "tape/TapeBitSource.h"
#include "tape/TapeBlocks.h"
#include "tape/UefFile.h"

namespace {

const uint16_t framedDataChunk = 0x0100;
const int framedBitsPerByte = 10;

bool isCarrier(uint16_t chunkId)
{
    return chunkId == 0x0110 || chunkId == 0x0111;
}

// Rebuilds the first bytes of a framed data chunk from its bits (start bit,
// eight data bits least significant first, stop bit) until they make a block
// header.
struct HeaderListener {
    bool listening = false;
    int64_t startSample = 0;
    TapePlace leadIn;
    int64_t leadInSample = 0;
    int bitInFrame = 0;
    uint8_t byte = 0;
    std::vector<uint8_t> bytes;

    void startChunk(bool framed, int64_t sample, const TapePlace& leadInPlace, int64_t leadInAt)
    {
        listening = framed;
        startSample = sample;
        leadIn = leadInPlace;
        leadInSample = leadInAt;
        bitInFrame = 0;
        bytes.clear();
    }

    void hear(int bit, std::vector<BlockStart>& blocks)
    {
        if (!listening)
            return;
        if (bitInFrame >= 1 && bitInFrame <= 8)
            byte = static_cast<uint8_t>(byte >> 1 | bit << 7);
        if (++bitInFrame < framedBitsPerByte)
            return;
        bitInFrame = 0;
        bytes.push_back(byte);
        BlockHeader header;
        if (parseBlockHeader(bytes.data(), bytes.size(), header) != 0) {
            blocks.push_back({startSample, header.name, header.number, leadIn, leadInSample});
            listening = false;
        } else if (bytes.size() >= maxBlockHeaderSize) {
            listening = false;
        }
    }
};

}  // namespace

bool isRegularFile(const char* fileName)
{
    struct stat status;
    return stat(fileName, &status) == 0 && S_ISREG(status.st_mode);
}

TapeTimeline surveyTape(const char* fileName, int bufferLength, int64_t maxBitPeriods)
{
    TapeTimeline timeline;
    if (!isRegularFile(fileName))
        return timeline;
    UefFile tape;
    if (tape.open(fileName, "r", 0xFF, 0xFF))
        return timeline;
    TapeBitSource source;
    source.tape = &tape;
    primeTapeBitSource(source);
    if (tape.wrapped()) {
        timeline.lengthKnown = true;
        return timeline;
    }

    HeaderListener listener;
    uint64_t chunksHeard = source.chunksStarted - 1;
    bool carrierJustBefore = false;
    TapePlace carrier;
    int64_t carrierSample = 0;
    int64_t sample = 0;
    PieceClock clock;
    int64_t silenceLeft = 0;
    const StepRule rule = stepRule(source.timing);
    for (int64_t pieces = 0; pieces < maxBitPeriods;) {
        // Every fetch of the tone generator, in the same order and at the
        // same sample.
        while (pieceDue(clock)) {
            // A bit that lasts several bit periods is heard once.
            const bool newBit = source.repeatsLeft == 0;
            fetchPiece(clock, source, silenceLeft);
            if (tape.wrapped()) {
                // The buffer in which the tape ends is still played whole.
                timeline.totalSamples = (sample / bufferLength + 1) * bufferLength;
                timeline.lengthKnown = true;
                return timeline;
            }
            if (source.chunksStarted != chunksHeard) {
                chunksHeard = source.chunksStarted;
                const bool afterCarrier = carrierJustBefore;
                carrierJustBefore = isCarrier(tape.chunkId());
                if (afterCarrier)
                    listener.startChunk(tape.chunkId() == framedDataChunk, sample, carrier, carrierSample);
                else
                    listener.startChunk(tape.chunkId() == framedDataChunk, sample, source.place, sample);
                if (carrierJustBefore) {
                    carrier = source.place;
                    carrierSample = sample;
                }
            }
            if (newBit)
                listener.hear(clock.piece, timeline.blocks);
            ++pieces;
        }
        followBaseFrequency(clock, source, rule);
        if (silenceLeft > 0) {
            sample += advanceTimedSilence(clock, silenceLeft, silenceLeft);
        } else {
            const int32_t samples = samplesUntilFetch(clock.phase, clock.step, clock.pieceEnd);
            sample += samples;
            clock.phase += samples * clock.step;
        }
    }
    return timeline;
}
