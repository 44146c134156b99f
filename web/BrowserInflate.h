#ifndef TONECAST_WEB_BROWSERINFLATE_H
#define TONECAST_WEB_BROWSERINFLATE_H

#include <cstdint>

// The page's Inflater (core/Inflate.h) inflates through fflate in the
// worker, as the readers pull: BrowserInflate.cpp reads the gzip or zlib
// wrapper, BrowserInflate.js the deflate data within it.  Nothing is held
// whole; a stream may still inflate to no more than this, as a recording of
// some hours does.
constexpr uint64_t maxInflatedSize = uint64_t{256} << 20;

// Whether a stream has gone past maxInflatedSize since the last call of
// forgetInflatedSizes(); it failed there.
bool inflatedTooMuch();
void forgetInflatedSizes();

#endif
