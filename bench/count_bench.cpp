// Counting cost on Flate-compressed standard-font text: must scale linearly
// with the page count. Reports MB/s of input.
#include <benchmark/benchmark.h>

#include "fixtures.h"
#include "inkveil.h"

static void BM_CountMatches(benchmark::State &state) {
    const std::string &path = bench::text_file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int n = inkveil_count_matches(path.c_str(), "confidential");
        if (n < 0) state.SkipWithError(inkveil_last_error());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * bench::file_size(path));
}
BENCHMARK(BM_CountMatches)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
