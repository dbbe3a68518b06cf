// Glyph extraction and hit testing. A string operand of a content stream is
// split into glyphs, one per byte after escape processing, each placed on
// the current text line by the advance widths of the selected standard
// font. A glyph run (one string, or every string of one array) is then
// matched against the search text and the page's regions; glyphs that are
// hit are overwritten inside the content bytes so the string keeps its
// length and position, and every text match leaves a cover rectangle.
//
// Positions are text-space coordinates built only from the translations
// the rewriter tracks: spacing, scaling, rise and matrices are not applied,
// so the rectangles are generous (one point of margin on each side).
#include "content/glyphs.h"

#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "text/font_widths.h"
#include "pdf/scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkveil {

GlyphVec::~GlyphVec() { std::free(items); }
RectVec::~RectVec() { std::free(items); }

namespace {

// Grows an items block for one more element: first_cap elements the first
// time, then double. On failure the old block is kept untouched and false
// is returned, so the caller writes nothing.
template <typename T>
bool grow_items(T **items, int *capacity, int first_cap) {
    int cap = *capacity;
    int next;
    if (cap <= 0) {
        next = first_cap;
    } else {
        if (cap > INT_MAX / 2) return false;  // the count is an int; cannot double
        next = cap * 2;
    }
    void *p = std::realloc(*items, static_cast<size_t>(next) * sizeof(T));
    if (p == nullptr) return false;
    *items = static_cast<T *>(p);
    *capacity = next;
    return true;
}

// Converts a double to float the way the hardware rounds, but without the
// undefined behaviour C++ attaches to finite values beyond the float range:
// within half a unit of the last place above the largest float round down
// to it, and only those further out become infinities, as IEEE
// round-to-nearest makes them.
float to_float(double d) {
    const double max = static_cast<double>(FLT_MAX);
    const double half_ulp = 0x1p103;  // half the float spacing at FLT_MAX
    if (d > max) return d < max + half_ulp ? FLT_MAX : HUGE_VALF;
    if (d < -max) return d > -max - half_ulp ? -FLT_MAX : -HUGE_VALF;
    return static_cast<float>(d);
}

// Whether a glyph of this code is stored under the vector's keep rule (see
// glyphs.h), updating the rule's state. *gap_before tells that a gap glyph
// has to go first.
inline bool keep_glyph(uint8_t code, int keep_len, uint8_t f0, uint8_t f1, int *keep_left,
                       int *gap, bool *gap_before) {
    *gap_before = false;
    if (keep_len == 0) return true;
    if (code == f0 || code == f1)
        *keep_left = keep_len - 1;
    else if (*keep_left > 0)
        (*keep_left)--;
    else {
        *gap = 1;
        return false;
    }
    *gap_before = *gap != 0;
    *gap = 0;
    return true;
}

// The glyph that stands for left-out ones: code 0 never matches.
Glyph gap_glyph(int64_t at, double pen, double line_y) {
    Glyph g;
    g.code = 0;
    g.start = at;
    g.end = at;
    g.is_hex = 0;
    g.x = pen;
    g.y = line_y;
    g.advance = 0;
    return g;
}

// Places one glyph at the pen and moves the pen by its advance. This is the
// careful way, for escapes, hex strings and a full block: glyphvec_push
// grows the block or records the failure. The pen moves either way.
template <bool kPen>
inline void place_glyph(GlyphVec *gv, uint8_t code, int64_t start, int64_t end, int is_hex,
                        double *pen_x, const int16_t *table, double line_y, double font_size) {
    const double advance = kPen ? font_glyph_width(table, code) * font_size : 0.0;
    bool gap_before;
    if (keep_glyph(code, gv->keep_len, gv->keep_first[0], gv->keep_first[1], &gv->keep_left,
                   &gv->gap, &gap_before)) {
        if (gap_before) glyphvec_push(gv, gap_glyph(start, *pen_x, line_y));
        Glyph g;
        g.code = code;
        g.start = start;
        g.end = end;
        g.is_hex = is_hex;
        g.x = *pen_x;
        g.y = line_y;
        g.advance = advance;
        glyphvec_push(gv, g);
    }
    if (kPen) *pen_x += advance;
}

// Overwrites the source bytes of one glyph. A literal glyph (an escape
// included) becomes spaces. A hex glyph gets the digits of the space code
// written over its own two digits, wherever they stand: its first digit is
// at start, its second (when it has one) just before end, and whatever lies
// between them (white space, stray bytes) is left alone. Writing "20" over
// the first two bytes of the range instead would leave the second digit of
// a split pair behind, which pairs with the next glyph's first digit and
// shifts every later code of the string: the string would then show text
// that was never matched, the searched text included. A lone final digit
// becomes "2", which stands for the space code too.
void blank_glyph(uint8_t *data, const Glyph &g) {
    if (g.is_hex) {
        data[g.start] = '2';
        if (g.end - 1 > g.start && hex_value(data[g.end - 1]) >= 0) data[g.end - 1] = '0';
    } else {
        for (int64_t p = g.start; p < g.end; p++) data[p] = ' ';
    }
}


// The glyph origin lies within the region widened by 1 horizontally and 2
// vertically; the bounds are float sums of the region's float fields.
bool region_holds(const Region &r, const Glyph &g) {
    float x_lo = r.x - 1.0f;
    float x_hi = r.x + r.width + 1.0f;
    float y_lo = r.y - 2.0f;
    float y_hi = r.y + r.height + 2.0f;
    return static_cast<double>(x_lo) <= g.x && g.x <= static_cast<double>(x_hi) &&
           static_cast<double>(y_lo) <= g.y && g.y <= static_cast<double>(y_hi);
}

}  // namespace

