#include "core/uef/TapeBitSource.h"

#include "core/ToneGenerator.h"
#include "core/uef/ChunkHandlers.h"
#include "core/uef/UefChunks.h"
#include "core/uef/UefFile.h"

namespace {

bool hasVersion010Meanings(const TapeBitSource& source)
{
    return source.tape->version() >= 10;
}

// Tape chunks, and in a 0.10 file also origin chunks, which tell how to
// read its parity.
bool isChunkToAct(const TapeBitSource& source, uint16_t id)
{
    return (id >> 8) == tapeChunkType || (hasVersion010Meanings(source) && id == originChunk);
}

void loadChunks(TapeBitSource& source, bool testCurrentFirst)
{
    UefFile& tape = *source.tape;
    const bool version010 = hasVersion010Meanings(source);
    source.needChunk = true;
    bool testCurrent = testCurrentFirst;
    while (source.needChunk && !tape.wrapped()) {
        if (!testCurrent || !isChunkToAct(source, tape.chunkId())) {
            if (version010)
                tape.findChunkTypeOrId(tapeChunkType, originChunk);
            else
                tape.findChunkType(tapeChunkType);
        }
        testCurrent = false;
        source.place = {tape.chunkOffset(), source};
        if (version010)
            actOnVersion010Chunk(source);
        else
            actOnVersion009Chunk(source);
    }
    if (!source.needChunk)
        ++source.chunksStarted;
    // At the end of the tape the search stops on a chunk that must not be heard.
    if (tape.wrapped())
        source.silent = true;
}

}  // namespace

void TapeBitSource::prime()
{
    if (hasVersion010Meanings(*this))
        timing = TapeTiming::exact;
    loadChunks(*this, true);
}

int TapeBitSource::nextPiece()
{
    while (needChunk) {
        if (tape->wrapped())
            return zeroBitPeriod;
        loadChunks(*this, false);
    }
    return handler(*this);
}

// Made here, beside nextPiece, so that the fill's call for each piece is
// a plain one that can be inlined.
void TapeBitSource::fill(ToneGenerator& generator, uint8_t* buffer, size_t length)
{
    fillTones(generator, *this, buffer, length);
}

bool TapeBitSource::ended() const
{
    return tape->wrapped();
}

TapePlace TapeBitSource::start() const
{
    TapePlace first;
    first.chunkOffset = UefFile::firstChunkOffset;
    return first;
}

bool TapeBitSource::moveTo(const TapePlace& at)
{
    if (tape->seekChunk(at.chunkOffset))
        return true;
    TapeBitSource moved;
    moved.tape = tape;
    moved.speed = speed;
    moved.cutCarriers = cutCarriers;
    static_cast<TapeSettings&>(moved) = at.settings;
    moved.chunksStarted = chunksStarted;
    *this = moved;
    prime();
    return false;
}
