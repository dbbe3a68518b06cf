// Advance widths of the 14 standard PDF fonts, in 1/1000 em, indexed by the
// single-byte code (WinAnsiEncoding for the Latin families, the built-in
// encodings for Symbol and ZapfDingbats). 0 means no width for the code.
#ifndef INKVEIL_TEXT_FONT_WIDTHS_H
#define INKVEIL_TEXT_FONT_WIDTHS_H

#include <cstdint>

namespace inkveil {

extern const int16_t courier_widths[256];
extern const int16_t courier_bold_widths[256];
extern const int16_t courier_oblique_widths[256];
extern const int16_t courier_boldoblique_widths[256];
extern const int16_t helvetica_widths[256];
extern const int16_t helvetica_bold_widths[256];
extern const int16_t helvetica_oblique_widths[256];
extern const int16_t helvetica_boldoblique_widths[256];
extern const int16_t times_roman_widths[256];
extern const int16_t times_bold_widths[256];
extern const int16_t times_italic_widths[256];
extern const int16_t times_bolditalic_widths[256];
extern const int16_t symbol_widths[256];
extern const int16_t zapfdingbats_widths[256];

// Chooses a table by looking for a standard font name anywhere inside name
// (ASCII case ignored), most specific style first. Null when none applies.
const int16_t *font_select_widths(const char *name);

// The advance as a fraction of the font size: entry / 1000 when a table is
// given and its entry is positive, else 0.5. Defined here because the glyph
// extractor asks for it once per byte of every string shown.
inline double font_glyph_width(const int16_t *table, uint8_t code) {
    if (table != nullptr && table[code] > 0) return table[code] / 1000.0;
    return 0.5;
}

// The same advances as font_glyph_width, for every code of one table at
// once (null table included): entry [code] is font_glyph_width(table, code),
// bit for bit. Null for a table that is none of the fourteen above. The
// glyph extractor reads these instead of dividing once per byte.
const double *font_width_fractions(const int16_t *table);

}  // namespace inkveil

#endif
