// Throughput of the buffer fill on its own, one 22,050-sample buffer per
// iteration, with bit sources that cost next to nothing so the figure is the
// generator's.
#include <benchmark/benchmark.h>

#include "bench/FillSources.h"
#include "core/ToneGenerator.h"
#include "core/uef/TapeBitSource.h"

namespace {

constexpr size_t bufferLength = 22050;

void fillBuffers(benchmark::State& state, BitHandler handler, bool silent)
{
    TapeBitSource source;
    source.handler = handler;
    source.silent = silent;
    ToneGenerator generator;
    buildToneTables(generator);
    uint8_t buffer[bufferLength];
    for (auto _ : state) {
        fillBuffer(generator, source, buffer, bufferLength);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * bufferLength);
}

// With the kernel the program picks on this processor.
void carrierTone(benchmark::State& state)
{
    fillBuffers(state, carrierBit, false);
}

void framedData(benchmark::State& state)
{
    fillBuffers(state, dataBit, false);
}

void silence(benchmark::State& state)
{
    fillBuffers(state, carrierBit, true);
}

// Framed data with each kernel in turn, side by side.
template <ToneKernel kernel>
void framedDataBy(benchmark::State& state)
{
    if (!useToneKernel(kernel)) {
        state.SkipWithError("not on this processor");
        return;
    }
    fillBuffers(state, dataBit, false);
    useToneKernel(fastestToneKernel());
}

}  // namespace

BENCHMARK(carrierTone);
BENCHMARK(framedData);
BENCHMARK(silence);
BENCHMARK(framedDataBy<ToneKernel::portable>)->Name("framedData/portable");
BENCHMARK(framedDataBy<ToneKernel::ssse3>)->Name("framedData/ssse3");
BENCHMARK(framedDataBy<ToneKernel::avx2>)->Name("framedData/avx2");

BENCHMARK_MAIN();
