// Text objects and their matches; see textscan.h for the reading rules.
#include "text/textscan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace inkveil {

namespace {

constexpr int64_t kMaxObjectText = 8 << 20;

bool font_vertical_of(const ShowRec &r) { return r.ts.font != nullptr && r.ts.font->vertical; }

}  // namespace

int gap_kind(const ScanShow &sa, const ScanElem &a, const ScanShow &sb, const ScanElem &b) {
    const ShowRec &rb = sb.rec;
    const bool vertical = font_vertical_of(rb);
    if (vertical != font_vertical_of(sa.rec)) return 2;
    const double size = std::fabs(rb.ts.size);
    if (!(size > 0) || !std::isfinite(size)) return 2;
    double along, across;
    if (&sa == &sb) {
        along = b.pen0 - a.pen1;
        across = 0;
    } else {
        if (!sb.invertible) return 2;
        double a1 = a.pen1;
        if (std::isnan(a1)) {
            // Not measured (see ShowElem::pen1). With the same baseline
            // direction the jump across the line does not depend on it.
            const Matrix &m1 = sa.trm, &m2 = sb.trm;
            if (!vertical && m1.a == m2.a && m1.b == m2.b && m1.c == m2.c && m1.d == m2.d) {
                double ax, ay, bx, by;
                mat_apply(m1, a.pen0, 0, &ax, &ay);
                mat_apply(m2, b.pen0, 0, &bx, &by);
                const double dx = bx - ax, dy = by - ay;
                const double ty = dx * sb.inv[1] + dy * sb.inv[3];
                if (std::isfinite(ty) && std::fabs(ty) / size > kGapAcross) return 2;
            }
            a1 = a.pen0 + (a.ext != nullptr ? text_advance(sa.rec.ts, a.ext, a.nbytes) : 0);
        }
        double ax, ay, bx, by;
        if (vertical) {
            mat_apply(sa.trm, 0, a1, &ax, &ay);
            mat_apply(sb.trm, 0, b.pen0, &bx, &by);
        } else {
            mat_apply(sa.trm, a1, 0, &ax, &ay);
            mat_apply(sb.trm, b.pen0, 0, &bx, &by);
        }
        // The jump in the second string's text space.
        const double dx = bx - ax, dy = by - ay;
        const double tx = dx * sb.inv[0] + dy * sb.inv[2];
        const double ty = dx * sb.inv[1] + dy * sb.inv[3];
        along = vertical ? ty : tx;
        across = vertical ? tx : ty;
    }
    const double em = vertical ? size : size * std::fabs(rb.ts.scale);
    if (!(em > 0)) return 2;
    const double forward = (vertical ? -along : along) / em;
    if (!std::isfinite(forward) || !std::isfinite(across)) return 2;
    if (std::fabs(across) / size > kGapAcross) return 2;
    return forward > kGapForward || forward < -kGapBackward ? 1 : 0;
}

void textscan_begin(TextScan *ts, const SearchText *search, const uint8_t *data, int64_t len) {
    ts->search = search;
    ts->data = data;
    ts->len = len;
    textscan_reset(ts);
    ts->matches.clear();
}

void textscan_reset(TextScan *ts) {
    ts->shows.clear();
    ts->elems.clear();
    ts->pool.clear();
    ts->text_bytes = 0;
    ts->glyphs = 0;
    ts->bytes_ok = true;
    ts->bytes_font = nullptr;
}

