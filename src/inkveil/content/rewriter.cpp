// The content-stream rewriter. One forward pass with a small tokenizer
// finds every string operand, places its glyphs from the font size, a width
// table chosen by font name and the translation parts of the text-position
// operators, and blanks the glyphs that match the search text or lie in a
// region. Operators are never removed or reordered: only bytes inside
// strings change. The content is then copied out, followed by a cover block
// that fills every matched area and every region of the page.
//
// This is not an interpreter. Graphics state, text matrices beyond their
// translation, spacing and the quote operators' line moves are ignored; the
// cover rectangles carry a margin for that reason.
#include "content/rewriter.h"

#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "content/cover_format.h"
#include "text/font_widths.h"
#include "content/glyphs.h"
#include "pdf/scan.h"
#include "pdf/text_string.h"

namespace inkveil {

namespace {

constexpr int kStackSize = 32;  // operands kept for one operator
constexpr int kNameMax = 63;    // bytes of a name token looked at for the font
constexpr int kWordMax = 15;    // letters of one operator word
// One formatted line of the cover block: four numbers of at most
// kHundredthsMax - 1 characters, their spaces and "re f\n" fit, so a line is
// never cut, whatever the region's values.
constexpr int kLineSize = 4 * kHundredthsMax + 8;

// The tokenizer's own classes: NUL counts as white space, and letters are
// plain ASCII whatever the locale says.
bool is_space(uint8_t c) { return c == 0 || is_class_ws(c); }
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool starts_number(uint8_t c) { return is_digit(c) || c == '+' || c == '-' || c == '.'; }

// A run without a match changes nothing but the pen, so while a search
// without regions is made, its pen arithmetic is put off: the run is noted
// here, and worked out (by parsing it again, exactly as the first time)
// only when a later run has a match and needs the pen. An operator that
// sets the pen makes the noted runs moot. The list is short; when it is
// full the pen is worked out at once.
constexpr int kPendingRuns = 16;
struct PendingRun {
    int64_t at;  // the run's first byte: "(", "<" or "["
    const int16_t *table;
    double font_size;
};

struct ScanState {
    double pen_x = 0;  // before the pending runs, when there are any
    PendingRun pending[kPendingRuns];
    int pending_count = 0;
    double line_x = 0;  // start of the current text line
    double line_y = 0;
    double leading = 0;
    double font_size = 10;
    const int16_t *table = nullptr;
    double stack[kStackSize];
    int depth = 0;          // numbers on the stack
    int in_image_dict = 0;  // a BI was read and its ID not yet
};

// Reads one number at i. A sign or point without digits still counts, as 0,
// so the scan always moves at least one byte.
double read_number(const uint8_t *data, int64_t len, int64_t *i) {
    int64_t j = *i;
    double v = parse_double_at(data, len, &j);
    if (j <= *i) {
        v = 0.0;
        j = *i + 1;
    }
    *i = j;
    return v;
}

// A full stack is dropped with the number that overflows it: operators take
// their operands from the top, and 33 operands belong to no operator known
// here.
void push_operand(ScanState *st, double v) {
    if (st->depth >= kStackSize) {
        st->depth = 0;
        return;
    }
    st->stack[st->depth++] = v;
}

double operand(const ScanState *st, int from_top) {
    return st->depth > from_top ? st->stack[st->depth - 1 - from_top] : 0.0;
}

// Offset of the closing EI of an inline image whose ID keyword ends at i;
// -1 when there is none. The data starts after one white-space byte; EI
// counts only with white space before it and white space, a delimiter or
// the end of the content after it.
int64_t find_image_end(const uint8_t *data, int64_t len, int64_t i) {
    if (i < len && is_space(data[i])) i++;
    for (int64_t k = i; k + 1 < len; k++) {
        if (data[k] != 'E' || data[k + 1] != 'I') continue;
        if (k == 0 || !is_space(data[k - 1])) continue;
        if (k + 2 == len || is_space(data[k + 2]) || is_delim(data[k + 2])) return k;
    }
    return -1;
}

// Words that may stand between BI and ID (the values of an inline image
// dictionary); any other operator means the BI began no image.
bool image_dict_word(const char *w, int wl) {
    return (wl == 4 && std::memcmp(w, "true", 4) == 0) ||
           (wl == 5 && std::memcmp(w, "false", 5) == 0) ||
           (wl == 4 && std::memcmp(w, "null", 4) == 0);
}

// Appends n bytes and tells whether the buffer still holds everything: a
// buffer that lost its storage would start afresh on the next append and
// silently drop what came before.
bool put(GrowBuf *out, const void *bytes, int64_t n) {
    buf_bytes(out, bytes, n);
    return out->data != nullptr;
}
bool put(GrowBuf *out, const char *text) { return put(out, text, static_cast<int64_t>(std::strlen(text))); }

// Applies one operator word to the scan state. Only the operators that set
// the font size or move the text position matter here.
void apply_operator(ScanState *st, const char *w, int wl) {
    if (wl != 2) return;
    if (w[0] == 'B' && w[1] == 'T') {  // a fresh text object; the font stays in force
        st->pen_x = st->line_x = st->line_y = st->leading = 0;
        st->pending_count = 0;
        return;
    }
    if (w[0] != 'T') return;
    switch (w[1]) {
        case 'f': {  // Tf: sizes of 0.1 and below are treated as unusable
            double size = st->depth > 0 ? st->stack[st->depth - 1] : 0.0;
            st->font_size = size > 0.1 ? size : 10.0;
            break;
        }
        case 'd':
        case 'D': {  // Td / TD: move to the start of the next line by (tx, ty)
            double ty = operand(st, 0);
            double tx = operand(st, 1);
            st->line_y += ty;
            st->line_x += tx;
            st->pen_x = st->line_x;
            st->pending_count = 0;
            if (w[1] == 'D') st->leading = -ty;
            break;
        }
        case 'm':  // Tm: only the translation is used
            if (st->depth >= 6) {
                st->line_x = st->pen_x = st->stack[st->depth - 2];
                st->line_y = st->stack[st->depth - 1];
                st->pending_count = 0;
            }
            break;
        case '*':  // T*
            st->line_y -= st->leading;
            st->pen_x = st->line_x;
            st->pending_count = 0;
            break;
        case 'L':  // TL
            st->leading = operand(st, 0);
            break;
        default:
            break;
    }
}

// Parses the glyph run at i into gv: one string, or an array, whose strings
// and kerning numbers make one run so that a match may span them. Returns
// the offset after it; *stop is set when an array holds a dictionary that
// cannot be delimited (the scan ends there). With gv->no_pen the pen is not
// followed: only the glyphs' codes and places in data are of use.
int64_t parse_run(const uint8_t *data, int64_t len, int64_t i, ScanState *st, GlyphVec *gv,
                  bool *stop) {
    gv->count = gv->keep_left = gv->gap = 0;
    if (data[i] == '(')
        return parse_literal_glyphs(data, len, i, &st->pen_x, st->table, gv, st->line_y,
                                    st->font_size);
    if (data[i] == '<')
        return parse_hex_glyphs(data, len, i, &st->pen_x, st->table, gv, st->line_y,
                                st->font_size);
    // Nested arrays are not recognised: the first "]" closes it.
    int64_t j = i + 1;
    while (j < len) {
        uint8_t a = data[j];
        if (a == ']') {
            j++;
            break;
        }
        if (a == '(') {
            j = parse_literal_glyphs(data, len, j, &st->pen_x, st->table, gv, st->line_y,
                                     st->font_size);
        } else if (a == '<' && j + 1 < len && data[j + 1] == '<') {
            int64_t e = skip_pdf_value(data, len, j);
            if (e <= j) {
                j = len;
                *stop = true;
                break;
            }
            j = e;
        } else if (a == '<') {
            j = parse_hex_glyphs(data, len, j, &st->pen_x, st->table, gv, st->line_y,
                                 st->font_size);
        } else if (starts_number(a)) {
            // Kerning in thousandths of the font size, subtracted.
            double n = read_number(data, len, &j);
            if (!gv->no_pen) st->pen_x -= n / 1000.0 * st->font_size;
        } else {
            j++;
        }
    }
    return j;
}

// Works out the pen after the pending runs by parsing them again with the
// table and font size each had; gv serves as scratch. False when gv could
// not grow (it grew for the same glyphs before, so this does not happen).
bool settle_pen(const uint8_t *data, int64_t len, ScanState *st, GlyphVec *gv) {
    const int16_t *table = st->table;
    const double font_size = st->font_size;
    bool stop = false;
    for (int k = 0; k < st->pending_count; k++) {
        st->table = st->pending[k].table;
        st->font_size = st->pending[k].font_size;
        parse_run(data, len, st->pending[k].at, st, gv, &stop);
    }
    st->pending_count = 0;
    st->table = table;
    st->font_size = font_size;
    return !gv->oom;
}

}  // namespace

namespace {

// The search text in what a content stream holds besides shown text:
// comments and the strings of dictionaries (marked-content property lists).
// Its matcher is prepared on first use, since most content has neither.
struct HiddenText {
    const char *search = nullptr;
    TextPattern pattern;
    bool ready = false;
    bool oom = false;
    int64_t blanked = 0;

