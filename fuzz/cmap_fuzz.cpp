// libFuzzer target for the CMap parser, cmap_parse: the input is the text
// of a CMap stream. Parsed twice over (as a used CMap and the one using it),
// the ranges must come out sorted and disjoint with every destination
// inside the pool, within the entry caps, and splitting the input itself by
// the code space must take 1 to 4 bytes a code, never past the end.
#include <cstdint>
#include <new>

#include "fuzz_support.h"
#include "text/cmap.h"

namespace {

void check_ranges(const std::vector<inkveil::CodeRange> &v, size_t pool) {
    for (size_t i = 0; i < v.size(); i++) {
        fuzz::check(v[i].lo <= v[i].hi, "a range that runs backwards");
        fuzz::check(v[i].base <= v[i].lo, "a range counting from past its start");
        if (i > 0) fuzz::check(v[i - 1].hi < v[i].lo, "ranges overlap or are out of order");
        if (v[i].len > 0) fuzz::check(v[i].value + v[i].len <= pool, "a destination outside the pool");
        fuzz::check(v[i].len <= static_cast<uint32_t>(inkveil::kMaxUnicodePerCode), "a destination too long");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    inkveil::CMapData d;
    try {
        inkveil::cmap_parse(data, static_cast<int64_t>(size), &d);
        inkveil::cmap_parse(data, static_cast<int64_t>(size), &d);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    check_ranges(d.unicode, d.pool.size());
    check_ranges(d.cids, 0);
    fuzz::check(static_cast<int64_t>(d.pool.size()) <= inkveil::kMaxCMapPool, "the pool past its cap");
    fuzz::check(d.space.count >= 0 && d.space.count <= inkveil::kMaxCodeSpaceRanges, "code space count");
    const uint8_t *s = data;
    int64_t n = static_cast<int64_t>(size);
    while (n > 0) {
        uint32_t code = 0;
        int len = inkveil::codespace_next(&d.space, s, n, &code);
        fuzz::check(len >= 1 && len <= 4 && len <= n, "a code of a bad length");
        const inkveil::CodeRange *r = inkveil::code_ranges_find(d.unicode, code);
        if (r != nullptr) fuzz::check(r->lo <= code && code <= r->hi, "a range found that does not hold the code");
        s += len;
        n -= len;
    }
    return 0;
}
