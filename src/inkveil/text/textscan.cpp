// Text objects and their matches; see textscan.h for the reading rules.
#include "text/textscan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/utf8.h"

namespace inkveil {

namespace {

// Compared with the decoded string bytes of a text object, not its glyph count. The test comes
// after an operator is stored, so one long operator can carry the total past it.
constexpr int64_t kMaxObjectText = 8 << 20;

// A show without a font counts as horizontal, so gap_kind can compare two shows without testing
// for null itself.
bool font_vertical_of(const ShowRec &r) { return r.ts.font != nullptr && r.ts.font->vertical; }

// Where the pen stands at pen on a show's baseline, in the walk's space.
void pen_point(const ScanShow &s, double pen, double *x, double *y) {
    if (font_vertical_of(s.rec)) mat_apply(s.trm, 0, pen, x, y);
    else mat_apply(s.trm, pen, 0, x, y);
}

// The pen after string e (its advance worked out when the walker left it).
double end_pen(const TextScan &ts, const ScanShow &s, const ScanElem &e) {
    if (!std::isnan(e.pen1)) return e.pen1;
    return e.pen0 + (e.is_string ? text_advance(s.rec.ts, scan_bytes(ts, e), e.nbytes) : 0);
}

// At a font size of 0 nothing moves the pen: the second string joins the
// first when it starts exactly where that one stands.
bool same_place(const ScanShow &sa, const ScanElem &a, const ScanShow &sb, const ScanElem &b) {
    if (&sa == &sb) return b.pen0 == a.pen1 || std::isnan(a.pen1);
    double ax, ay, bx, by;
    pen_point(sa, std::isnan(a.pen1) ? a.pen0 : a.pen1, &ax, &ay);
    pen_point(sb, b.pen0, &bx, &by);
    return ax == bx && ay == by;
}

// The join between the run's last string (j's) and string b of another
// text object (see textscan.h); line_start: whether the start of the
// line bounds a step to the next line (textscan_breaks leaves that out,
// so it never ends a phrase the full rule would continue).
int cross_kind(const JoinState &j, const TextScan &ts, const ScanShow &sb, const ScanElem &b, bool line_start) {
    const ScanShow &sa = *j.ps;
    const bool vertical = font_vertical_of(sb.rec);
    if (vertical != font_vertical_of(sa.rec)) return 3;
    const double size = std::fabs(sb.rec.ts.size);
    double ax, ay, bx, by;
    pen_point(sa, end_pen(ts, sa, *j.pe), &ax, &ay);
    pen_point(sb, b.pen0, &bx, &by);
    if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by) && std::isfinite(size)))
        return 3;
    if (size == 0) return ax == bx && ay == by ? 0 : 3;
    if (!sb.invertible) return 3;
    // The baselines must go the same way.
    const double ux = vertical ? sa.trm.c : sa.trm.a, uy = vertical ? sa.trm.d : sa.trm.b;
    const double vx = vertical ? sb.trm.c : sb.trm.a, vy = vertical ? sb.trm.d : sb.trm.b;
    const double nu = std::hypot(ux, uy), nv = std::hypot(vx, vy);
    if (!(nu > 0 && nv > 0 && ux * vx + uy * vy >= 0.9986 * nu * nv)) return 3;
    // Points relative to b's start in b's text space: how far forward along
    // the writing direction, and how far up across it (for vertical
    // writing, lines follow one another to the left).
    auto local = [&](double x, double y, double *fwd, double *up) {
        const double dx = x - bx, dy = y - by;
        const double tx = dx * sb.inv[0] + dy * sb.inv[2];
        const double ty = dx * sb.inv[1] + dy * sb.inv[3];
        *fwd = vertical ? -ty : tx;
        *up = vertical ? tx : ty;
    };
    const double em = vertical ? size : size * std::fabs(sb.rec.ts.scale);
    if (!(em > 0)) return 3;
    double fa, ca;
    local(ax, ay, &fa, &ca);
    const double forward = -fa / em, across = -ca / size;
    if (!std::isfinite(forward) || !std::isfinite(across)) return 3;
    if (std::fabs(across) <= kGapAcross) {
        if (forward < -kGapBackward || forward > kGapFar) return 3;
        return forward > kGapForward ? 1 : 0;
    }
    if (across > 0 || across < -kLineFar || forward > kGapForward) return 3;
    if (line_start) {
        // Not further left than the line's start by its width and two sizes.
        double fl, cl;
        local(j.lx, j.ly, &fl, &cl);
        const double width = std::max(0.0, (fa - fl) / em);
        if (!(fl / em - width - 2 <= 0)) return 3;
    }
    return 2;
}

