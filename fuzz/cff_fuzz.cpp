// libFuzzer target for the CFF reader, cff_read: the input is a font
// program (bare CFF or in an OpenType wrapper). Whatever it holds: at most
// 65,536 glyphs, one charset entry per glyph, codes mapped only to glyphs
// the program has, and names no longer than a string may be.
#include <cstdint>
#include <new>

#include "fuzz_support.h"
#include "text/cff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    inkveil::CffInfo c;
    try {
        if (!inkveil::cff_read(data, static_cast<int64_t>(size), &c)) return 0;
        fuzz::check(c.num_glyphs >= 0 && c.num_glyphs <= 65536, "a glyph count out of range");
        fuzz::check(c.charset.size() == static_cast<size_t>(c.num_glyphs), "charset not one per glyph");
        for (int code = 0; code < 256; code++)
            fuzz::check(c.code_gid[code] == 0 || c.code_gid[code] < c.num_glyphs, "a code to a missing glyph");
        for (int g = 0; g < c.num_glyphs; g++)
            fuzz::check(inkveil::cff_glyph_name(c, static_cast<uint32_t>(g)).size() <= 255, "a name too long");
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 0;
}
