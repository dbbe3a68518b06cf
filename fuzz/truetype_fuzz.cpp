// libFuzzer target for the TrueType reader, truetype_read: the input is a
// font program. Whatever it holds, the tables read must keep their promises:
// at most 65,536 glyphs, one character slot per glyph holding a character
// (no surrogate, nothing past U+10FFFF), byte codes mapped only to glyphs
// the program has, no more names than glyphs, and glyph text within cap.
#include <cstdint>
#include <new>

#include "fuzz_support.h"
#include "text/truetype.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    inkveil::TrueTypeInfo t;
    try {
        if (!inkveil::truetype_read(data, static_cast<int64_t>(size), &t)) return 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
    fuzz::check(t.num_glyphs >= 1 && t.num_glyphs <= 65536, "a glyph count out of range");
    fuzz::check(t.gid_unicode.size() == static_cast<size_t>(t.num_glyphs), "character slots not one per glyph");
    fuzz::check(t.names.size() <= static_cast<size_t>(t.num_glyphs), "more names than glyphs");
    for (char32_t u : t.gid_unicode)
        fuzz::check(u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF), "not a character");
    for (int c = 0; c < 256; c++) {
        fuzz::check(t.symbol_gid[c] < t.num_glyphs && t.mac_gid[c] < t.num_glyphs, "a code to a missing glyph");
    }
    for (const auto &n : t.names) fuzz::check(n.size() <= 255, "a name longer than its length byte");
    for (int g = 0; g < t.num_glyphs; g++) {
        char32_t out[3];
        int k = inkveil::truetype_glyph_text(t, static_cast<uint32_t>(g), out, 3);
        fuzz::check(k >= 0 && k <= 3, "more text than room");
    }
    return 0;
}
