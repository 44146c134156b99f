#ifndef TONECAST_CORE_INFLATE_H
#define TONECAST_CORE_INFLATE_H

#include <cstddef>
#include <cstdint>
#include <memory>

// Inflates one deflate stream in its gzip or zlib wrapper, a piece at a
// time, checking the wrapper's header and trailer.  A stream whose input
// runs out while it is still going is cut short: what came out of it is all
// there is.
class Inflater {
public:
    enum class Wrapper { gzip, zlib };
    enum class Status {
        // Give it more input, or more room for output; it made progress
        // unless it was given none of either.
        going,
        // The stream and its trailer are whole; input past them is not its.
        ended,
        // The data is damaged, or no memory could be had for the window:
        // nothing more comes out.
        failed,
    };

    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Readies a new stream, forgetting any earlier one; false when memory
    // ran out.
    bool start(Wrapper wrapper);
    // Inflates what it can of `input` into `output`, moving both on past the
    // bytes used and produced.
    Status inflate(const uint8_t*& input, size_t& inputLeft, uint8_t*& output, size_t& outputLeft);
    // Frees what the stream held; start() readies another.
    void end();

private:
    // The implementation's own, in the one file that knows it.
    struct State;
    std::unique_ptr<State> state;
};

#endif
