// Embedded TrueType programs (FontFile2), read only for what text a glyph
// stands for: the 'cmap' table (codes to glyphs) and the 'post' table
// (glyph names). Used when a font dictionary gives no ToUnicode text, as
// viewers do.
//
// The program is hostile input: every table offset and length is checked
// against the data, subtable segments and groups are taken only in rising
// order (so overlapping or looping ones cannot multiply the work), and the
// work is bounded by the glyph count (at most 65,536) and the Unicode range.
// Reading never fails for bad data, it just finds less; it throws
// std::bad_alloc when memory runs out.
#ifndef INKVEIL_TEXT_TRUETYPE_H
#define INKVEIL_TEXT_TRUETYPE_H

#include <cstdint>
#include <string>
#include <vector>

namespace inkveil {

struct TrueTypeInfo {
    int num_glyphs = 0;  // from 'maxp'; 65536 when it cannot be read
    // The character each glyph stands for by the Unicode subtables ((3,1),
    // (3,10), (0,*)): the lowest code point mapped to it, 0 for none.
    std::vector<char32_t> gid_unicode;
    // One-byte codes to glyphs by the symbol subtable (3,0) (codes c or
    // 0xF000 + c) and by the Mac Roman one (1,0); 0 for none.
    bool has_symbol = false;
    bool has_mac = false;
    uint16_t symbol_gid[256] = {};
    uint16_t mac_gid[256] = {};
    // Glyph names from 'post' (empty where it names none), at most
    // num_glyphs of them.
    std::vector<std::string> names;
};

// The table tag of a table directory (TrueType or OpenType) at d[0, n):
// true with its bytes in *off and *len when the directory lists it within
// the data.
bool sfnt_table(const uint8_t *d, int64_t n, const char *tag, int64_t *off, int64_t *len);

// Reads what d[0, n) holds into *out. False when it is no TrueType program
// at all (no table directory); true otherwise, however little was found.
bool truetype_read(const uint8_t *d, int64_t n, TrueTypeInfo *out);

// The text of glyph gid: its Unicode character, else what its 'post' name
// stands for by the glyph list. Returns the count written (<= cap), 0 for
// none.
int truetype_glyph_text(const TrueTypeInfo &t, uint32_t gid, char32_t *out, int cap);

}  // namespace inkveil

#endif