    // Blanks what in t[0, n) holds the search text. Returns 0, or -1 when
    // memory ran out (oom is set).
    int clear(uint8_t *t, int64_t n) {
        if (search == nullptr || search[0] == '\0') return 0;
        if (!ready) {
            if (text_pattern_init(&pattern, search) < 0) {
                oom = true;
                return -1;
            }
            ready = true;
        }
        blanked += blank_text_strings(t, n, pattern);
        return 0;
    }
};

}  // namespace

// Failures: an allocation failure (a glyph run or the rectangle list that
// could not grow, or an output buffer that lost its storage), or blanking
// that would end an unterminated inline image early. Blanking already done
// stays in data; the caller discards the whole operation.
int redact_page_content(uint8_t *data, int64_t length, GrowBuf *out, const char *search,
                        const Region *regions, int region_count, int page, int red, int green,
                        int blue, int *modified, int64_t *counter, Flags<Rewrite> how) {
    assert(out != nullptr && modified != nullptr);
    const bool paint_covers = how.has(Rewrite::covers);
    const bool content_in_out = how.has(Rewrite::content_in_out);
    const int64_t len = (data == nullptr || length < 0) ? 0 : length;
    int search_len = 0;
    if (search != nullptr) {
        size_t n = std::strlen(search);
        search_len = n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
    }
    if (regions == nullptr) region_count = 0;

    ScanState st;
    RectVec rects;
    GlyphVec gv;  // reused for every run; only its count and keep state are reset
    // Without regions only the glyphs a match could cover are needed.
    if (region_count == 0 && search != nullptr && search_len >= 1) {
        const uint8_t f = static_cast<uint8_t>(search[0]);
        const uint8_t lower = ascii_lower(f);
        gv.keep_len = search_len;
        gv.keep_first[0] = lower;
        gv.keep_first[1] = (lower >= 'a' && lower <= 'z') ? static_cast<uint8_t>(lower - 32) : lower;
    }
    // Glyph positions matter only at matches when there are no regions.
    const bool lazy_pen = gv.keep_len != 0;
    char last_name[kNameMax + 1];
    int last_name_len = -1;  // no name yet
    const int16_t *last_table = nullptr;
    HiddenText hidden;
    hidden.search = search;
    int64_t i = 0;
    bool stop = false;
    int64_t open_image = -1;  // just after the first ID that found no EI
    while (i < len && !stop) {
        uint8_t c = data[i];
        if (is_space(c)) {
            i++;
        } else if (c == '%') {
            const int64_t start = i;
            while (i < len && data[i] != '\r' && data[i] != '\n') i++;
            // A comment shows nothing, but it is in the file for anyone to
            // read: one that holds the search text is blanked.
            if (hidden.clear(data + start, i - start) < 0) break;
        } else if (c == '(' || c == '[' || (c == '<' && !(i + 1 < len && data[i + 1] == '<'))) {
            // A string, or an array (one run, see parse_run).
            if (lazy_pen) {
                // First the codes alone (for a plain string, its bytes);
                // most runs hold no match and only move the pen, which can
                // wait (see PendingRun).
                bool fast_stop = false;
                int64_t e = 0;
                const int plain = c == '(' ? plain_literal_match(data, len, i, search, search_len, &e)
                                           : -1;
                bool quiet = plain == 0;
                if (plain < 0) {
                    gv.no_pen = 1;
                    e = parse_run(data, len, i, &st, &gv, &fast_stop);
                    gv.no_pen = 0;
                    if (gv.oom) break;
                    quiet = !glyphs_match(&gv, search, search_len);
                }
                if (quiet) {
                    if (st.pending_count == kPendingRuns && !settle_pen(data, len, &st, &gv)) break;
                    st.pending[st.pending_count++] = PendingRun{i, st.table, st.font_size};
                    i = e;
                    if (fast_stop) stop = true;
                    continue;
                }
                if (st.pending_count > 0 && !settle_pen(data, len, &st, &gv)) break;
            }
            i = parse_run(data, len, i, &st, &gv, &stop);
            if (gv.oom) break;
            process_glyphs(data, &gv, search, search_len, &rects, regions, st.font_size,
                           region_count, page, counter);
            if (rects.oom) break;
        } else if (c == '<') {
            // A dictionary (inline-image parameters, marked-content
            // properties): its strings are not shown text. One that cannot
            // be delimited ends the scan; the rest is copied unchanged.
            int64_t e = skip_pdf_value(data, len, i);
            if (e <= i) break;
            // Its strings are read by readers all the same (a span's
            // /ActualText is what they copy and search in place of the
            // glyphs): one that holds the search text is blanked.
            if (hidden.clear(data + i, e - i) < 0) break;
            i = e;
        } else if (c == '/') {
            // Every name picks the width table, not only the operand of Tf:
            // a name with no standard font name in it selects none.
            char name[kNameMax + 1];
            int nl = 0;
            int64_t j = i + 1;
            while (j < len && nl < kNameMax && !is_class_ws(data[j]) && !is_delim(data[j]))
                name[nl++] = static_cast<char>(data[j++]);
            name[nl] = '\0';
            // Content names the same few fonts over and over: the table of
            // the last name is kept (the choice depends on the name alone).
            if (nl != last_name_len || std::memcmp(name, last_name, static_cast<size_t>(nl)) != 0) {
                std::memcpy(last_name, name, static_cast<size_t>(nl));
                last_name_len = nl;
                last_table = font_select_widths(name);
            }
            st.table = last_table;
            i = j;
        } else if (starts_number(c)) {
            push_operand(&st, read_number(data, len, &i));
        } else if (c == '\'' || c == '"' || c == '*') {
            st.depth = 0;
            i++;
        } else if (is_letter(c)) {
            // A longer run of letters is read as several words; the next
            // word starts with the sixteenth letter.
            char word[kWordMax + 1];
            int wl = 0;
            while (i < len && wl < kWordMax && is_letter(data[i]))
                word[wl++] = static_cast<char>(data[i++]);
            word[wl] = '\0';
            if (wl == 1 && word[0] == 'T' && i < len && data[i] == '*') {
                word[wl++] = '*';
                word[wl] = '\0';
                i++;
            }
            apply_operator(&st, word, wl);
            st.depth = 0;
            if (wl == 2 && word[0] == 'B' && word[1] == 'I') {
                st.in_image_dict = 1;
            } else if (wl == 2 && word[0] == 'I' && word[1] == 'D' && st.in_image_dict) {
                // Inline image samples are binary: never read them as
                // strings or operators. Resume at the closing EI; without
                // one, the bytes after ID are read as ordinary content, so
                // that no text can hide behind a broken image.
                st.in_image_dict = 0;
                int64_t e = find_image_end(data, len, i);
                if (e >= 0) i = e;
                else if (open_image < 0) open_image = i;
            } else if (!image_dict_word(word, wl)) {
                st.in_image_dict = 0;
            }
        } else {
            i++;
        }
    }
    if (gv.oom || rects.oom || hidden.oom) {
        set_error("out of memory rewriting a content stream of page %d " INKVEIL_DASH " the text was not redacted", page);
        return -1;
    }
    // After an image that never ended, everything was read as content. A
    // blanked glyph right before an "EI" can turn it into a valid end; a
    // reader of the rewritten stream would then end the image there and
    // read the bytes after it differently, strings that were never matched
    // included. Such a stream is refused rather than written.
    if (open_image >= 0 && find_image_end(data, len, open_image) >= 0) {
        set_error("a content stream of page %d holds an unterminated inline image that the "
                  "redaction would end early " INKVEIL_DASH " the text was not redacted",
                  page);
        return -1;
    }

    // Every region of this page is painted whole, whether or not any glyph
    // was found inside it: images and paths under it are covered too.
    for (int k = 0; paint_covers && k < region_count; k++) {
        const Region &r = regions[k];
        if (!region_on_page(r, page)) continue;
        if (rectvec_push(&rects, CoverRect{r.x, r.y, r.width, r.height}) != 0) {
            set_error("out of memory rewriting a content stream of page %d " INKVEIL_DASH " the text was not redacted", page);
            return -1;
        }
    }

    // (An empty buffer gets its first block even for empty content, as every
    // append does.)
    bool ok;
    if (content_in_out) {
        buf_reserve(out, 0);
        ok = out->data != nullptr;
    } else {
        ok = put(out, data, len);
    }
    if (ok && paint_covers && rects.count > 0) {
        float rgb[3] = {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                        static_cast<float>(blue) / 255.0f};
        for (float &v : rgb) v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        char line[kLineSize];
        ok = put(out, "\nq\n");
        std::snprintf(line, sizeof line, "%.4f %.4f %.4f rg\n", static_cast<double>(rgb[0]),
                      static_cast<double>(rgb[1]), static_cast<double>(rgb[2]));
        ok = ok && put(out, line);
        for (int k = 0; ok && k < rects.count; k++) {
            // "%.2f %.2f %.2f %.2f re f\n", built by the exact formatter.
            const CoverRect &r = rects.items[k];
            const float v[4] = {r.x, r.y, r.width, r.height};
            int n = 0;
            for (float f : v) {
                n += format_hundredths(f, line + n);
                line[n++] = ' ';
            }
            std::memcpy(line + n, "re f\n", 6);
            ok = put(out, line, n + 5);
        }
        ok = ok && put(out, "Q\n");
    }
    if (!ok) {
        buf_free(out);
        set_error("out of memory rewriting a content stream of page %d " INKVEIL_DASH " the text was not redacted", page);
        return -1;
    }
    if (rects.count > 0 || hidden.blanked > 0) *modified = 1;
    return 0;
}

}  // namespace inkveil
