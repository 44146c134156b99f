/*
 * Serves inflated bytes from a compressed source: pieces are loaded into input, inflated into
 * output and copied to the reader, or inflated straight into the reader's memory when it still
 * wants a full piece or more. The phase says whether a gzip member is to be looked for, data is
 * being inflated, or all is over. A seek forward is noted in skip beyond what output holds, and
 * the next read makes it; going back restarts from origin. Once fail has been called, read and
 * seek refuse from then on.
 */
#include "core/InflatingStream.h"

#include <cerrno>
#include <cstring>

#include "core/MemoryStream.h"

namespace {

bool startsAsGzip(const std::vector<uint8_t>& bytes)
{
    return bytes.size() > 1 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

}  // namespace

// origin asks source and not taken, which has been moved from by then; the members are declared in
// the order this needs.
InflatingStream::InflatingStream(std::unique_ptr<TapeStream> taken, Inflater::Wrapper kind)
    : source(std::move(taken)), wrapper(kind), ready(inflater.start(kind)), origin(source->tell()),
      phase(kind == Inflater::Wrapper::gzip ? Phase::betweenMembers : Phase::inflating)
{
    if (!ready)
        fail(ENOMEM);
}

bool InflatingStream::fail(int error)
{
    failed = true;
    lastErrno = error;
    return false;
}

// Tops the input up to a full piece in one read of the source; at its end
// there is nothing more to load.
bool InflatingStream::loadInput()
{
    if (sourceEnded)
        return true;
    // Callers come with at most one byte left over, so there is room to read; a read of no bytes
    // would be taken for the end.
    if (inputLeft > 0 && inputNext != input)
        std::memmove(input, inputNext, inputLeft);
    inputNext = input;
    const int got = source->read(input + inputLeft, static_cast<unsigned>(pieceSize - inputLeft));
    if (got < 0) {
        // Not yet final: the caller decides, as gzip data fails for good while zlib data just ends
        // here.
        lastErrno = source->failureErrno();
        return false;
    }
    sourceEnded = got == 0;
    inputLeft += static_cast<size_t>(got);
    return true;
}

// At the start of the data or after a gzip member: another member, or the
// end of what is played.
bool InflatingStream::lookForMember()
{
    if (inputLeft < 2) {
        if (!loadInput())
            return fail(lastErrno);
        // The phase stays betweenMembers, which fetch takes as the end.
        if (inputLeft == 0)
            return true;
    }
    // The two bytes are looked at but not used up, as the inflater reads the header itself.
    if (inputLeft > 1 && inputNext[0] == 0x1F && inputNext[1] == 0x8B) {
        if (!inflater.start(wrapper))
            return fail(ENOMEM);
        phase = Phase::inflating;
        return true;
    }
    // Emptying the input and marking the source ended makes the readers stop, so bytes after the
    // last member are dropped.
    inputLeft = 0;
    sourceEnded = true;
    return true;
}

// Fills `room` bytes unless the stream ends, is cut short or is damaged
// first: how many came, or -1 when the gzip data failed.
int64_t InflatingStream::inflateInto(uint8_t* into, size_t room)
{
    uint8_t* next = into;
    size_t left = room;
    const bool gzip = wrapper == Inflater::Wrapper::gzip;
    do {
        if (inputLeft == 0 && !loadInput()) {
            if (gzip) {
                fail(lastErrno);
                return -1;
            }
            phase = Phase::over;
            break;
        }
        // Cut short: the phase is left as it is, and callers know the end by sourceEnded with no
        // input left.
        if (inputLeft == 0)
            break;
        const Inflater::Status status = inflater.inflate(inputNext, inputLeft, next, left);
        if (status == Inflater::Status::failed) {
            if (gzip) {
                fail(0);
                return -1;
            }
            phase = Phase::over;
            break;
        }
        // Stops at a member's end even with room left, so a count short of the room, or 0, need
        // not mean the end of the data.
        if (status == Inflater::Status::ended) {
            phase = gzip ? Phase::betweenMembers : Phase::over;
            break;
        }
    } while (left > 0);
    return static_cast<int64_t>(room - left);
}

// Refills the output buffer, from the next member if need be.
bool InflatingStream::fetch()
{
    do {
        if (phase == Phase::over)
            return true;
        if (phase == Phase::betweenMembers) {
            if (!lookForMember())
                return false;
            if (phase == Phase::betweenMembers)
                return true;
            // Goes to the loop's condition, which holds because the member's first bytes are still
            // in input and output is empty.
            continue;
        }
        const int64_t got = inflateInto(output, pieceSize);
        if (got < 0)
            return false;
        outputNext = output;
        outputHave = static_cast<size_t>(got);
    } while (outputHave == 0 && (!sourceEnded || inputLeft > 0));
    return true;
}

bool InflatingStream::skipAhead()
{
    int64_t left = skip;
    skip = 0;
    while (left > 0) {
        if (outputHave > 0) {
            const size_t n = static_cast<uint64_t>(left) < outputHave ? static_cast<size_t>(left) : outputHave;
            outputNext += n;
            outputHave -= n;
            position += static_cast<int64_t>(n);
            left -= static_cast<int64_t>(n);
        } else if (phase == Phase::over || (sourceEnded && inputLeft == 0)) {
            // The seek went past the end: after a seek to 100 in 40 bytes of data, tell gives 100
            // until the next read, then 40.
            break;
        } else if (!fetch()) {
            return false;
        }
    }
    return true;
}

int InflatingStream::read(void* bytes, unsigned count)
{
    if (failed)
        return -1;
    if (count == 0)
        return 0;
    if (skip > 0 && !skipAhead())
        return -1;
    auto* to = static_cast<uint8_t*>(bytes);
    size_t left = count;
    while (left > 0) {
        size_t n;
        if (outputHave > 0) {
            n = left < outputHave ? left : outputHave;
            std::memcpy(to, outputNext, n);
            outputNext += n;
            outputHave -= n;
        } else if (phase == Phase::over || (sourceEnded && inputLeft == 0)) {
            break;
        } else if (phase == Phase::betweenMembers || left < pieceSize) {
            if (!fetch())
                return -1;
            continue;
        } else {
            const int64_t got = inflateInto(to, left);
            if (got < 0)
                return -1;
            n = static_cast<size_t>(got);
        }
        to += n;
        left -= n;
        position += static_cast<int64_t>(n);
    }
    return static_cast<int>(count - left);
}

int InflatingStream::readByteSlowly()
{
    uint8_t byte;
    return read(&byte, 1) < 1 ? -1 : byte;
}

bool InflatingStream::restart()
{
    if (source->seek(origin, From::start) < 0)
        return false;
    // Gzip needs no start here, as lookForMember starts each member.
    if (wrapper == Inflater::Wrapper::zlib && !inflater.start(wrapper))
        return fail(ENOMEM);
    phase = wrapper == Inflater::Wrapper::gzip ? Phase::betweenMembers : Phase::inflating;
    inputNext = input;
    inputLeft = 0;
    sourceEnded = false;
    outputHave = 0;
    position = 0;
    skip = 0;
    return true;
}

int64_t InflatingStream::seek(int64_t offset, From from)
{
    if (failed)
        return -1;
    // position leaves out a pending skip, so a relative seek adds it: at 100 with 50 pending, -20
    // gives 30 ahead and needs no restart.
    int64_t ahead = from == From::start ? offset - position : offset + skip;
    skip = 0;
    // After a restart position is 0, so ahead becomes the target itself: from 100 back to 30 it is
    // -70, then 30.
    if (ahead < 0 || position + ahead == 0) {
        ahead += position;
        if (ahead < 0 || !restart())
            return -1;
    }
    const size_t n = static_cast<uint64_t>(ahead) < outputHave ? static_cast<size_t>(ahead) : outputHave;
    outputNext += n;
    outputHave -= n;
    position += static_cast<int64_t>(n);
    skip = ahead - static_cast<int64_t>(n);
    return position + skip;
}

std::unique_ptr<TapeStream> streamOfFileBytes(std::shared_ptr<const std::vector<uint8_t>> bytes)
{
    // Looked at first, as the next line moves the bytes away.
    const bool gzip = startsAsGzip(*bytes);
    auto memory = std::make_unique<MemoryStream>(std::move(bytes));
    if (!gzip)
        return memory;
    return std::make_unique<InflatingStream>(std::move(memory), Inflater::Wrapper::gzip);
}
