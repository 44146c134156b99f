// Deflater through fflate (BrowserDeflate.js): the one place that knows how
// the page deflates the files it saves.  fflate writes the gzip and zlib
// wrappers as zlib does at its default level; the deflate data between may
// differ from zlib's, and inflates to the same bytes.
#include <new>

#include "core/Deflate.h"

extern "C" {
// A new stream, gzip (1) or zlib (0), at zlib's `level`: its number.
int browserDeflateStart(int gzip, int level);
// Deflates `size` bytes, the last of the stream with `last`: how many bytes
// came out, which browserDeflateTake copies out and forgets.
size_t browserDeflatePush(int stream, const uint8_t* input, size_t size, int last);
void browserDeflateTake(int stream, uint8_t* output);
void browserDeflateEnd(int stream);
}

struct Deflater::State {
    const int stream;

    State(Wrapper wrapper, int level) : stream(browserDeflateStart(wrapper == Wrapper::gzip ? 1 : 0, level)) {}
    ~State() { browserDeflateEnd(stream); }
};

Deflater::Deflater() = default;
Deflater::~Deflater() = default;

bool Deflater::start(Wrapper wrapper, int level)
{
    state.reset(new (std::nothrow) State(wrapper, level));
    return state != nullptr;
}

bool Deflater::deflate(const uint8_t* bytes, size_t count, bool last, std::vector<uint8_t>& out)
{
    if (!state)
        return false;
    // Without input, only the end has anything to give.
    if (count == 0 && !last)
        return true;
    const size_t made = browserDeflatePush(state->stream, bytes, count, last ? 1 : 0);
    const size_t had = out.size();
    out.resize(had + made);
    browserDeflateTake(state->stream, out.data() + had);
    return true;
}
