/*
 * Runs through a tape without making sound, to learn how many samples it plays for and where its
 * blocks begin. surveyTape opens and primes the tape, then hands a recording to surveyRecording,
 * which times it pulse by pulse. Any other tape is stepped from fetch to fetch with a piece clock,
 * and each new bit goes to a HeaderListener, which adds a block once its bytes parse as a header.
 * Both loops stop at a limit, leaving the length unknown but keeping the blocks found so far.
 */
#include "player/TapeTimeline.h"

#include <sys/stat.h>

#include "player/RecordingBlocks.h"
#include "player/ToneGenerator.h"
#include "tape/TapeBitSource.h"
#include "tape/TapeBlocks.h"
#include "tape/TapeImage.h"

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

    // Called at unframed chunks too, so a header left incomplete by the previous chunk is dropped.
    // `byte` needs no reset: eight data bits push out whatever it held.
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
        // Bits enter at the top and move down, so the first one heard ends lowest: 1,0,0,0,0,0,1,0
        // gives 0x41. Start and stop bits are counted but not checked.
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

// The length of the buffers played, the one in which the tape ends included.
int64_t playedLength(int64_t endSample, int bufferLength)
{
    // With buffers of 512, an end at sample 1000 gives 1024. An end at exactly 1024 gives 1536,
    // because that fetch already belongs to the third buffer.
    return (endSample / bufferLength + 1) * bufferLength;
}

// A recording's pulses, timed as the buffer fill times them.
TapeTimeline surveyRecording(TapeBitSource& source, int bufferLength, int64_t maxPulses)
{
    TapeTimeline timeline;
    RecordingBlocks blocks(source.pulseRate);
    PulseClock clock;
    int64_t sample = 0;
    for (int64_t pulses = 0; pulses < maxPulses; ++pulses) {
        if (!fetchPulse(clock, source)) {
            timeline.totalSamples = playedLength(sample, bufferLength);
            timeline.lengthKnown = true;
            break;
        }
        // Heard before the clock's samples are added, so `sample` is where this pulse starts.
        blocks.hear(source.pulseLength, sample, source.place);
        sample += clock.samples;
    }
    timeline.blocks = blocks.takeBlocks();
    return timeline;
}

}  // namespace

bool isRegularFile(const char* fileName)
{
    struct stat status;
    return stat(fileName, &status) == 0 && S_ISREG(status.st_mode);
}

TapeTimeline surveyTape(const char* fileName, int bufferLength, int64_t maxBitPeriods)
{
    TapeTimeline timeline;
    // Reading a pipe would use up its data, so only a regular file is surveyed.
    if (!isRegularFile(fileName))
        return timeline;
    TapeImage image;
    if (openTapeImage(image, fileName, 0xFF, 0xFF))
        return timeline;
    TapeBitSource source;
    attachTapeImage(image, source);
    primeTapeBitSource(source);
    // A tape with nothing to play has a known length of 0, not of one buffer.
    if (tapeEnded(source)) {
        timeline.lengthKnown = true;
        return timeline;
    }
    if (image.isRecording)
        return surveyRecording(source, bufferLength, maxBitPeriods);
    const UefFile& tape = image.uef;

    HeaderListener listener;
    // Priming has already started a chunk; one less makes the first fetch report it to the
    // listener.
    uint64_t chunksHeard = source.chunksStarted - 1;
    bool carrierJustBefore = false;
    TapePlace carrier;
    int64_t carrierSample = 0;
    int64_t sample = 0;
    PieceClock clock;
    int64_t timedSamplesLeft = 0;
    const StepRule rule = stepRule(source.timing);
    for (int64_t pieces = 0; pieces < maxBitPeriods;) {
        // Every fetch of the tone generator, in the same order and at the
        // same sample.
        while (pieceDue(clock)) {
            // A bit that lasts several bit periods is heard once.
            const bool newBit = source.repeatsLeft == 0;
            fetchPiece(clock, source, timedSamplesLeft);
            if (tapeEnded(source)) {
                // The buffer in which the tape ends is still played whole.
                timeline.totalSamples = playedLength(sample, bufferLength);
                timeline.lengthKnown = true;
                return timeline;
            }
            ++pieces;
            if (source.chunksStarted != chunksHeard) {
                chunksHeard = source.chunksStarted;
                // Saved before the flag is overwritten for the new chunk. A block after carrier
                // takes its lead-in from there: carrier at sample 1000 and data at 50000 give
                // leadInSample 1000 and startSample 50000. After two carrier chunks in a row, the
                // second one counts.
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
        }
        // Has to come before the division by the step below, since the clock starts with a step of
        // 0.
        followBaseFrequency(clock, source, rule);
        if (timedSamplesLeft > 0) {
            sample += advanceTimedPiece(clock, timedSamplesLeft, timedSamplesLeft);
        } else {
            // Rounded up to the sample that reaches the end: 100 left at step 30 takes 4 samples,
            // and the 20 beyond carry over into the next piece.
            const int32_t samples = samplesUntilFetch(clock.phase, clock.step, clock.pieceEnd);
            sample += samples;
            clock.phase += samples * clock.step;
        }
    }
    // Reached only when the limit runs out, so lengthKnown is still false.
    return timeline;
}
