// Choosing a width table for a font name and turning a table entry into an
// advance. The library never reads font dictionaries or font programs: the
// only clue to a font's metrics is the name a content stream uses for it, so
// a standard font name found anywhere inside that name picks the table, and
// everything else is measured at half an em per glyph. The tables themselves
// are generated data (font_width_tables.cpp).

#include "text/font_widths.h"

#include <cstddef>

namespace inkveil {

namespace {

// Longest name the selection looks at, matching the name buffers of the
// content-stream reader (64 bytes with the terminator).
constexpr size_t kMaxFontName = 63;

struct FontPattern {
    const char *text;
    const int16_t *table;
};

// Tried in order; the first text found anywhere in the name wins. Within a
// family the styled names come before the plain one, so a name carrying its
// exact style gets that style, and a style this list does not know (Narrow,
// PS-BoldMT, ...) falls back to the family's plain table. Times-Roman and
// bare Times both mean the roman table.
constexpr FontPattern kPatterns[] = {
    {"Courier-BoldOblique", courier_boldoblique_widths},
    {"Courier-Oblique", courier_oblique_widths},
    {"Courier-Bold", courier_bold_widths},
    {"Courier", courier_widths},
    {"Helvetica-BoldOblique", helvetica_boldoblique_widths},
    {"Helvetica-Oblique", helvetica_oblique_widths},
    {"Helvetica-Bold", helvetica_bold_widths},
    {"Helvetica", helvetica_widths},
    {"Symbol", symbol_widths},
    {"Times-BoldItalic", times_bolditalic_widths},
    {"Times-Bold", times_bold_widths},
    {"Times-Italic", times_italic_widths},
    {"Times-Roman", times_roman_widths},
    {"Times", times_roman_widths},
    {"ZapfDingbats", zapfdingbats_widths},
};

// ASCII-only lower-casing: font names are compared the same way whatever
// locale the host process has set, so a byte >= 0x80 only matches itself.
unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// True when needle occurs in name[0..len), ASCII case ignored.
bool contains_folded(const char *name, size_t len, const char *needle) {
    size_t nlen = 0;
    while (needle[nlen] != '\0') ++nlen;
    if (nlen > len) return false;
    for (size_t start = 0; start + nlen <= len; ++start) {
        size_t i = 0;
        while (i < nlen && fold(static_cast<unsigned char>(name[start + i])) ==
                               fold(static_cast<unsigned char>(needle[i])))
            ++i;
        if (i == nlen) return true;
    }
    return false;
}

}  // namespace

// Only the first 63 bytes of the name take part; a longer name (which the
// content-stream reader never produces) is looked at up to that bound, and
// the bytes beyond are never read.
const int16_t *font_select_widths(const char *name) {
    if (name == nullptr) return nullptr;
    size_t len = 0;
    while (len < kMaxFontName && name[len] != '\0') ++len;
    for (const FontPattern &p : kPatterns) {
        if (contains_folded(name, len, p.text)) return p.table;
    }
    return nullptr;
}

namespace {

// The fourteen tables, in a fixed order; index 14 stands for no table.
const int16_t *const kTables[14] = {
    courier_widths,         courier_bold_widths,          courier_oblique_widths,
    courier_boldoblique_widths, helvetica_widths,         helvetica_bold_widths,
    helvetica_oblique_widths,   helvetica_boldoblique_widths, times_roman_widths,
    times_bold_widths,      times_italic_widths,          times_bolditalic_widths,
    symbol_widths,          zapfdingbats_widths,
};

// Every table's advances as font_glyph_width gives them. Built once, on
// first use (a thread-safe initialisation), and never changed after.
struct WidthFractions {
    double by_table[15][256];
};

const WidthFractions &width_fractions() {
    static const WidthFractions f = [] {
        WidthFractions w{};
        for (int t = 0; t < 15; t++)
            for (int c = 0; c < 256; c++)
                w.by_table[t][c] =
                    font_glyph_width(t < 14 ? kTables[t] : nullptr, static_cast<uint8_t>(c));
        return w;
    }();
    return f;
}

}  // namespace

const double *font_width_fractions(const int16_t *table) {
    const WidthFractions &f = width_fractions();
    if (table == nullptr) return f.by_table[14];
    for (int t = 0; t < 14; t++)
        if (kTables[t] == table) return f.by_table[t];
    return nullptr;
}

}  // namespace inkveil
