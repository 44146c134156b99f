#ifndef TONECAST_CORE_CSW_RECORDINGBLOCKS_H
#define TONECAST_CORE_CSW_RECORDINGBLOCKS_H

#include <cstdint>
#include <vector>

#include "core/BlockReader.h"
#include "core/TapeTimeline.h"
#include "core/TapeSource.h"
#include "core/csw/SpeedBoundary.h"

// Finds the blocks of a recording in its pulses, as the machine's cassette
// interface does: a pulse is short (half a cycle of the high tone, 2400 Hz)
// or long (of the low tone, 1200 Hz), measured against the boundary between
// the two; two long pulses make a 0 bit and four short ones a 1 bit.  Bytes
// are framed by a 0 start bit and a 1 stop bit, at 1200 baud or, in stretches
// recorded at 300 baud, with every bit four times as long.  A pulse longer
// than a low-tone cycle is a gap and breaks off whatever was being read.
//
// A recording of sound follows the speed of its cassette (SpeedBoundary), so
// that a deck 5 % off, and tones whose halves are not alike, keep to their
// side of the boundary.  A CSW recording keeps the fixed boundary it has
// always had.
//
// A block is where a sync byte that follows carrier starts a header; its
// lead-in is where that carrier began.  A stretch of data between carriers
// in which no block begins is noted as unreadable: a protected loader's own
// format, or damage.
class RecordingBlocks {
public:
    explicit RecordingBlocks(uint32_t sampleRate, bool followSpeed = false);

    // A pulse of `length` at the recording's rate, starting at `sample` of
    // the output and at `offset` of the recording's pulse stream, high or
    // low.
    void hear(uint64_t length, int64_t sample, uint64_t offset, bool high);

    // The recording has ended at `sample`: its blocks and notes, in order.
    void finish(int64_t sample, TapeTimeline& timeline);

private:
    // Where a bit starts.
    struct Mark {
        int64_t sample = 0;
        uint64_t offset = 0;
        bool high = false;

        // Where the recording plays on from this pulse.
        TapePlace place() const;
    };

    // Bytes in one of the two speeds, and the blocks they make.
    struct Framer {
        int repeats = 1;
        // Bits read of the current frame (start, eight data bits, stop); -1
        // while waiting for a start bit.
        int position = -1;
        int groupBits = 0;
        int groupOnes = 0;
        uint8_t byte = 0;
        Mark frameStart;
        Mark leadIn;
        // Ones heard while waiting: a frame that follows them follows carrier.
        int64_t idleOnes = 0;
        bool afterCarrier = false;
        BlockReader reader;
    };

    uint64_t shortBelow;
    uint64_t gapAbove;
    bool followsSpeed;
    SpeedBoundary boundary;
    int shortPulses = 0;
    int longPulses = 0;
    Mark bitStart;
    bool carrierRunning = false;
    Mark carrierStart;
    Framer framers[2];
    // A stretch of data between carriers, and the ones heard last.
    bool inData = false;
    int64_t dataStart = 0;
    int64_t onesRun = 0;
    int64_t onesStart = 0;
    std::vector<TapeNote> unreadable;

    void bit(int value, const Mark& at);
    void frameBit(Framer& framer, int value, const Mark& at);
    void frameByte(Framer& framer);
    void breakOff(int64_t sample);
    void endData(int64_t sample);
};

#endif
