// Loading cost: must grow linearly with the input (pages or objects).
#include <benchmark/benchmark.h>

#include "fixtures.h"
#include "pdf/loader.h"

// The input is generated before the loop and so is not timed, while the Document is constructed
// and destroyed inside it.
static void BM_LoadPages(benchmark::State &state) {
    const std::string &path = bench::pages_file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        inkveil::Document doc;
        // The page count is compared too, since a load that returned 0 but missed pages would give
        // a misleadingly short time.
        if (inkveil::doc_load(path.c_str(), &doc) != 0 || doc.page_count != state.range(0))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(doc.page_count);
    }
    state.SetBytesProcessed(state.iterations() * bench::file_size(path));
}
BENCHMARK(BM_LoadPages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The file holds four objects more than the argument, so object_count is not expected to equal
// state.range(0).
static void BM_LoadObjects(benchmark::State &state) {
    const std::string &path = bench::objects_file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        inkveil::Document doc;
        if (inkveil::doc_load(path.c_str(), &doc) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(doc.object_count);
    }
    state.SetBytesProcessed(state.iterations() * bench::file_size(path));
}
BENCHMARK(BM_LoadObjects)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
