#ifndef TONECAST_CORE_BLOCKREADER_H
#define TONECAST_CORE_BLOCKREADER_H

#include <cstdint>
#include <vector>

#include "core/TapeTimeline.h"
#include "core/TapeSource.h"

// Reads the blocks of a tape from its framed bytes as they are heard: a
// header where a run of bytes begins, then the block's data and its CRC,
// which may go on in the bytes of the next run.  Notes what could not be
// read: a header whose CRC is wrong, and runs of bytes that are no block.
class BlockReader {
public:
    // A run of framed bytes begins at `sample`; a block that starts with it
    // has its lead-in at `leadIn`.
    void startRun(int64_t sample, const TapePlace& leadIn, int64_t leadInSample);
    void byte(uint8_t value);
    // Something other than framed bytes starts at `sample`: the data of a
    // block still being read is cut short there.
    void breakOff(int64_t sample);
    // Data heard at `sample` that holds no framed bytes this reader can
    // read, up to whatever comes next.
    void unreadable(int64_t sample);

    std::vector<BlockStart> blocks;
    std::vector<TapeNote> notes;

private:
    bool readingHeader = false;
    std::vector<uint8_t> header;
    int64_t runStart = 0;
    TapePlace runLeadIn;
    int64_t runLeadInSample = 0;
    // The block whose data is being read, and how much of it there is.
    bool readingData = false;
    size_t dataBlock = 0;
    std::vector<uint8_t> data;
    // A run of bytes that neither began a block nor went on with one.
    bool runUsed = false;
    bool runHeard = false;
    bool inUnreadable = false;

    void closeRun(int64_t sample);
    void noteUnreadable(int64_t from, int64_t to);
};

#endif
