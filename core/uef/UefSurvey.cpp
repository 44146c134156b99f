#include "core/uef/UefSurvey.h"

#include <utility>

#include "core/BlockReader.h"
#include "core/ToneGenerator.h"
#include "core/uef/UefChunks.h"
#include "core/uef/UefFile.h"

namespace {

bool isCarrier(uint16_t chunkId)
{
    return chunkId == carrierChunk || chunkId == dummyByteCarrierChunk;
}

// Rebuilds the bytes of the framed data chunks from their bits (start bit,
// eight data bits least significant first, stop bit) for the block reader.
struct FramedBytes {
    bool listening = false;
    int bitInFrame = 0;
    uint8_t byte = 0;

    void startChunk(bool framed)
    {
        listening = framed;
        bitInFrame = 0;
    }

    void hear(int bit, BlockReader& reader)
    {
        if (!listening)
            return;
        if (bitInFrame >= 1 && bitInFrame <= 8)
            byte = static_cast<uint8_t>(byte >> 1 | bit << 7);
        if (++bitInFrame < framedBitsPerByte)
            return;
        bitInFrame = 0;
        reader.byte(byte);
    }
};

// Chunks of data that are not framed bytes: raw bits, data in a format of
// their own, single cycles.
bool isOtherData(uint16_t chunkId)
{
    return chunkId == rawBitsChunk || chunkId == packetDataChunk || chunkId == cyclesChunk;
}

}  // namespace

TapeTimeline surveyTapeChunks(TapeBitSource& source, int bufferLength, int64_t maxBitPeriods,
                              std::vector<CarrierAt>* carriers)
{
    const UefFile& tape = *source.tape;
    TapeTimeline timeline;

    FramedBytes framed;
    BlockReader reader;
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
            if (source.ended()) {
                // The buffer in which the tape ends is still played whole.
                timeline.totalSamples = playedLength(sample, bufferLength);
                timeline.lengthKnown = true;
                break;
            }
            ++pieces;
            if (source.chunksStarted != chunksHeard) {
                chunksHeard = source.chunksStarted;
                const bool afterCarrier = carrierJustBefore;
                carrierJustBefore = isCarrier(tape.chunkId());
                const uint16_t id = tape.chunkId();
                framed.startChunk(id == framedDataChunk);
                if (id == framedDataChunk && afterCarrier)
                    reader.startRun(sample, carrier, carrierSample);
                else if (id == framedDataChunk)
                    reader.startRun(sample, source.place, sample);
                else if (isOtherData(id))
                    reader.unreadable(sample);
                else
                    reader.breakOff(sample);
                if (carrierJustBefore) {
                    carrier = source.place;
                    carrierSample = sample;
                    if (carriers != nullptr)
                        carriers->push_back({carrier, carrierSample});
                }
            }
            if (newBit)
                framed.hear(clock.piece, reader);
        }
        if (timeline.lengthKnown)
            break;
        followBaseFrequency(clock, source, rule);
        if (silenceLeft > 0) {
            sample += advanceTimedSilence(clock, silenceLeft, silenceLeft);
        } else {
            const int32_t samples = samplesUntilFetch(clock.phase, clock.step, clock.pieceEnd);
            sample += samples;
            clock.phase += samples * clock.step;
        }
    }
    reader.breakOff(sample);
    timeline.blocks = std::move(reader.blocks);
    timeline.notes = std::move(reader.notes);
    return timeline;
}
