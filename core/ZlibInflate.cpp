// Inflater through zlib: the one place that knows its z_stream.
#include "core/Inflate.h"

#include <climits>
#include <new>
#include <zlib.h>

// `ready` records that inflateInit2 succeeded, so that resetting and ending only ever touch a
// stream that zlib has set up.
struct Inflater::State {
    z_stream stream = {};
    bool ready = false;
};

Inflater::Inflater() = default;

Inflater::~Inflater()
{
    end();
}

bool Inflater::start(Wrapper wrapper)
{
    // A failed allocation comes back as false here, not as an exception.
    if (!state)
        state.reset(new (std::nothrow) State);
    if (!state)
        return false;
    // 15: the largest window, which any stream fits; 16 more asks for a
    // gzip wrapper.
    const int windowBits = wrapper == Wrapper::gzip ? 16 + MAX_WBITS : MAX_WBITS;
    z_stream& stream = state->stream;
    stream.next_in = nullptr;
    stream.avail_in = 0;
    // A stream already set up is reset for the new wrapper instead of set up again, which would
    // lose the memory zlib holds for it.
    if (state->ready)
        return inflateReset2(&stream, windowBits) == Z_OK;
    state->ready = inflateInit2(&stream, windowBits) == Z_OK;
    return state->ready;
}

Inflater::Status Inflater::inflate(const uint8_t*& input, size_t& inputLeft, uint8_t*& output, size_t& outputLeft)
{
    if (!state || !state->ready)
        return Status::failed;
    z_stream& stream = state->stream;
    // zlib counts in uInt, which may be narrower than size_t, so one call takes at most UINT_MAX
    // bytes each way. The caller's pointers and counts move by what was really used, and the next
    // call carries on from there.
    const auto inputPiece = static_cast<uInt>(inputLeft < UINT_MAX ? inputLeft : UINT_MAX);
    const auto outputPiece = static_cast<uInt>(outputLeft < UINT_MAX ? outputLeft : UINT_MAX);
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = inputPiece;
    stream.next_out = output;
    stream.avail_out = outputPiece;
    const int result = ::inflate(&stream, Z_NO_FLUSH);
    const size_t used = inputPiece - stream.avail_in;
    const size_t produced = outputPiece - stream.avail_out;
    input += used;
    inputLeft -= used;
    output += produced;
    outputLeft -= produced;
    switch (result) {
    case Z_OK:
        return Status::going;
    // No progress was possible: with input and room both given, none ever
    // will be.
    case Z_BUF_ERROR:
        return inputPiece == 0 || outputPiece == 0 ? Status::going : Status::failed;
    case Z_STREAM_END:
        return Status::ended;
    default:
        return Status::failed;
    }
}

void Inflater::end()
{
    // Dropping the state as well makes a second call harmless, and inflate fails until start is
    // called again.
    if (state && state->ready)
        inflateEnd(&state->stream);
    state.reset();
}
