/*
 * Turns framed bytes into block starts and notes, one byte at a time. startRun opens a run, byte
 * feeds it, and startRun, breakOff and unreadable each close the run before through closeRun,
 * which notes it as unreadable if its bytes served neither a header nor a block's data. Samples
 * must come in tape order, since a note is only ever extended at its end.
 */
#include "core/BlockReader.h"

void BlockReader::startRun(int64_t sample, const TapePlace& leadIn, int64_t leadInSample)
{
    closeRun(sample);
    readingHeader = true;
    header.clear();
    runStart = sample;
    runLeadIn = leadIn;
    runLeadInSample = leadInSample;
    runUsed = false;
    runHeard = false;
}

void BlockReader::byte(uint8_t value)
{
    runHeard = true;
    if (readingHeader) {
        header.push_back(value);
        BlockHeader read;
        bool crcMatches = false;
        if (readBlockHeader(header.data(), header.size(), read, crcMatches) != 0) {
            readingHeader = false;
            runUsed = true;
            // A header cuts short the data of the block before it.
            readingData = false;
            if (!crcMatches) {
                notes.push_back({TapeNote::damagedHeader, runStart, runStart, read});
                return;
            }
            blocks.push_back({runStart, read.name, read.number, runLeadIn, runLeadInSample, read, read.length == 0});
            readingData = read.length > 0;
            dataBlock = blocks.size() - 1;
            data.clear();
            return;
        }
        // Until a header is recognised, its bytes fall through and count as data of the block
        // before as well, so a run that merely continues that data loses nothing.
        if (header[0] != blockSyncByte || header.size() >= maxBlockHeaderSize)
            readingHeader = false;
    }
    if (!readingData)
        return;
    runUsed = true;
    data.push_back(value);
    BlockStart& block = blocks[dataBlock];
    // The 2 extra bytes are the CRC: a length of 256 is complete at 258 bytes.
    if (data.size() == static_cast<size_t>(block.header.length) + 2) {
        block.dataIntact = blockDataIntact(data.data(), block.header.length);
        readingData = false;
    }
}

void BlockReader::breakOff(int64_t sample)
{
    closeRun(sample);
    readingHeader = false;
    readingData = false;
}

void BlockReader::unreadable(int64_t sample)
{
    breakOff(sample);
    noteUnreadable(sample, sample);
    inUnreadable = true;
}

void BlockReader::closeRun(int64_t sample)
{
    // The note left open by unreadable gets its real end here.
    if (inUnreadable) {
        notes.back().endSample = sample;
        inUnreadable = false;
    }
    if (runHeard && !runUsed)
        noteUnreadable(runStart, sample);
    runHeard = false;
}

// Unreadable stretches that meet are one.
void BlockReader::noteUnreadable(int64_t from, int64_t to)
{
    if (!notes.empty() && notes.back().kind == TapeNote::unreadable && notes.back().endSample == from) {
        notes.back().endSample = to;
        return;
    }
    notes.push_back({TapeNote::unreadable, from, to, {}});
}