int textscan_add(TextScan *ts, const WalkOp &op, const uint8_t *pool) {
    try {
        // Built from the record with braces: every compiler the fuzzers
        // are built with accepts that for an aggregate.
        ts->shows.push_back(ScanShow{op.show, {}, {}, false, 0, 0, 0});
        ScanShow &s = ts->shows.back();
        s.elem0 = static_cast<int64_t>(ts->elems.size());
        s.glyph_base = ts->glyphs;
        for (int i = 0; i < op.nelems; i++) {
            const ShowElem &e = op.elems[i];
            ts->elems.push_back(ScanElem{e.tok, e.is_string, e.pen0, e.pen1, nullptr, 0, 0, 0});
            ScanElem &se = ts->elems.back();
            se.glyph0 = e.glyph0;
            if (e.is_string) {
                se.nbytes = e.nbytes;
                se.ext = e.ext;
                if (e.ext == nullptr) {
                    se.bytes = static_cast<int64_t>(ts->pool.size());
                    ts->pool.insert(ts->pool.end(), pool + e.bytes, pool + e.bytes + e.nbytes);
                }
                ts->text_bytes += e.nbytes;
                // A code the byte path cannot read sends the text object
                // the glyph way.
                if (e.special) ts->bytes_ok = false;
                if (ts->bytes_ok && ts->search != nullptr && search_bytes_all_known(*ts->search)) {
                    const uint8_t *b = e.ext != nullptr ? e.ext : pool + e.bytes;
                    for (int64_t k = 0; k < e.nbytes && ts->bytes_ok; k++)
                        ts->bytes_ok = b[k] >= 0x20 && b[k] < 0x7F;
                }
            }
        }
        s.nelem = static_cast<int64_t>(ts->elems.size()) - s.elem0;
        s.trm = mat_mul(s.rec.tm, s.rec.ctm);
        const double det = s.trm.a * s.trm.d - s.trm.b * s.trm.c;
        s.invertible = std::fabs(det) > 1e-12 && std::isfinite(det);
        if (s.invertible) {
            s.inv[0] = s.trm.d / det;
            s.inv[1] = -s.trm.b / det;
            s.inv[2] = -s.trm.c / det;
            s.inv[3] = s.trm.a / det;
        }
        ts->glyphs += s.rec.glyphs;
        if (ts->bytes_ok && s.rec.ts.font != ts->bytes_font) {
            const FontInfo *fi = s.rec.ts.font;
            bool ok = fi != nullptr && fi->latin1 && ts->search != nullptr && ts->search->ascii &&
                      ts->search->printable;
            // Every character of the search text, in both cases, must be
            // its own code.
            for (size_t k = 0; ok && k < ts->search->lower.size(); k++) {
                const uint8_t c = static_cast<uint8_t>(ts->search->lower[k]);
                ok = fi->ident[c] && (!(c >= 'a' && c <= 'z') || fi->ident[c - 32]);
            }
            if (ok) ts->bytes_font = fi;
            else ts->bytes_ok = false;
        }
        return ts->text_bytes > kMaxObjectText ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int textscan_glyphs(TextScan *ts, int64_t k, bool with_text, int64_t from, int64_t to) {
    return show_glyphs(ts->data, ts->len, ts->shows[static_cast<size_t>(k)].rec, &ts->gl, with_text,
                       from, to);
}

int64_t textscan_show_of(const TextScan *ts, int64_t g) {
    auto it = std::upper_bound(ts->shows.begin(), ts->shows.end(), g,
                               [](int64_t v, const ScanShow &s) { return v < s.glyph_base; });
    return static_cast<int64_t>(it - ts->shows.begin()) - 1;
}

namespace {

int64_t textscan_show_of_elem(const TextScan *ts, int64_t e) {
    auto it = std::upper_bound(ts->shows.begin(), ts->shows.end(), e,
                               [](int64_t v, const ScanShow &s) { return v < s.elem0; });
    return static_cast<int64_t>(it - ts->shows.begin()) - 1;
}

// Bytes: every glyph one byte, its own character.
int match_bytes(TextScan *ts) {
    ts->stream.clear();
    ts->stream_elem.clear();
    const ScanShow *ps = nullptr;
    const ScanElem *pe = nullptr;
    for (const ScanShow &s : ts->shows) {
        for (int64_t i = s.elem0; i < s.elem0 + s.nelem; i++) {
            const ScanElem &e = ts->elems[static_cast<size_t>(i)];
            if (!e.is_string || e.nbytes == 0) continue;
            const uint8_t *b = scan_bytes(*ts, e);
            const int gap = pe != nullptr ? gap_kind(*ps, *pe, s, e) : 0;
            const size_t sn = ts->stream.size();
            if (gap == 2 && (ts->stream.back() == '-' || ts->stream.back() == 0xAD) && sn >= 2 &&
                ts->stream[sn - 2] != ' ') {
                ts->stream.pop_back();  // a word hyphenated at the line end
            } else if (gap != 0 && ts->stream.back() != ' ' && b[0] != ' ' &&
                       !(b[0] == 0xA0 && s.rec.ts.font->nbsp_160)) {
                ts->stream.push_back(' ');
            }
            ts->stream_elem.push_back(static_cast<int64_t>(ts->stream.size()));
            ts->stream_elem.push_back(i);
            const size_t at = ts->stream.size();
            ts->stream.insert(ts->stream.end(), b, b + e.nbytes);
            // A no-break space reads as a space, as in the character path.
            if (s.rec.ts.font->nbsp_160 && std::memchr(b, 0xA0, static_cast<size_t>(e.nbytes)) != nullptr)
                for (size_t k = at; k < ts->stream.size(); k++)
                    if (ts->stream[k] == 0xA0) ts->stream[k] = ' ';
            ps = &s;
            pe = &e;
        }
    }
    ts->spans.clear();
    if (find_matches_bytes(*ts->search, ts->stream.data(), static_cast<int64_t>(ts->stream.size()),
                           &ts->spans) < 0)
        return -1;
    if (ts->spans.empty()) return 0;
    // Stream offsets back to glyphs: the show of each element is found by
    // its element index.
    const size_t pairs = ts->stream_elem.size() / 2;
    auto glyph_at = [&](int64_t pos, bool from_left) -> int64_t {
        // The element holding pos, or (for a gap) the nearest glyph inward.
        size_t lo = 0, hi = pairs;
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            if (ts->stream_elem[2 * mid] <= pos) lo = mid; else hi = mid;
        }
        const int64_t at = ts->stream_elem[2 * lo];
        const int64_t ei = ts->stream_elem[2 * lo + 1];
        const ScanElem &e = ts->elems[static_cast<size_t>(ei)];
        int64_t off = pos - at;
        if (off >= e.nbytes) {
            // A gap after this element.
            if (!from_left) off = e.nbytes - 1;
            else {
                if (lo + 1 >= pairs) return -1;
                const int64_t ej = ts->stream_elem[2 * lo + 3];
                const ScanElem &f = ts->elems[static_cast<size_t>(ej)];
                const int64_t k = textscan_show_of_elem(ts, ej);
                return ts->shows[static_cast<size_t>(k)].glyph_base + f.glyph0;
            }
        }
        const int64_t k = textscan_show_of_elem(ts, ei);
        return ts->shows[static_cast<size_t>(k)].glyph_base + e.glyph0 + off;
    };
    for (const MatchSpan &m : ts->spans) {
        const int64_t g0 = glyph_at(m.start, true), g1 = glyph_at(m.end - 1, false);
        if (g0 >= 0 && g1 >= g0) ts->matches.push_back(GlyphRange{g0, g1, m.term});
    }
    return 0;
}


// Every glyph placed, with its text.
int match_chars_path(TextScan *ts) {
    ts->chars.clear();
    ts->char_glyph.clear();
    const ScanShow *ps = nullptr;
    const ScanElem *pe = nullptr;
    for (size_t k = 0; k < ts->shows.size(); k++) {
        const ScanShow &s = ts->shows[k];
        if (s.rec.glyphs == 0) continue;
        if (textscan_glyphs(ts, static_cast<int64_t>(k)) < 0) return -1;
        const GlyphList &gl = ts->gl;
        int64_t last_elem = -1;
        for (int64_t i = 0; i < gl.count; i++) {
            const Glyph &g = gl.items[i];
            if (g.elem != last_elem) {
                last_elem = g.elem;
                const ScanElem *e = g.elem < s.nelem ? &ts->elems[static_cast<size_t>(s.elem0 + g.elem)] : nullptr;
                const int gap = e != nullptr && pe != nullptr ? gap_kind(*ps, *pe, s, *e) : 0;
                const char32_t last = ts->chars.empty() ? 0 : ts->chars.back();
                if (gap == 2 && (last == U'-' || last == 0xAD || last == 0x2010) && ts->chars.size() >= 2 &&
                    ts->chars[ts->chars.size() - 2] != U' ') {
                    // A word hyphenated at the line end: the hyphen reads as nothing.
                    ts->chars.pop_back();
                    ts->char_glyph.pop_back();
                } else if (gap != 0 && !ts->chars.empty() && last != U' ') {
                    ts->chars.push_back(U' ');
                    ts->char_glyph.push_back(-1);
                }
                if (e != nullptr) {
                    ps = &s;
                    pe = e;
                }
            }
            const int64_t id = s.glyph_base + i;
            if (g.text_len == 0) {
                ts->chars.push_back(kNoChar);
                ts->char_glyph.push_back(id);
                continue;
            }
            for (int64_t c = 0; c < g.text_len; c++) {
                char32_t m[3];
                const int n = search_chars(*ts->search, gl.text[g.text_off + c], m);
                for (int j = 0; j < n; j++) {
                    // A real space takes the place of a gap before it.
                    if (m[j] == U' ' && !ts->char_glyph.empty() && ts->char_glyph.back() < 0) {
                        ts->chars.pop_back();
                        ts->char_glyph.pop_back();
                    }
                    ts->chars.push_back(m[j]);
                    ts->char_glyph.push_back(id);
                }
            }
        }
    }
    ts->spans.clear();
    if (find_matches(*ts->search, ts->chars.data(), static_cast<int64_t>(ts->chars.size()), &ts->spans) < 0)
        return -1;
    for (const MatchSpan &m : ts->spans) {
        int64_t g0 = -1, g1 = -1;
        for (int64_t c = m.start; c < m.end; c++) {
            const int64_t g = ts->char_glyph[static_cast<size_t>(c)];
            if (g < 0) continue;
            if (g0 < 0) g0 = g;
            g1 = g;
        }
        if (g0 >= 0) ts->matches.push_back(GlyphRange{g0, g1, m.term});
    }
    return 0;
}

}  // namespace

int textscan_match(TextScan *ts) {
    ts->matches.clear();
    if (ts->search == nullptr || search_empty(*ts->search) || ts->shows.empty() || ts->glyphs == 0)
        return 0;
    try {
        if (ts->bytes_ok && ts->search->ascii && ts->search->printable) return match_bytes(ts);
        return match_chars_path(ts);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int text_count_matches(const Document *doc, TextCache *cache, const uint8_t *data, int64_t len,
                       const ResourceRef &res, const SearchText &search, int64_t *count,
                       std::vector<int64_t> *term_tally, int64_t *glyphs) {
    *count = 0;
    ContentWalker w;
    if (walker_init(&w, doc, cache, data, len, res, Matrix{}) < 0) return -1;
    TextScan own;
    TextScan *borrowed = scan_borrow(cache);
    TextScan &ts = borrowed != nullptr ? *borrowed : own;
    struct Lease {
        TextCache *cache;
        TextScan *scan;
        ~Lease() {
            if (scan != nullptr) scan_return(cache, scan);
        }
    } lease{cache, borrowed};
    textscan_begin(&ts, &search, data, len);
    WalkOp op;
    auto flush = [&]() -> int {
        if (ts.shows.empty()) return 0;
        if (textscan_match(&ts) < 0) return -1;
        *count += static_cast<int64_t>(ts.matches.size());
        if (term_tally != nullptr)
            for (const GlyphRange &m : ts.matches) (*term_tally)[static_cast<size_t>(m.term)]++;
        if (glyphs != nullptr) *glyphs += ts.glyphs;
        textscan_reset(&ts);
        return 0;
    };
    for (;;) {
        const int r = walker_next(&w, &op);
        if (r < 0) return -1;
        if (r == 0) break;
        switch (op.op) {
            case Op::BT:
            case Op::ET:
                if (flush() < 0) return -1;
                break;
            case Op::Tj:
            case Op::TJ:
            case Op::Quote:
            case Op::DQuote: {
                const int a = textscan_add(&ts, op, walker_bytes(&w));
                if (a < 0 || (a > 0 && flush() < 0)) return -1;
                break;
            }
            default:
                break;
        }
    }
    return flush();
}

}  // namespace inkveil
