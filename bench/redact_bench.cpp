// Text and region redaction of whole files: load, rewrite, sanitise, write
// and (for text) verify. Must scale linearly with the page count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "fixtures.h"
#include "inkveil.h"

// Every iteration writes to the same output path, which is removed only after the timed loop. The
// input stays in place, because BM_RedactRegion reads the same file.
static void BM_RedactText(benchmark::State &state) {
    const std::string &path = bench::text_file(static_cast<int>(state.range(0)));
    std::string out = path + ".out.pdf";
    for (auto _ : state) {
        // Zero means failure here, the reverse of doc_load.
        if (!inkveil_text(path.c_str(), out.c_str(), "confidential", 0, 0, 0))
            state.SkipWithError(inkveil_last_error());
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(state.iterations() * bench::file_size(path));
}
BENCHMARK(BM_RedactText)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The rectangle lies on page 1 alone, whatever the page count, so growth in time comes from
// handling the rest of the file and not from more redacted content.
static void BM_RedactRegion(benchmark::State &state) {
    const std::string &path = bench::text_file(static_cast<int>(state.range(0)));
    std::string out = path + ".region.pdf";
    for (auto _ : state) {
        if (!inkveil_region(path.c_str(), out.c_str(), 1, 72, 600, 300, 100, 0, 0, 0))
            state.SkipWithError(inkveil_last_error());
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(state.iterations() * bench::file_size(path));
}
BENCHMARK(BM_RedactRegion)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
