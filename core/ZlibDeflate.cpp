// Deflater through zlib: the one place that knows its z_stream for writing.
#include "core/Deflate.h"

#include <climits>
#include <new>
#include <zlib.h>

struct Deflater::State {
    z_stream stream = {};
    bool ready = false;

    ~State()
    {
        if (ready)
            deflateEnd(&stream);
    }
};

Deflater::Deflater() = default;
Deflater::~Deflater() = default;

bool Deflater::start(Wrapper wrapper, int level)
{
    state.reset(new (std::nothrow) State);
    if (!state)
        return false;
    // 16 more window bits ask for a gzip wrapper; 8 is zlib's usual memory.
    const int windowBits = wrapper == Wrapper::gzip ? 16 + MAX_WBITS : MAX_WBITS;
    state->ready = deflateInit2(&state->stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return state->ready;
}

bool Deflater::deflate(const uint8_t* bytes, size_t count, bool last, std::vector<uint8_t>& out)
{
    if (!state || !state->ready)
        return false;
    z_stream& stream = state->stream;
    // zlib counts its input in 32 bits.
    while (count > UINT_MAX) {
        if (!deflate(bytes, UINT_MAX, false, out))
            return false;
        bytes += UINT_MAX;
        count -= UINT_MAX;
    }
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = static_cast<uInt>(count);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    // Without input, only the end has anything to give.
    if (count == 0 && !last)
        return true;
    for (;;) {
        const size_t room = deflateBound(&stream, stream.avail_in) + 64;
        const size_t had = out.size();
        out.resize(had + room);
        stream.next_out = out.data() + had;
        stream.avail_out = static_cast<uInt>(room);
        const int result = ::deflate(&stream, flush);
        out.resize(had + room - stream.avail_out);
        if (result == Z_STREAM_END || (result == Z_OK && stream.avail_in == 0 && !last))
            return true;
        if (result != Z_OK && result != Z_BUF_ERROR)
            return false;
    }
}
