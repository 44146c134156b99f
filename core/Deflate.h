#ifndef TONECAST_CORE_DEFLATE_H
#define TONECAST_CORE_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Deflates one stream into its gzip or zlib wrapper, a piece at a time, for
// the files the player writes: a UEF image, gzip-compressed whole at the
// usual level, and the Z-RLE pulses of a CSW recording at a quick one, as a
// recording of a whole cassette makes millions of them.
class Deflater {
public:
    enum class Wrapper { gzip, zlib };
    // zlib's levels.  The quick one is the lowest whose zlib header fflate
    // writes as zlib does, so that the page's files begin as the console's.
    static constexpr int usualLevel = 6;
    static constexpr int quickLevel = 2;

    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Readies a new stream, deflated at `level`; false when memory ran out.
    bool start(Wrapper wrapper, int level);
    // Deflates `count` bytes onto the end of `out`; with `last`, the stream
    // and its trailer end there.  False when memory ran out.
    bool deflate(const uint8_t* bytes, size_t count, bool last, std::vector<uint8_t>& out);

private:
    // The implementation's own, in the one file that knows it.
    struct State;
    std::unique_ptr<State> state;
};

#endif