// A show's text rendering matrix and its inverse.
void show_matrix(ScanShow *s) {
    s->trm = mat_mul(s->rec.tm, s->rec.ctm);
    const double det = s->trm.a * s->trm.d - s->trm.b * s->trm.c;
    s->invertible = std::fabs(det) > 1e-12 && std::isfinite(det);
    if (s->invertible) {
        s->inv[0] = s->trm.d / det;
        s->inv[1] = -s->trm.b / det;
        s->inv[2] = -s->trm.c / det;
        s->inv[3] = s->trm.a / det;
    }
}

// Strict UTF-8, as the search text is read.
bool valid_utf8(const std::string &t) {
    const uint8_t *s = reinterpret_cast<const uint8_t *>(t.data());
    const size_t n = t.size();
    for (size_t i = 0; i < n;) {
        const uint8_t c = s[i];
        size_t more;
        char32_t u;
        if (c < 0x80) {
            i++;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            u = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            u = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            u = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= n) return false;
        for (size_t k = 1; k <= more; k++) {
            const uint8_t d = s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            u = (u << 6) | (d & 0x3F);
        }
        if ((more == 2 && u < 0x800) || (more == 3 && (u < 0x10000 || u > 0x10FFFF)) || (u >= 0xD800 && u <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

int join_next(JoinState *j, const TextScan &ts, const ScanShow &s, const ScanElem &e) {
    int kind = 0;
    if (j->pe != nullptr)
        kind = j->ps->obj == s.obj ? gap_kind(*j->ps, *j->pe, s, e) : cross_kind(*j, ts, s, e, true);
    if (j->pe == nullptr || kind >= 2) pen_point(s, e.pen0, &j->lx, &j->ly);
    j->ps = &s;
    j->pe = &e;
    return kind;
}

bool textscan_object_ends(TextScan *ts) {
    if (ts->search == nullptr) return true;
    ts->object++;
    return false;
}

bool textscan_breaks(const TextScan *ts, const WalkOp &op) {
    if (ts->search == nullptr || ts->last_elem < 0) return false;
    // At font size 0 a removal can make strings meet that do not meet
    // now (textscan_match_after): such runs go on to their bounds.
    if (ts->zero_size || op.show.ts.size == 0) return false;
    const ScanShow &last = ts->shows[static_cast<size_t>(ts->last_show)];
    if (last.obj == ts->object) return false;
    int first = 0;
    while (first < op.nelems && !(op.elems[first].is_string && op.elems[first].nbytes > 0)) first++;
    if (first == op.nelems) return false;
    ScanShow s{op.show, {}, {}, false, 0, 0, 0, ts->object};
    show_matrix(&s);
    ScanElem e;
    e.pen0 = op.elems[first].pen0;
    JoinState j;
    j.ps = &last;
    j.pe = &ts->elems[static_cast<size_t>(ts->last_elem)];
    return cross_kind(j, *ts, s, e, false) == 3;
}

int gap_kind(const ScanShow &sa, const ScanElem &a, const ScanShow &sb, const ScanElem &b) {
    const ShowRec &rb = sb.rec;
    const bool vertical = font_vertical_of(rb);
    if (vertical != font_vertical_of(sa.rec)) return 2;
    const double size = std::fabs(rb.ts.size);
    if (!std::isfinite(size)) return 2;
    if (size == 0) return same_place(sa, a, sb, b) ? 0 : 2;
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
    ts->object = 0;
    ts->raw_codes = search != nullptr && !valid_utf8(search->source);
    ts->keep_controls = false;
    if (search != nullptr)
        for (char32_t c : search->chars) ts->keep_controls |= silent_char(c);
}

void textscan_reset(TextScan *ts) {
    ts->shows.clear();
    ts->elems.clear();
    ts->pool.clear();
    ts->text_bytes = 0;
    ts->glyphs = 0;
    ts->bytes_ok = true;
    ts->bytes_font = nullptr;
    ts->last_show = ts->last_elem = -1;
    ts->zero_size = false;
    ts->gone.clear();
}

int textscan_add(TextScan *ts, const WalkOp &op, const uint8_t *pool) {
    try {
        // Built from the record with braces: every compiler the fuzzers
        // are built with accepts that for an aggregate.
        ts->shows.push_back(ScanShow{op.show, {}, {}, false, 0, 0, 0, ts->object});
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
                if (e.nbytes > 0) {
                    ts->last_show = static_cast<int64_t>(ts->shows.size()) - 1;
                    ts->last_elem = static_cast<int64_t>(ts->elems.size()) - 1;
                }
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
        show_matrix(&s);
        ts->glyphs += s.rec.glyphs;
        if (s.rec.ts.size == 0) ts->zero_size = true;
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
        return ts->text_bytes > kMaxObjectText || static_cast<int64_t>(ts->shows.size()) >= kMaxRunShows ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

// Every call is given the same ts->gl, so the glyphs of one show must be used before asking for
// the next.
int textscan_glyphs(TextScan *ts, int64_t k, bool with_text, int64_t from, int64_t to) {
    return show_glyphs(ts->data, ts->len, ts->shows[static_cast<size_t>(k)].rec, &ts->gl, with_text,
                       from, to);
}

int64_t textscan_show_of(const TextScan *ts, int64_t g) {
    // Finds the first show that starts after g and steps back one. With bases 0, 5, 5, 9, glyph 5
    // gives show 2: show 1 has no glyphs and is passed over.
    auto it = std::upper_bound(ts->shows.begin(), ts->shows.end(), g,
                               [](int64_t v, const ScanShow &s) { return v < s.glyph_base; });
    return static_cast<int64_t>(it - ts->shows.begin()) - 1;
}

namespace {

int64_t textscan_show_of_elem(const TextScan *ts, int64_t e) {
    // The same search over elem0; shows without elements are passed over likewise.
    auto it = std::upper_bound(ts->shows.begin(), ts->shows.end(), e,
                               [](int64_t v, const ScanShow &s) { return v < s.elem0; });
    return static_cast<int64_t>(it - ts->shows.begin()) - 1;
}

// Bytes: every glyph one byte, its own character.
int match_bytes(TextScan *ts) {
    ts->stream.clear();
    ts->stream_elem.clear();
    JoinState join;
    for (const ScanShow &s : ts->shows) {
        for (int64_t i = s.elem0; i < s.elem0 + s.nelem; i++) {
            const ScanElem &e = ts->elems[static_cast<size_t>(i)];
            if (!e.is_string || e.nbytes == 0) continue;
            const uint8_t *b = scan_bytes(*ts, e);
            const int gap = join_next(&join, *ts, s, e);
            const size_t sn = ts->stream.size();
            if (gap == 3) {
                // The phrase ends: a byte no printable search text holds.
                if (ts->stream.back() != 0) ts->stream.push_back(0);
            } else if (gap == 2 && (ts->stream.back() == '-' || ts->stream.back() == 0xAD) && sn >= 2 &&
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


// A gap of kind gap (join_next) before the next character: a word gap or a
// new line is a space (none after a space, or at the start), a hyphen
// that ends a line before a new one reads as nothing, and a phrase end is
// a character that matches nothing.
void add_gap(TextScan *ts, int gap) {
    if (gap == 0 || ts->chars.empty()) return;
    const char32_t last = ts->chars.back();
    if (gap == 3) {
        if (!(last == kNoChar && ts->char_glyph.back() < 0)) {
            ts->chars.push_back(kNoChar);
            ts->char_glyph.push_back(-1);
        }
        return;
    }
    if (gap == 2 && (last == U'-' || last == 0xAD || last == 0x2010) && ts->chars.size() >= 2 &&
        ts->chars[ts->chars.size() - 2] != U' ') {
        ts->chars.pop_back();
        ts->char_glyph.pop_back();
    } else if (last != U' ' && !(last == kNoChar && ts->char_glyph.back() < 0)) {
        ts->chars.push_back(U' ');
        ts->char_glyph.push_back(-1);
    }
}

// One character of glyph id's text, as it matches.
void add_char(TextScan *ts, char32_t u, int64_t id) {
    char32_t m[3];
    const int n = search_chars(*ts->search, u, m);
    if (ts->keep_case && n == 1 && m[0] != U' ') m[0] = u;
    for (int j = 0; j < n; j++) {
        // A real space takes the place of a gap before it.
        if (m[j] == U' ' && !ts->char_glyph.empty() && ts->char_glyph.back() < 0 && ts->chars.back() == U' ') {
            ts->chars.pop_back();
            ts->char_glyph.pop_back();
        }
        ts->chars.push_back(m[j]);
        ts->char_glyph.push_back(id);
    }
}

// The run's characters with every glyph placed (into ts->chars, and the
// glyph of each into ts->char_glyph; -1 for a gap or a phrase end). codes:
// single-byte fonts' codes read as their Latin-1 characters, not as text.
int build_chars(TextScan *ts, bool codes, size_t k0 = 0, size_t k1 = SIZE_MAX) {
    ts->chars.clear();
    ts->char_glyph.clear();
    JoinState join;
    const bool skip_silent = !ts->keep_controls;
    for (size_t k = k0; k < ts->shows.size() && k <= k1; k++) {
        const ScanShow &s = ts->shows[k];
        if (s.rec.glyphs == 0) continue;
        if (textscan_glyphs(ts, static_cast<int64_t>(k)) < 0) return -1;
        const GlyphList &gl = ts->gl;
        const bool by_code = codes && s.rec.ts.font != nullptr && s.rec.ts.font->single_byte;
        int64_t last_elem = -1;
        bool join_due = false;
        for (int64_t i = 0; i < gl.count; i++) {
            const Glyph &g = gl.items[i];
            if (g.elem != last_elem) {
                last_elem = g.elem;
                join_due = g.elem < s.nelem;
            }
            const int64_t id = s.glyph_base + i;
            // A removed glyph reads as nothing, and a string that lost all of
            // them joins nothing: the strings either side of it meet.
            if (!ts->gone.empty() && ts->gone[static_cast<size_t>(id)]) continue;
            if (join_due) {
                add_gap(ts, join_next(&join, *ts, s, ts->elems[static_cast<size_t>(s.elem0 + g.elem)]));
                join_due = false;
            }
            if (by_code) {
                add_char(ts, static_cast<char32_t>(g.code & 0xFF), id);
                continue;
            }
            for (int64_t c = 0; c < g.text_len; c++) {
                const char32_t u = gl.text[g.text_off + c];
                if (skip_silent && silent_char(u)) continue;  // reads as nothing
                add_char(ts, u, id);
            }
        }
    }
    return 0;
}

// The matches of the characters built, as glyph ranges appended to ts->matches.
int match_built(TextScan *ts) {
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

// Every glyph placed, with its text; a search text that is not UTF-8 is
// looked for in the codes too, and overlapping matches of the two readings
// become one.
int match_chars_path(TextScan *ts) {
    if (build_chars(ts, false) < 0 || match_built(ts) < 0) return -1;
    if (!ts->raw_codes) return 0;
    const size_t first = ts->matches.size();
    if (build_chars(ts, true) < 0 || match_built(ts) < 0) return -1;
    if (ts->matches.size() == first) return 0;
    std::vector<GlyphRange> &m = ts->matches;
    std::sort(m.begin(), m.end(), [](const GlyphRange &a, const GlyphRange &b) { return a.first < b.first; });
    size_t out = 0;
    for (size_t i = 0; i < m.size(); i++) {
        if (out > 0 && m[i].first <= m[out - 1].last) m[out - 1].last = std::max(m[out - 1].last, m[i].last);
        else m[out++] = m[i];
    }
    m.resize(out);
    return 0;
}

}  // namespace

int textscan_match(TextScan *ts) {
    ts->matches.clear();
    if (ts->search == nullptr || search_empty(*ts->search) || ts->shows.empty() || ts->glyphs == 0)
        return 0;
    try {
        if (ts->bytes_ok && ts->gone.empty() && ts->search->ascii && ts->search->printable) return match_bytes(ts);
        return match_chars_path(ts);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int textscan_match_after(TextScan *ts, int64_t *first) {
    if (textscan_match(ts) < 0) return -1;
    *first = static_cast<int64_t>(ts->matches.size());
    if (!ts->zero_size || ts->matches.empty()) return 0;
    try {
        std::vector<GlyphRange> all = ts->matches;
        ts->gone.assign(static_cast<size_t>(ts->glyphs), 0);
        // A few rounds: each finds what the last removal joined.
        for (int round = 0; round < 4; round++) {
            for (const GlyphRange &m : ts->matches)
                for (int64_t g = m.first; g <= m.last && g < ts->glyphs; g++) ts->gone[static_cast<size_t>(g)] = 1;
            if (textscan_match(ts) < 0) return -1;
            if (ts->matches.empty()) break;
            all.insert(all.end(), ts->matches.begin(), ts->matches.end());
        }
        ts->gone.clear();
        std::sort(all.begin(), all.end(), [](const GlyphRange &a, const GlyphRange &b) { return a.first < b.first; });
        size_t out = 0;
        for (size_t i = 0; i < all.size(); i++) {
            if (out > 0 && all[i].first <= all[out - 1].last) all[out - 1].last = std::max(all[out - 1].last, all[i].last);
            else all[out++] = all[i];
        }
        all.resize(out);
        ts->matches.swap(all);
        return 0;
    } catch (const std::bad_alloc &) {
        ts->gone.clear();
        return -1;
    }
}

namespace {

// A phrase end reads as nothing a reviewer could see: the context stops there.
bool phrase_end(const TextScan &ts, size_t i) { return ts.chars[i] == kNoChar && ts.char_glyph[i] < 0; }

// The texts of matches [m0, m1] from the characters built.
void texts_of(const TextScan &ts, size_t m0, size_t m1, int context, std::vector<MatchText> *out) {
    const size_t n = ts.chars.size();
    size_t c = 0;
    for (size_t m = m0; m <= m1; m++) {
        const GlyphRange &g = ts.matches[m];
        while (c < n && !(ts.char_glyph[c] >= g.first)) c++;
        size_t e = c;
        while (e < n && (ts.char_glyph[e] < 0 ? !phrase_end(ts, e) : ts.char_glyph[e] <= g.last)) e++;
        while (e > c && ts.char_glyph[e - 1] < 0) e--;  // trailing gaps belong to the context
        MatchText &t = (*out)[m];
        size_t b = c;
        for (int k = 0; k < context && b > 0 && !phrase_end(ts, b - 1); k++) b--;
        for (size_t i = b; i < c; i++) utf8_append(&t.before, ts.chars[i]);
        for (size_t i = c; i < e; i++) utf8_append(&t.text, ts.chars[i]);
        size_t a = e;
        for (int k = 0; k < context && a < n && !phrase_end(ts, a); k++) utf8_append(&t.after, ts.chars[a++]);
        c = e;
    }
}

}  // namespace

int textscan_match_texts(TextScan *ts, int context, std::vector<MatchText> *out) {
    out->clear();
    if (ts->matches.empty()) return 0;
    try {
        out->resize(ts->matches.size());
        // Only the shows around each group of nearby matches are placed
        // again: a show either side gives the context, and the rest of a
        // long run is not worth placing for it.
        size_t m0 = 0;
        while (m0 < ts->matches.size()) {
            const int64_t s0 = textscan_show_of(ts, ts->matches[m0].first);
            size_t m1 = m0;
            while (m1 + 1 < ts->matches.size() && textscan_show_of(ts, ts->matches[m1 + 1].first) <=
                                                      textscan_show_of(ts, ts->matches[m1].last) + 2)
                m1++;
            const int64_t s1 = textscan_show_of(ts, ts->matches[m1].last);
            const size_t k0 = s0 > 0 ? static_cast<size_t>(s0 - 1) : 0;
            ts->keep_case = true;
            const int built = build_chars(ts, false, k0, static_cast<size_t>(s1 + 1));
            ts->keep_case = false;
            if (built < 0) return -1;
            texts_of(*ts, m0, m1, context, out);
            m0 = m1 + 1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        ts->keep_case = false;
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
        if (r < 0) return r;
        if (r == 0) break;
        switch (op.op) {
            case Op::BT:
            case Op::ET:
                if (textscan_object_ends(&ts) && flush() < 0) return -1;
                break;
            case Op::Tj:
            case Op::TJ:
            case Op::Quote:
            case Op::DQuote: {
                if (textscan_breaks(&ts, op) && flush() < 0) return -1;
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

int text_shows_characters(const Document *doc, TextCache *cache, const uint8_t *data,
                          int64_t len, const ResourceRef &res) {
    ContentWalker w;
    if (walker_init(&w, doc, cache, data, len, res, Matrix{}) < 0) return -1;
    GlyphList gl;
    WalkOp op;
    for (;;) {
        const int r = walker_next(&w, &op);
        if (r < 0) return -1;
        if (r == 0) return 0;
        if (op.op != Op::Tj && op.op != Op::TJ && op.op != Op::Quote && op.op != Op::DQuote)
            continue;
        if (show_glyphs(data, len, op.show, &gl) < 0) return -1;
        for (int64_t i = 0; i < gl.text_count; i++) {
            const char32_t c = gl.text[i];
            // White space and the replacement character say nothing of what
            // a glyph shows.
            if (c > 0x20 && c != 0x7F && c != 0xA0 && c != 0xFFFD && !(c >= 0x80 && c < 0xA0))
                return 1;
        }
    }
}

}  // namespace inkveil
