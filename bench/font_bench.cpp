// Font reader costs: reading a font once (a composite font with a large
// ToUnicode CMap and /W array, as CJK and big subset fonts have), and the
// per-glyph lookups the interpreter makes for every code it shows (split,
// text, advance), for a simple and a composite font. Reports glyphs/s for
// the lookups.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf/document.h"
#include "pdf/loader.h"
#include "text/font.h"

namespace {

// A file whose object 10 is a Type0 font with n ToUnicode entries and n /W
// ranges, and object 20 a simple font with /Differences and /Widths.
const std::string &font_file(int n) {
    // Finished files are remembered by n in eight slots. A size of 0 marks a free slot, so n must
    // not be 0: it would match an unused slot and return an empty path.
    static std::string paths[8];
    static int sizes[8];
    for (int i = 0; i < 8; i++)
        if (sizes[i] == n) return paths[i];
    std::string tu = "/CIDInit /ProcSet findresource begin begincmap 1 begincodespacerange <0000> <FFFF> "
                     "endcodespacerange\n";
    std::string w = "[";
    char buf[96];
    for (int i = 0; i < n; i++) {
        // Entries go in blocks of 100, opened at i = 0, 100, 200 and closed at 99, 199. When n is
        // not a multiple of 100, the last block is closed after the loop.
        if (i % 100 == 0) tu += "100 beginbfchar\n";
        // Codes are odd, so neighbours never form one contiguous range: i = 0 maps 0001 to 4E00, i
        // = 1 maps 0003 to 4E01. Four hex digits hold the codes up to n = 32768.
        std::snprintf(buf, sizeof buf, "<%04X> <%04X>\n", 2 * i + 1, 0x4E00 + i);
        tu += buf;
        if (i % 100 == 99) tu += "endbfchar\n";
        // Each code gets a /W entry of its own, with widths running from 500 to 899 and then
        // starting again: "1 [500]", "3 [501]".
        w += std::to_string(2 * i + 1) + " [" + std::to_string(500 + i % 400) + "] ";
    }
    if (n % 100 != 0) tu += "endbfchar\n";
    tu += "endcmap end";
    w += "]";
    std::string objs[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R >>",
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 /W " + w +
            " >>] /ToUnicode 11 0 R >>",
        "<< /Length " + std::to_string(tu.size()) + " >>\nstream\n" + tu + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /fi /fl /uni00E9] >> "
        "/FirstChar 32 /Widths [" + std::string(95 * 4, ' ').replace(0, 3, "278") + "] >>",
    };
    // Paired with objs by index, so both arrays must keep the same order: objs[3] becomes object
    // 10, whose /ToUnicode points at object 11.
    int nums[] = {1, 2, 3, 10, 11, 20};
    std::string pdf = "%PDF-1.7\n";
    for (int i = 0; i < 6; i++) pdf += std::to_string(nums[i]) + " 0 obj\n" + objs[i] + "\nendobj\n";
    pdf += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    // The process id keeps benchmark runs going on at the same time from writing to one file.
    std::string path = "/tmp/inkveil-font-bench-" + std::to_string(n) + "-" + std::to_string(getpid()) + ".pdf";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(pdf.data(), 1, pdf.size(), f);
        std::fclose(f);
    }
    for (int i = 0; i < 8; i++)
        if (sizes[i] == 0) {
            sizes[i] = n;
            paths[i] = path;
            return paths[i];
        }
    // With all slots taken the path is kept here, and the next such call overwrites the string
    // behind the reference returned earlier.
    static std::string last;
    last = path;
    return last;
}

void BM_FontRead(benchmark::State &state) {
    inkveil::Document doc;
    if (inkveil::doc_load(font_file(static_cast<int>(state.range(0))).c_str(), &doc) != 0) {
        state.SkipWithError("load");
        return;
    }
    for (auto _ : state) {
        // A new cache for each iteration keeps font_get from finding the font read by the one
        // before.
        inkveil::FontCache cache;
        int oom = 0;
        benchmark::DoNotOptimize(inkveil::font_get(&doc, &cache, 10, &oom));
    }
}
BENCHMARK(BM_FontRead)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Loads the document and gets the font before timing starts, so the loop measures only the three
// calls made for each code.
void lookups(benchmark::State &state, int64_t num, const std::string &text) {
    inkveil::Document doc;
    if (inkveil::doc_load(font_file(20000).c_str(), &doc) != 0) {
        state.SkipWithError("load");
        return;
    }
    inkveil::FontCache cache;
    int oom = 0;
    const inkveil::Font *f = inkveil::font_get(&doc, &cache, num, &oom);
    const uint8_t *s0 = reinterpret_cast<const uint8_t *>(text.data());
    int64_t glyphs = 0;
    for (auto _ : state) {
        const uint8_t *s = s0;
        int64_t n = static_cast<int64_t>(text.size());
        double sum = 0;
        while (n > 0) {
            uint32_t code;
            // The walk ends only if len is at least 1, and it must not exceed n.
            int len = inkveil::font_next_code(f, s, n, &code);
            char32_t u[8];
            sum += inkveil::font_unicode(f, code, u, 8) + inkveil::font_advance(f, code);
            s += len;
            n -= len;
            glyphs++;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(glyphs);
}

void BM_FontLookupSimple(benchmark::State &state) {
    std::string text;
    // 7 and 95 share no factor, so the text cycles through all codes from 32 to 126 (32, 39, 46
    // and so on), including the 65 to 67 that /Differences remaps.
    for (int i = 0; i < 4096; i++) text += static_cast<char>(32 + (i * 7) % 95);
    lookups(state, 20, text);
}
BENCHMARK(BM_FontLookupSimple);

void BM_FontLookupComposite(benchmark::State &state) {
    std::string text;
    for (int i = 0; i < 4096; i++) {
        // Hits only codes that font_file(20000) defines, the odd ones from 1 to 39999, without a
        // repeat in 4096 steps. For i = 1 the code is 15839, or 3DDF, written high byte first as
        // 3D DF.
        int code = 1 + 2 * ((i * 7919) % 20000);
        text += static_cast<char>(code >> 8);
        text += static_cast<char>(code & 0xFF);
    }
    lookups(state, 10, text);
}
BENCHMARK(BM_FontLookupComposite);

}  // namespace
