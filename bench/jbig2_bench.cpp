// The JBIG2 decoder on pages as scanners write them, at 300 dpi on A4
// (2480 x 3508): one generic region with typical prediction, and a page of
// text placed from a symbol dictionary. The streams come from the tests'
// encoder. Decoding must cost time in proportion to the page.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "image/jbig2.h"
#include "jbig2_writer.h"

namespace {

constexpr int kW = 2480, kH = 3508;

std::string generic_page() {
    jb2w::Generic g;
    g.tpgdon = true;
    return jb2w::segment(0, 48, {}, 1, jb2w::page_info(kW, kH)) +
           jb2w::segment(1, 38, {}, 1, jb2w::generic_region(g, jb2w::pattern(kW, kH, 5)));
}

std::string text_page() {
    std::vector<jb2w::Bitmap> syms;
    for (int i = 0; i < 60; i++) syms.push_back(jb2w::pattern(18 + i % 9, 28 + i / 20 * 4, 11u + static_cast<uint32_t>(i)));
    std::vector<jb2w::Instance> inst;
    for (int line = 0; line < 90; line++)
        for (int k = 0; k < 80; k++)
            inst.push_back({static_cast<uint32_t>((line * 7 + k * 13) % 60), 100 + k * 28, 100 + line * 37});
    return jb2w::segment(0, 48, {}, 1, jb2w::page_info(kW, kH)) + jb2w::segment(1, 0, {}, 1, jb2w::symbol_dict(syms, jb2w::Generic())) +
           jb2w::segment(2, 6, {1}, 1, jb2w::text_region(kW, kH, syms, inst, {}));
}

void decode(benchmark::State &state, const std::string &data) {
    inkveil::Samples s;
    inkveil::samples_alloc(&s, kW, kH, 1, 1);
    inkveil::ImageBudget budget;
    for (auto _ : state) {
        if (inkveil::jbig2_decode_samples(nullptr, 0, reinterpret_cast<const uint8_t *>(data.data()), static_cast<int64_t>(data.size()), kW,
                                          kH, budget, "bench", &s) != 0)
            state.SkipWithError("decoding failed");
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_Jbig2Generic(benchmark::State &state) {
    static const std::string data = generic_page();
    decode(state, data);
}
BENCHMARK(BM_Jbig2Generic)->Unit(benchmark::kMillisecond);

void BM_Jbig2Text(benchmark::State &state) {
    static const std::string data = text_page();
    decode(state, data);
}
BENCHMARK(BM_Jbig2Text)->Unit(benchmark::kMillisecond);

}  // namespace