namespace {

// Whether a page field truncated toward zero is an int (NaN is not): the
// floats strictly between these two convert without undefined behaviour.
bool page_field_fits(float page) { return page > -2147483904.0f && page < 2147483648.0f; }

}  // namespace

int region_page(float page) {
    if (page_field_fits(page)) return static_cast<int>(page);
    if (page != page) return 0;
    return page > 0 ? INT_MAX : INT_MIN;
}

bool region_on_page(const Region &r, int page) {
    // region_page without the saturation, asked for every glyph.
    const float p = r.page;
    if (!page_field_fits(p)) return false;
    return static_cast<int>(p) == page;
}

int glyphvec_push(GlyphVec *v, const Glyph &g) {
    if (v->count >= v->capacity && !grow_items(&v->items, &v->capacity, 64)) {
        v->oom = 1;
        return -1;
    }
    v->items[v->count++] = g;
    return 0;
}

int rectvec_push(RectVec *v, const CoverRect &r) {
    if (v->count >= v->capacity && !grow_items(&v->items, &v->capacity, 16)) {
        v->oom = 1;
        return -1;
    }
    v->items[v->count++] = r;
    return 0;
}

// Stands in for the advances when the pen is not followed.
constexpr std::array<double, 256> kNoAdvances{};

// The bytes that mean more than themselves inside a literal string.
constexpr std::array<bool, 256> kLiteralSpecial = [] {
    std::array<bool, 256> t{};
    t['('] = t[')'] = t['\\'] = true;
    return t;
}();

namespace {

// The first offset from i on (or len) whose byte means more than itself
// in a literal string or is one of f0 and f1; sixteen bytes at a time
// where the vector instructions are there.
int64_t find_literal_stop(const uint8_t *data, int64_t i, int64_t len, uint8_t f0, uint8_t f1) {
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('('), close = _mm_set1_epi8(')');
    const __m128i escape = _mm_set1_epi8('\\');
    const __m128i first0 = _mm_set1_epi8(static_cast<char>(f0));
    const __m128i first1 = _mm_set1_epi8(static_cast<char>(f1));
    while (len - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
            _mm_or_si128(_mm_cmpeq_epi8(v, escape),
                         _mm_or_si128(_mm_cmpeq_epi8(v, first0), _mm_cmpeq_epi8(v, first1))));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
        i += 16;
    }
#endif
    while (i < len) {
        const uint8_t code = data[i];
        if (kLiteralSpecial[code] || code == f0 || code == f1) break;
        i++;
    }
    return i;
}

}  // namespace

