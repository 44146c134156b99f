#ifndef TONECAST_WEB_BROWSERINFLATE_H
#define TONECAST_WEB_BROWSERINFLATE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Inflate.h"

// The page's Inflater.  The browser inflates only asynchronously, while the
// tape readers pull their bytes as they go; so every stream is inflated
// whole, ahead, by the page's worker, and the Inflater serves what it got.
//
// A stream the Inflater has not been given yet is taken in to its end and
// comes out empty; the worker then finds it in inflateWanted(), inflates
// it, hands the result to inflatedFor() and opens the tape again.  A tape
// holds at most two streams (its gzip wrapping and a recording's zlib pulse
// stream), so an open takes at most three goes.

// How the browser's inflate of a whole stream ended.
enum class InflateOutcome {
    // Whole, trailer and all, after `used` bytes of the input.
    ended,
    // The input ran out before the stream did.
    cutShort,
    // Damaged after what came out.
    failed,
};

// The stream last taken in without being served: its wrapper and its bytes
// from its first to the end of the input; empty when none is waiting.
struct WantedInflate {
    Inflater::Wrapper wrapper = Inflater::Wrapper::gzip;
    std::vector<uint8_t> input;
};
const WantedInflate& inflateWanted();

// What the browser made of the waiting stream; it is served from now on to
// every Inflater that is given the same input.
void inflatedFor(std::vector<uint8_t> output, InflateOutcome outcome, size_t used);

// Forgets every stream, for the next tape.
void forgetInflatedStreams();

#endif
