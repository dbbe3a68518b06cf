// Glyph extraction and hit testing: one string operand becomes positioned
// glyphs (one byte, one glyph); glyphs that match the search text or lie in
// a region are blanked in place, and cover rectangles are recorded.
#ifndef INKVEIL_CONTENT_GLYPHS_H
#define INKVEIL_CONTENT_GLYPHS_H

#include <cstdint>

#include "inkveil.h"

namespace inkveil {

struct Glyph {
    uint8_t code;    // character code after escape processing
    int64_t start;   // first source byte (the character, the backslash, the first hex digit)
    int64_t end;     // one past the last source byte
    int is_hex;
    double x;        // pen position before the glyph, text space
    double y;        // current line y
    double advance;  // width fraction times font size
};

// Growable arrays: first 64 glyphs / 16 rectangles, then doubling. When an
// append cannot grow the block, nothing is written and oom is set; the
// operation that owns the array then fails with an out-of-memory message.
//
// A text search without regions reads only the glyphs that a match could
// cover: those from a glyph equal to the search text's first byte (either
// case) up to search length - 1 glyphs after it. With keep_len set to the
// search length, the parsers store only such glyphs. Every match starts at
// a stored first byte and its whole length is stored after it, so the
// matches, their glyphs and their rectangles stay exactly those of the full
// run. Where glyphs were left out, one glyph of code 0 (which no search
// text contains) is stored as well, so that stored pieces never touch even
// if that reasoning were to change. The caller resets keep_left and gap
// along with count for each run.
struct GlyphVec {
    Glyph *items = nullptr;
    int count = 0;
    int capacity = 0;
    int oom = 0;
    int keep_len = 0;         // 0: store every glyph
    uint8_t keep_first[2] = {0, 0};  // the forms of the search text's first byte
    int keep_left = 0;        // glyphs still to store after the last first byte
    int gap = 0;              // a glyph was left out since the last one stored
    int no_pen = 0;           // parsers store codes only: x and advance 0, pen untouched
    GlyphVec() = default;
    GlyphVec(const GlyphVec &) = delete;
    GlyphVec &operator=(const GlyphVec &) = delete;
    ~GlyphVec();
};

struct CoverRect {
    float x, y, width, height;
};

struct RectVec {
    CoverRect *items = nullptr;
    int count = 0;
    int capacity = 0;
    int oom = 0;
    RectVec() = default;
    RectVec(const RectVec &) = delete;
    RectVec &operator=(const RectVec &) = delete;
    ~RectVec();
};

// The page a region names: its page field truncated toward zero, saturated
// at the ends of int (a float beyond them cannot be converted); 0 for NaN.
int region_page(float page);

// Whether a region applies to the page: region_page names it, without
// saturating (a field outside the int range, or NaN, names no page).
bool region_on_page(const Region &r, int page);

// Both return 0, or -1 (and set oom) when the array cannot grow.
int glyphvec_push(GlyphVec *v, const Glyph &g);
int rectvec_push(RectVec *v, const CoverRect &r);

// Appends one glyph per character of the literal string whose "(" is at
// pos, advancing *pen_x. Returns the offset after the closing ")", the
// content length when unterminated, or the offset of a final lone backslash.
int64_t parse_literal_glyphs(const uint8_t *data, int64_t len, int64_t pos, double *pen_x,
                             const int16_t *table, GlyphVec *gv, double line_y, double font_size);

// The same for a hexadecimal string whose "<" is at pos; returns the offset
// after the ">" or the content length.
int64_t parse_hex_glyphs(const uint8_t *data, int64_t len, int64_t pos, double *pen_x,
                         const int16_t *table, GlyphVec *gv, double line_y, double font_size);

// For the literal string whose "(" is at pos: -1 when it holds a byte that
// means more than itself (an escape, a nested parenthesis) before its ")",
// or has no ")"; otherwise 1 when search matches in it, and 0 when not,
// with *end set to the offset after the ")", which is where
// parse_literal_glyphs would stop. A string of the last kind, on its own,
// changes nothing but the pen.
int plain_literal_match(const uint8_t *data, int64_t len, int64_t pos, const char *search,
                        int search_len, int64_t *end);

// Whether process_glyphs would find at least one text match in the run.
bool glyphs_match(const GlyphVec *gv, const char *search, int search_len);

// Matches the run against search (leftmost, non-overlapping, ASCII case
// ignored) and against the regions of page; blanks hit glyphs in data and
// appends a cover rectangle per text match to rects. counter may be null.
void process_glyphs(uint8_t *data, const GlyphVec *gv, const char *search, int search_len,
                    RectVec *rects, const Region *regions, double font_size, int region_count,
                    int page, int64_t *counter);

}  // namespace inkveil

#endif