// Literal strings. Balanced parentheses nest without producing glyphs; a
// backslash escape is one glyph whose source range covers the whole escape,
// so blanking it leaves no stray backslash or digit behind. Escapes that
// yield code 0 and line continuations produce nothing.
//
// Without the pen (kPen false) the same glyphs are stored, at x 0 with no
// advance, and *pen_x is left alone.
template <bool kPen>
int64_t parse_literal(const uint8_t *data, int64_t len, int64_t pos, double *pen_x,
                      const int16_t *table, GlyphVec *gv, double line_y, double font_size) {
    // The pen lives in a local while the string is read: the glyph stores
    // could otherwise alias it and force a reload for every byte.
    double pen = kPen ? *pen_x : 0.0;
    // Advances by code, read from a table rather than divided out per byte
    // (a width table of the caller's own gets its advances worked out here).
    double own[256];
    const double *advances = kPen ? font_width_fractions(table) : kNoAdvances.data();
    if (advances == nullptr) {
        for (int c = 0; c < 256; c++) own[c] = font_glyph_width(table, static_cast<uint8_t>(c));
        advances = own;
    }
    int64_t i = pos + 1;
    int64_t depth = 1;
    while (i < len) {
        // Ordinary bytes are nearly all of a string: place them in tight
        // loops, with the block's fields held in locals, for as long as the
        // block has room for a glyph and a gap glyph. Under the keep rule,
        // bytes that no match could cover only move the pen. Anything else
        // (and a full block) takes the careful way below, byte by byte.
        {
            Glyph *items = gv->items;
            int count = gv->count;
            const int capacity = gv->capacity;
            const int keep_len = gv->keep_len;
            const uint8_t f0 = gv->keep_first[0], f1 = gv->keep_first[1];
            int keep_left = gv->keep_left;
            int gap = gv->gap;
            while (i < len) {
                if (!kPen && keep_len != 0 && keep_left == 0) {
                    // Without the pen, such bytes only need to be passed.
                    const int64_t from = i;
                    i = find_literal_stop(data, i, len, f0, f1);
                    if (i > from) gap = 1;
                    if (i >= len) break;
                } else if (keep_len != 0 && keep_left == 0) {
                    const int64_t from = i;
                    while (i < len) {
                        const uint8_t code = data[i];
                        if (kLiteralSpecial[code] || code == f0 || code == f1) break;
                        if (kPen) pen += advances[code] * font_size;
                        i++;
                    }
                    if (i > from) gap = 1;
                    if (i >= len) break;
                }
                const uint8_t code = data[i];
                if (count + 1 >= capacity || kLiteralSpecial[code]) break;
                const double advance = kPen ? advances[code] * font_size : 0.0;
                bool gap_before;
                if (keep_glyph(code, keep_len, f0, f1, &keep_left, &gap, &gap_before)) {
                    if (gap_before) items[count++] = gap_glyph(i, pen, line_y);
                    Glyph &g = items[count++];
                    g.code = code;
                    g.start = i;
                    g.end = i + 1;
                    g.is_hex = 0;
                    g.x = pen;
                    g.y = line_y;
                    g.advance = advance;
                }
                if (kPen) pen += advance;
                i++;
            }
            gv->count = count;
            gv->keep_left = keep_left;
            gv->gap = gap;
            if (i >= len) break;
        }
        uint8_t c = data[i];
        if (c == '(') {
            depth++;
            i++;
            continue;
        }
        if (c == ')') {
            depth--;
            i++;
            if (depth == 0) {
                if (kPen) *pen_x = pen;
                return i;
            }
            continue;
        }
        if (c != '\\') {
            place_glyph<kPen>(gv, c, i, i + 1, 0, &pen, table, line_y, font_size);
            i++;
            continue;
        }
        // An escape. A backslash with nothing after it ends the string there.
        if (i + 1 >= len) {
            if (kPen) *pen_x = pen;
            return i;
        }
        int64_t start = i;
        uint8_t e = data[i + 1];
        unsigned code;
        switch (e) {
            case 'n':
                code = 10;
                i += 2;
                break;
            case 'r':
                code = 13;
                i += 2;
                break;
            case 't':
                code = 9;
                i += 2;
                break;
            case 'b':
                code = 8;
                i += 2;
                break;
            case 'f':
                code = 12;
                i += 2;
                break;
            case '\n':
                i += 2;
                continue;  // line continuation
            case '\r':
                i += 2;
                if (i < len && data[i] == '\n') i++;
                continue;  // line continuation, CR LF included
            default:
                if (e >= '0' && e <= '7') {
                    // Up to three octal digits; the value keeps its low 8 bits.
                    unsigned value = 0;
                    int64_t j = i + 1;
                    for (int k = 0; k < 3 && j < len && data[j] >= '0' && data[j] <= '7'; k++, j++)
                        value = value * 8 + (data[j] - '0');
                    code = value & 0xFF;
                    i = j;
                } else {
                    code = e;  // \( \) \\ and any unknown escape stand for the byte itself
                    i += 2;
                }
                break;
        }
        if (code != 0)
            place_glyph<kPen>(gv, static_cast<uint8_t>(code), start, i, 0, &pen, table, line_y,
                              font_size);
    }
    if (kPen) *pen_x = pen;
    return len;
}

