// The buffer fill in WebAssembly, as the page's worker runs it, with the
// native benchmark's sources: samples a second for each, the median of
// `rounds` timings of a second's worth of buffers or more.  Run by Node.js,
// whose engine is the browser's.
//
//   node web-fill-benchmark.js [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/FillSources.h"
#include "core/ToneGenerator.h"
#include "core/uef/TapeBitSource.h"

namespace {

constexpr size_t bufferLength = 22050;
constexpr int buffersPerTiming = 400;

double fillRate(BitHandler handler, bool silent)
{
    TapeBitSource source;
    source.handler = handler;
    source.silent = silent;
    ToneGenerator generator;
    buildToneTables(generator);
    static uint8_t buffer[bufferLength];
    const auto started = std::chrono::steady_clock::now();
    unsigned check = 0;
    for (int i = 0; i < buffersPerTiming; ++i) {
        fillBuffer(generator, source, buffer, bufferLength);
        check += buffer[i % bufferLength];
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    // Keeps the fills from being optimised away.
    if (check == 1)
        std::puts("");
    return buffersPerTiming * static_cast<double>(bufferLength) / took.count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const struct {
        const char* name;
        BitHandler handler;
        bool silent;
    } cases[] = {{"carrierTone", carrierBit, false}, {"framedData", dataBit, false}, {"silence", carrierBit, true}};
    for (const auto& c : cases) {
        std::vector<double> rates;
        for (int i = 0; i < rounds; ++i)
            rates.push_back(fillRate(c.handler, c.silent));
        std::sort(rates.begin(), rates.end());
        std::printf("  %-12s median %5.2f G samples/s (WebAssembly)\n", c.name, rates[rates.size() / 2] / 1e9);
    }
    return 0;
}
