// libFuzzer target for the font reader: the input is a PDF file. Every
// object (the first 400) is read as a font, by number and, where it has a
// dictionary, inline; then the input's first bytes are shown in each font.
//
// A font must answer within its promises: codes of 1 to 4 bytes and never
// past the end of the string, at most cap characters of text, finite
// advances and vertical metrics, ascent in (0, 1.5] and descent in [-1, 0],
// and the same font for the same number. Memory is not short here, so a
// null font is a broken promise too.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pdf/document.h"
#include "pdf/loader.h"
#include "text/font.h"

namespace {

void exercise(const inkveil::Font *f, const uint8_t *data, size_t size) {
    fuzz::check(f != nullptr, "no font although memory was plentiful");
    double a = inkveil::font_ascent(f), d = inkveil::font_descent(f);
    fuzz::check(a > 0 && a <= 1.5 && d >= -1 && d <= 0, "extents outside their clamps");
    const uint8_t *s = data;
    int64_t n = static_cast<int64_t>(size < 512 ? size : 512);
    while (n > 0) {
        uint32_t code = 0;
        int len = inkveil::font_next_code(f, s, n, &code);
        fuzz::check(len >= 1 && len <= 4 && len <= n, "a code of a bad length");
        if (inkveil::font_single_byte(f)) fuzz::check(len == 1, "a single-byte font took more bytes");
        char32_t out[4];
        int k = inkveil::font_unicode(f, code, out, 4);
        fuzz::check(k >= 0 && k <= 4, "more text than room");
        for (int i = 0; i < k; i++) fuzz::check(out[i] <= 0x10FFFF, "not a character");
        fuzz::check(std::isfinite(inkveil::font_advance(f, code)), "an advance that is not a number");
        double w1, vx, vy;
        inkveil::font_vertical(f, code, &w1, &vx, &vy);
        fuzz::check(std::isfinite(w1) && std::isfinite(vx) && std::isfinite(vy), "vertical metrics");
        inkveil::font_type3_proc(f, code);
        s += len;
        n -= len;
    }
    const double *m = inkveil::font_type3_matrix(f);
    if (m != nullptr)
        for (int i = 0; i < 6; i++) fuzz::check(std::isfinite(m[i]), "a matrix that is not numbers");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = fuzz::temp_path("font");
    if (!fuzz::write_file(path, data, size)) return 0;
    inkveil::Document doc;
    if (inkveil::doc_load(path.c_str(), &doc) < 0) return 0;
    inkveil::FontCache cache;
    for (int32_t i = 0; i < doc.object_count && i < 400; i++) {
        const inkveil::ObjectEntry &e = doc.objects[i];
        int oom = 0;
        const inkveil::Font *f = inkveil::font_get(&doc, &cache, e.num, &oom);
        exercise(f, data, size);
        fuzz::check(inkveil::font_get(&doc, &cache, e.num, &oom) == f, "a font read twice");
        const uint8_t *buf = nullptr;
        int64_t start = 0, end = 0;
        if (inkveil::obj_range(&doc, &e, &buf, &start, &end))
            exercise(inkveil::font_get_inline(&doc, &cache, buf, start, end, &oom), data, size);
        fuzz::check(oom == 0, "out of memory with memory plentiful");
    }
    return 0;
}