// Hexadecimal strings. Digits pair up into codes; anything that is not a
// hex digit is ignored. A dangling last digit stands for its high nibble
// and its range stops at the ">" (or the content end).
template <bool kPen>
int64_t parse_hex(const uint8_t *data, int64_t len, int64_t pos, double *pen_x,
                  const int16_t *table, GlyphVec *gv, double line_y, double font_size) {
    int pending = -1;
    int64_t pending_at = 0;
    for (int64_t i = pos + 1; i < len; i++) {
        uint8_t c = data[i];
        if (c == '>') {
            if (pending >= 0)
                place_glyph<kPen>(gv, static_cast<uint8_t>(pending * 16), pending_at, i, 1, pen_x, table,
                            line_y, font_size);
            return i + 1;
        }
        int d = hex_value(c);
        if (d < 0) continue;
        if (pending < 0) {
            pending = d;
            pending_at = i;
        } else {
            place_glyph<kPen>(gv, static_cast<uint8_t>(pending * 16 + d), pending_at, i + 1, 1, pen_x,
                        table, line_y, font_size);
            pending = -1;
        }
    }
    if (pending >= 0)
        place_glyph<kPen>(gv, static_cast<uint8_t>(pending * 16), pending_at, len, 1, pen_x, table,
                    line_y, font_size);
    return len;
}

int64_t parse_literal_glyphs(const uint8_t *data, int64_t len, int64_t pos, double *pen_x,
                             const int16_t *table, GlyphVec *gv, double line_y, double font_size) {
    return gv->no_pen ? parse_literal<false>(data, len, pos, pen_x, table, gv, line_y, font_size)
                      : parse_literal<true>(data, len, pos, pen_x, table, gv, line_y, font_size);
}

int64_t parse_hex_glyphs(const uint8_t *data, int64_t len, int64_t pos, double *pen_x,
                         const int16_t *table, GlyphVec *gv, double line_y, double font_size) {
    return gv->no_pen ? parse_hex<false>(data, len, pos, pen_x, table, gv, line_y, font_size)
                      : parse_hex<true>(data, len, pos, pen_x, table, gv, line_y, font_size);
}

int plain_literal_match(const uint8_t *data, int64_t len, int64_t pos, const char *search,
                        int search_len, int64_t *end) {
    // Where the string would close if nothing in it means more than itself.
    int64_t close = pos + 1;
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('('), shut = _mm_set1_epi8(')');
    const __m128i escape = _mm_set1_epi8('\\');
    for (;;) {
        if (len - close < 16) break;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + close));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, shut)),
                         _mm_cmpeq_epi8(v, escape)));
        if (mask != 0) {
            close += __builtin_ctz(static_cast<unsigned>(mask));
            break;
        }
        close += 16;
    }
