#ifndef TONECAST_CORE_INFLATINGSTREAM_H
#define TONECAST_CORE_INFLATINGSTREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Inflate.h"
#include "core/TapeStream.h"

// The inflated data of another stream, read from where that stream stood
// when this one took it over.  Going back, or to the very start, inflates
// again from there (the source must be able to go back); going forward
// reads on and drops what it passes, when next read.
//
// Gzip data is read exactly as zlib's gz reader reads a file of it, so that
// bytes in memory play as the same file does: member after member, anything
// after a member that starts no other ignored; inflated into a buffer of
// `pieceSize` bytes, or straight into a reader's own when it asks for at
// least that much; and once damage is found, what was being inflated is
// lost and every read and seek fails.
//
// Zlib data (a recording's pulses) is one stream: all that inflates before
// damage is delivered, then the stream ends there as it does at its end.
class InflatingStream : public TapeStream {
public:
    static constexpr size_t pieceSize = 16384;

    InflatingStream(std::unique_ptr<TapeStream> source, Inflater::Wrapper wrapper);
    // False when no memory could be had to inflate with: every read fails.
    bool started() const { return ready; }

    int read(void* bytes, unsigned count) override;
    int readByte() override
    {
        if (outputHave == 0)
            return readByteSlowly();
        --outputHave;
        ++position;
        return *outputNext++;
    }
    int64_t seek(int64_t offset, From from) override;
    int64_t tell() override { return position + skip; }
    int failureErrno() const override { return lastErrno; }

private:
    enum class Phase { betweenMembers, inflating, over };

    std::unique_ptr<TapeStream> source;
    const Inflater::Wrapper wrapper;
    Inflater inflater;
    bool ready;
    int64_t origin;
    Phase phase;
    bool failed = false;
    int lastErrno = 0;

    uint8_t input[pieceSize];
    const uint8_t* inputNext = input;
    size_t inputLeft = 0;
    bool sourceEnded = false;

    uint8_t output[pieceSize];
    const uint8_t* outputNext = output;
    size_t outputHave = 0;

    int64_t position = 0;
    // A seek forward not yet made: the next read makes it.
    int64_t skip = 0;

    int readByteSlowly();
    bool fail(int error);
    bool loadInput();
    bool lookForMember();
    int64_t inflateInto(uint8_t* into, size_t room);
    bool fetch();
    bool skipAhead();
    bool restart();
};

// A tape file's bytes as zlib's gz reader delivers the file: inflated when
// they start as gzip data does, otherwise as they are.  The bytes may be
// shared: the stream only reads them.
std::unique_ptr<TapeStream> streamOfFileBytes(std::shared_ptr<const std::vector<uint8_t>> bytes);

#endif