#endif
    while (close < len && !kLiteralSpecial[data[close]]) close++;
    if (close >= len || data[close] != ')') return -1;
    // Each byte is one glyph of its own code: a match is the search text in
    // the bytes, ASCII case ignored (the text holds no NUL, the one code a
    // byte can have that no glyph of the keep rule's gap matches).
    if (search == nullptr || search_len < 1) return -1;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(search);
    const int64_t first = pos + 1;
    const int64_t last = close - search_len;  // the last place a match could start
    const uint8_t head = s[0] | 0x20, tail = s[search_len - 1] | 0x20;
    for (int64_t m = first; m <= last; m++) {
        // Candidates by the first and the last byte, with the loose folding
        // of bit 5 that misses no match (the last load ends before the ")").
        m = find_byte_pair(data, m, last, head, tail, search_len - 1, 0x20);
        if (m < 0) break;
        int k = 0;
        while (k < search_len && ascii_lower(data[m + k]) == ascii_lower(s[k])) k++;
        if (k == search_len) return 1;
    }
    *end = close + 1;
    return 0;
}

bool glyphs_match(const GlyphVec *gv, const char *search, int search_len) {
    const int n = gv->count;
    if (search == nullptr || search_len < 1 || n < search_len) return false;
    const Glyph *g = gv->items;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(search);
    const uint8_t first = ascii_lower(s[0]);
    for (int i = 0; i <= n - search_len; i++) {
        if (ascii_lower(g[i].code) != first) continue;
        int k = 1;
        while (k < search_len && ascii_lower(g[i + k].code) == ascii_lower(s[k])) k++;
        if (k == search_len) return true;
    }
    return false;
}

// Text matches are leftmost-first and never overlap. Each match is covered
// by a rectangle from one point left of its first glyph to one point right
// of its last, reaching a quarter of the font size below the baseline and
// 1.15 font sizes up (descenders and accents), with one point of margin;
// the sizes never drop below one point. Region hits blank only: the
// rewriter paints the page's regions whole.
void process_glyphs(uint8_t *data, const GlyphVec *gv, const char *search, int search_len,
                    RectVec *rects, const Region *regions, double font_size, int region_count,
                    int page, int64_t *counter) {
    const int n = gv->count;
    const Glyph *g = gv->items;
    if (search != nullptr && search_len >= 1 && n >= search_len) {
        const uint8_t *s = reinterpret_cast<const uint8_t *>(search);
        const uint8_t first = ascii_lower(s[0]);
        int i = 0;
        while (i <= n - search_len) {
            // Most glyphs cannot start a match: step over them on the first
            // letter alone before comparing the rest.
            if (ascii_lower(g[i].code) != first) {
                i++;
                continue;
            }
            int k = 1;
            while (k < search_len && ascii_lower(g[i + k].code) == ascii_lower(s[k])) k++;
            if (k < search_len) {
                i++;
                continue;
            }
            for (k = 0; k < search_len; k++) blank_glyph(data, g[i + k]);
            const Glyph &first = g[i];
            const Glyph &last = g[i + search_len - 1];
            double x0 = first.x;
            double y0 = first.y;
            double xend = last.x + last.advance;
            double w = xend - x0 + 2.0;
            double h = 1.15 * font_size + 2.0;
            CoverRect r;
            r.x = to_float(x0 - 1.0);
            r.y = to_float(y0 - 0.25 * font_size - 1.0);
            r.width = to_float(w > 1.0 ? w : 1.0);
            r.height = to_float(h > 1.0 ? h : 1.0);
            rectvec_push(rects, r);
            if (counter != nullptr) (*counter)++;
            i += search_len;
        }
    }
    if (regions != nullptr && region_count >= 1 && n >= 1) {
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < region_count; k++) {
                if (region_on_page(regions[k], page) && region_holds(regions[k], g[i])) {
                    blank_glyph(data, g[i]);
                    break;
                }
            }
        }
    }
}

}  // namespace inkveil
