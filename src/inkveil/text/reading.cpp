// The second reading, in the order of the page; see reading.h.
#include "text/reading.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>
#include <vector>

#include "text/textscan.h"

namespace inkveil {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr char32_t kOther = 0xFFFFFFFDu;  // a character no search text holds

// A string (bytes) or a glyph (its text) where it stands: along the
// baseline from along0 to along1, the baseline at up (both in the walk's
// space, turned to the piece's direction), h its font size there.
struct Piece {
    double along0, along1, up, h;
    const uint8_t *src;  // bytes read where they stand in the content, or null
    int64_t text_off;  // else in Reader::bytes or Reader::wide
    int32_t text_len;
    int32_t dir;       // the direction, in half degrees
    bool bytes;
    bool nbsp;         // bytes: code 160 is a no-break space
};

// Pieces of one line with no far gap between them: order[first, last).
struct Segment {
    int64_t first, last;
    double a0, a1;
    int64_t next = -1;
    bool has_prev = false;
};

struct LineKey {
    double down;  // the baseline, negated
    int32_t dir;
    int64_t index;
};

struct BaseKey {
    double down;
    int32_t dir;
    bool operator==(const BaseKey &o) const { return down == o.down && dir == o.dir; }
};
struct BaseKeyHash {
    size_t operator()(const BaseKey &k) const {
        return std::hash<double>()(k.down) ^ (static_cast<size_t>(static_cast<uint32_t>(k.dir)) * 0x9E3779B97F4A7C15ull);
    }
};

struct Reader {
    const SearchText *search = nullptr;
    bool ascii = false;  // printable ASCII: byte pieces allowed
    bool keep_controls = false;
    const FontInfo *ok_font = nullptr;  // the last font found to allow byte pieces
    std::vector<Piece> pieces;
    std::vector<uint8_t> bytes;
    std::vector<char32_t> wide;
    std::vector<LineKey> keys;
    std::unordered_map<BaseKey, int64_t, BaseKeyHash> bases;
    std::vector<int64_t> base_of;
    std::vector<int64_t> order;
    std::vector<int64_t> lines;  // first of each line in order, and the end
    std::vector<Segment> segs;
    std::vector<int64_t> line_segs;  // first segment of each line, and the end
    std::vector<char32_t> seq;
    std::vector<uint8_t> seqb;
    std::vector<MatchSpan> spans;
    GlyphList gl;
    bool all_bytes = true;
    int64_t matches = 0;
};

bool font_allows_bytes(Reader *r, const FontInfo *fi) {
    if (fi == r->ok_font) return true;
    if (!r->ascii || fi == nullptr || !fi->latin1) return false;
    for (char ch : r->search->lower) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (!fi->ident[c] || ((c >= 'a' && c <= 'z') && !fi->ident[c - 32])) return false;
    }
    r->ok_font = fi;
    return true;
}

int reader_match(Reader *r);

void push_piece(Reader *r, const Piece &p) {
    if (!(std::isfinite(p.along0) && std::isfinite(p.along1) && std::isfinite(p.up))) return;
    r->pieces.push_back(p);
    if (!p.bytes) r->all_bytes = false;
}

// The pieces of one show operator, whose text rendering matrix is trm.
int reader_add(Reader *r, const uint8_t *data, int64_t len, const WalkOp &op, const uint8_t *pool, const Matrix &trm) {
    const ShowRec &rec = op.show;
    const TextState &ts = rec.ts;
    const FontInfo *fi = ts.font;
    if (rec.glyphs == 0) return 0;
    const bool vertical = fi != nullptr && fi->vertical;
    // The writing direction in the walk's space, and the size across it.
    const double dx = vertical ? -trm.c : trm.a, dy = vertical ? -trm.d : trm.b;
    const double h = std::fabs(ts.size) * std::hypot(vertical ? trm.a : trm.c, vertical ? trm.b : trm.d);
    // At a font size of 0 (h 0) glyphs join only where they stand at one
    // point, as in the first reading.
    if (!(std::hypot(dx, dy) > 0) || !(h >= 0) || !std::isfinite(h) || !std::isfinite(dx) || !std::isfinite(dy))
        return 0;
    int32_t dir = static_cast<int32_t>(std::lround(std::atan2(dy, dx) * 360 / kPi));
    if (dir == 360) dir = -360;
    const double th = dir * kPi / 360, ux = std::cos(th), uy = std::sin(th);
    auto along = [&](double x, double y) { return x * ux + y * uy; };
    auto up = [&](double x, double y) { return y * ux - x * uy; };
    bool by_bytes = fi != nullptr && !vertical && fi->single_byte && font_allows_bytes(r, fi) && ts.size >= 0 &&
                    ts.scale > 0 && ts.char_space >= 0 && ts.word_space >= 0 && fi->adv_min >= 0;
    for (int i = 0; by_bytes && i < op.nelems; i++) by_bytes = !op.elems[i].special;
    if (by_bytes) {
        for (int i = 0; i < op.nelems; i++) {
            const ShowElem &e = op.elems[i];
            if (!e.is_string || e.nbytes == 0) continue;
            const uint8_t *b = e.ext != nullptr ? e.ext : pool + e.bytes;
            const double p1 = std::isnan(e.pen1) ? e.pen0 + text_advance(ts, b, e.nbytes) : e.pen1;
            double x0, y0, x1, y1;
            mat_apply(trm, e.pen0, 0, &x0, &y0);
            mat_apply(trm, p1, 0, &x1, &y1);
            Piece p{along(x0, y0), along(x1, y1), up(x0, y0), h, e.ext, static_cast<int64_t>(r->bytes.size()),
                    static_cast<int32_t>(std::min<int64_t>(e.nbytes, INT32_MAX)), dir, true, fi->nbsp_160};
            if (p.along1 < p.along0) std::swap(p.along0, p.along1);
            // The walker's pool is overwritten by the next operator.
            if (e.ext == nullptr) r->bytes.insert(r->bytes.end(), b, b + p.text_len);
            push_piece(r, p);
        }
        return 0;
    }
    if (show_glyphs(data, len, rec, &r->gl, true) < 0) return -1;
    const double vx = vertical ? trm.c : trm.a, vy = vertical ? trm.d : trm.b;
    for (int64_t i = 0; i < r->gl.count; i++) {
        const Glyph &g = r->gl.items[i];
        if (g.text_len == 0) continue;  // no text: reads as nothing
        const double ex = g.ox + g.advance * vx, ey = g.oy + g.advance * vy;
        Piece p{along(g.ox, g.oy), along(ex, ey), up(g.ox, g.oy), h, nullptr, static_cast<int64_t>(r->wide.size()),
                g.text_len, dir, false, false};
        if (p.along1 < p.along0) std::swap(p.along0, p.along1);
        r->wide.insert(r->wide.end(), r->gl.text + g.text_off, r->gl.text + g.text_off + g.text_len);
        push_piece(r, p);
    }
    return 0;
}

// Content drawn over and over on the same few baselines (a page of lines
// drawn many times): the pieces are counted into one bucket per baseline,
// in the order drawn, and only the baselines are sorted. False (nothing
// done) when the baselines are many.
bool sort_by_few_baselines(Reader *r) {
    const size_t n = r->keys.size();
    r->bases.clear();
    r->base_of.resize(n);
    for (size_t i = 0; i < n; i++) {
        const LineKey &k = r->keys[i];
        auto it = r->bases.try_emplace(BaseKey{k.down, k.dir}, static_cast<int64_t>(r->bases.size())).first;
        r->base_of[i] = it->second;
        if (r->bases.size() > n / 8 + 16) return false;
    }
    // The baselines in order, and where each one's pieces start.
    std::vector<std::pair<BaseKey, int64_t>> sorted(r->bases.begin(), r->bases.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        if (a.first.dir != b.first.dir) return a.first.dir < b.first.dir;
        return a.first.down < b.first.down;
    });
    std::vector<int64_t> start(sorted.size() + 1, 0), rank(sorted.size());
    for (size_t k = 0; k < sorted.size(); k++) rank[static_cast<size_t>(sorted[k].second)] = static_cast<int64_t>(k);
    for (size_t i = 0; i < n; i++) start[static_cast<size_t>(rank[static_cast<size_t>(r->base_of[i])]) + 1]++;
    for (size_t k = 1; k < start.size(); k++) start[k] += start[k - 1];
    for (size_t i = 0; i < n; i++)
        r->order[static_cast<size_t>(start[static_cast<size_t>(rank[static_cast<size_t>(r->base_of[i])])]++)] =
            static_cast<int64_t>(i);
    return true;
}

// The pieces sorted into lines and the lines cut into segments.
void reader_lines(Reader *r) {
    const std::vector<Piece> &ps = r->pieces;
    // Sorted by direction, then baseline from the top, then as drawn; the
    // keys apart from the pieces, so the sort moves little. Most content
    // is drawn in the order it reads: then nothing moves at all.
    r->keys.resize(ps.size());
    for (size_t i = 0; i < ps.size(); i++) r->keys[i] = LineKey{-ps[i].up, ps[i].dir, static_cast<int64_t>(i)};
    auto by_line = [](const LineKey &a, const LineKey &b) {
        if (a.dir != b.dir) return a.dir < b.dir;
        if (a.down != b.down) return a.down < b.down;
        return a.index < b.index;
    };
    r->order.resize(ps.size());
    if (std::is_sorted(r->keys.begin(), r->keys.end(), by_line)) {
        for (size_t i = 0; i < ps.size(); i++) r->order[i] = r->keys[i].index;
    } else if (!sort_by_few_baselines(r)) {
        std::sort(r->keys.begin(), r->keys.end(), by_line);
        for (size_t i = 0; i < ps.size(); i++) r->order[i] = r->keys[i].index;
    }
    r->lines.clear();
    const size_t n = r->order.size();
    for (size_t i = 0; i < n;) {
        const Piece &top = ps[static_cast<size_t>(r->order[i])];
        size_t j = i + 1;
        while (j < n) {
            const Piece &p = ps[static_cast<size_t>(r->order[j])];
            if (p.dir != top.dir || p.up < top.up - kGapAcross * top.h) break;
            j++;
        }
        r->lines.push_back(static_cast<int64_t>(i));
        auto along = [&](int64_t a, int64_t b) {
            const Piece &pa = ps[static_cast<size_t>(a)], &pb = ps[static_cast<size_t>(b)];
            if (pa.along0 != pb.along0) return pa.along0 < pb.along0;
            return a < b;  // as drawn
        };
        const auto from = r->order.begin() + static_cast<long>(i), to = r->order.begin() + static_cast<long>(j);
        if (!std::is_sorted(from, to, along)) std::sort(from, to, along);
        i = j;
    }
    r->lines.push_back(static_cast<int64_t>(n));
    r->segs.clear();
    r->line_segs.clear();
    for (size_t l = 0; l + 1 < r->lines.size(); l++) {
        r->line_segs.push_back(static_cast<int64_t>(r->segs.size()));
        for (int64_t k = r->lines[l]; k < r->lines[l + 1];) {
            const Piece &p0 = ps[static_cast<size_t>(r->order[static_cast<size_t>(k)])];
            Segment s{k, k + 1, p0.along0, p0.along1};
            while (s.last < r->lines[l + 1]) {
                const Piece &p = ps[static_cast<size_t>(r->order[static_cast<size_t>(s.last)])];
                if (p.along0 - s.a1 > kGapFar * p.h) break;
                s.a1 = std::max(s.a1, p.along1);
                s.last++;
            }
            k = s.last;
            r->segs.push_back(s);
        }
    }
    r->line_segs.push_back(static_cast<int64_t>(r->segs.size()));
    // A segment of the next line below continues the first segment of this
    // line it overlaps along the baseline.
    for (size_t l = 0; l + 2 < r->line_segs.size(); l++) {
        const Piece &a = ps[static_cast<size_t>(r->order[static_cast<size_t>(r->lines[l])])];
        const Piece &b = ps[static_cast<size_t>(r->order[static_cast<size_t>(r->lines[l + 1])])];
        if (a.dir != b.dir || a.up - b.up > kLineFar * a.h) continue;
        int64_t i = r->line_segs[l];
        const int64_t iend = r->line_segs[l + 1];
        for (int64_t k = r->line_segs[l + 1]; k < r->line_segs[l + 2]; k++) {
            Segment &sb = r->segs[static_cast<size_t>(k)];
            while (i < iend && r->segs[static_cast<size_t>(i)].a1 < sb.a0) i++;
            if (i >= iend) break;
            Segment &sa = r->segs[static_cast<size_t>(i)];
            if (sa.a0 <= sb.a1 && sa.next < 0) {
                sa.next = k;
                sb.has_prev = true;
                i++;
            }
        }
    }
}

// The text of the lines in reading order: each chain of segments, then a
// break. Characters go into seq (or bytes into seqb when every piece is one).
struct Emit {
    Reader *r;
    bool pending = false;  // a gap waits for the next character
    bool as_bytes;
    size_t size() const { return as_bytes ? r->seqb.size() : r->seq.size(); }
    char32_t back() const { return as_bytes ? r->seqb.back() : r->seq.back(); }
    void pop() {
        if (as_bytes) r->seqb.pop_back();
        else r->seq.pop_back();
    }
    void raw(char32_t c) {
        if (as_bytes) r->seqb.push_back(static_cast<uint8_t>(c));
        else r->seq.push_back(c);
    }
    void put(char32_t c) {
        if (pending && c != U' ' && size() > 0 && back() != U' ' && back() != 0 && back() != kNoChar) raw(U' ');
        pending = false;
        raw(c);
    }
    void brk() {
        pending = false;
        if (size() > 0 && back() != (as_bytes ? 0u : kNoChar)) raw(as_bytes ? 0 : kNoChar);
    }
    void line_join() {
        const size_t n = size();
        if (n >= 2) {
            const char32_t last = back();
            const char32_t before = as_bytes ? r->seqb[n - 2] : r->seq[n - 2];
            if ((last == U'-' || last == 0xAD || last == 0x2010) && before != U' ') {
                pop();  // a word hyphenated at the line end
                pending = false;
                return;
            }
        }
        pending = true;
    }
    void piece(const Piece &p) {
        if (p.bytes) {
            const uint8_t *src = p.src != nullptr ? p.src : r->bytes.data() + p.text_off;
            if (as_bytes && p.text_len > 0) {
                // The first byte settles a pending gap; the rest go in whole.
                put(src[0] == 0xA0 && p.nbsp ? U' ' : src[0]);
                const size_t at = r->seqb.size();
                r->seqb.insert(r->seqb.end(), src + 1, src + p.text_len);
                if (p.nbsp)
                    for (size_t k = at; k < r->seqb.size(); k++)
                        if (r->seqb[k] == 0xA0) r->seqb[k] = ' ';
                return;
            }
            for (int32_t k = 0; k < p.text_len; k++) {
                const uint8_t b = src[k];
                const char32_t c = b == 0xA0 ? (p.nbsp ? U' ' : kOther) : b;
                if (as_bytes) put(c == kOther ? 0xA0 : c);
                else put_text(c);
            }
            return;
        }
        for (int32_t k = 0; k < p.text_len; k++) {
            const char32_t u = r->wide[static_cast<size_t>(p.text_off + k)];
            if (!r->keep_controls && silent_char(u)) continue;
            put_text(u);
        }
    }
    void put_text(char32_t u) {
        if (u == kOther) {
            put(kOther);
            return;
        }
        char32_t m[3];
        const int n = search_chars(*r->search, u, m);
        for (int j = 0; j < n; j++) put(m[j]);
    }
};

void emit_segment(Emit *em, const Segment &s) {
    const Reader &r = *em->r;
    double end = 0;
    for (int64_t k = s.first; k < s.last; k++) {
        const Piece &p = r.pieces[static_cast<size_t>(r.order[static_cast<size_t>(k)])];
        if (k > s.first && p.along0 - end > kGapForward * p.h) em->pending = true;
        end = k > s.first ? std::max(end, p.along1) : p.along1;
        em->piece(p);
    }
}

int reader_match(Reader *r) {
    if (r->pieces.empty()) return 0;
    reader_lines(r);
    Emit em{r, false, r->all_bytes && r->ascii};
    r->seq.clear();
    r->seqb.clear();
    for (size_t k = 0; k < r->segs.size(); k++) {
        if (r->segs[k].has_prev) continue;
        for (int64_t s = static_cast<int64_t>(k); s >= 0; s = r->segs[static_cast<size_t>(s)].next) {
            if (s != static_cast<int64_t>(k)) em.line_join();
            emit_segment(&em, r->segs[static_cast<size_t>(s)]);
        }
        em.brk();
    }
    r->spans.clear();
    const int rc = em.as_bytes
                       ? find_matches_bytes(*r->search, r->seqb.data(), static_cast<int64_t>(r->seqb.size()), &r->spans)
                       : find_matches(*r->search, r->seq.data(), static_cast<int64_t>(r->seq.size()), &r->spans);
    if (rc < 0) return -1;
    r->matches += static_cast<int64_t>(r->spans.size());
    r->pieces.clear();
    r->bytes.clear();
    r->wide.clear();
    r->all_bytes = true;
    return 0;
}

}  // namespace

int text_check_matches(const Document *doc, TextCache *cache, const uint8_t *data, int64_t len,
                       const ResourceRef &res, const SearchText &search, int64_t *drawn, int64_t *placed) {
    *drawn = *placed = 0;
    if (search.chars.empty()) return 0;
    try {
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
        // One reader a thread, its buffers kept from stream to stream
        // (and given back when a large stream made them large).
        thread_local Reader reader;
        Reader &r = reader;
        struct Trim {
            Reader *r;
            ~Trim() {
                r->pieces.clear();
                r->bytes.clear();
                r->wide.clear();
                r->all_bytes = true;
                r->matches = 0;
                r->ok_font = nullptr;
                if (r->pieces.capacity() > (1 << 14)) {
                    std::vector<Piece>().swap(r->pieces);
                    std::vector<uint8_t>().swap(r->bytes);
                    std::vector<char32_t>().swap(r->wide);
                    std::vector<LineKey>().swap(r->keys);
                    std::vector<int64_t>().swap(r->base_of);
                    r->bases = {};
                    std::vector<int64_t>().swap(r->order);
                    std::vector<Segment>().swap(r->segs);
                    std::vector<char32_t>().swap(r->seq);
                    std::vector<uint8_t>().swap(r->seqb);
                }
            }
        } trim{&r};
        r.search = &search;
        r.ascii = search.ascii && search.printable;
        r.keep_controls = ts.keep_controls;
        auto flush = [&]() -> int {
            if (ts.shows.empty()) return 0;
            if (textscan_match(&ts) < 0) return -1;
            *drawn += static_cast<int64_t>(ts.matches.size());
            textscan_reset(&ts);
            return 0;
        };
        WalkOp op;
        for (;;) {
            const int rc = walker_next(&w, &op);
            if (rc < 0) return -1;
            if (rc == 0) break;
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
                    // The scan has just worked out the show's matrix (a
                    // match of the run forgets the shows, not the last one).
                    const Matrix trm = a == 0 && !ts.shows.empty() ? ts.shows.back().trm : mat_mul(op.show.tm, op.show.ctm);
                    if (reader_add(&r, data, len, op, walker_bytes(&w), trm) < 0) return -1;
                    if (static_cast<int64_t>(r.pieces.size()) >= kReadPieces && reader_match(&r) < 0) return -1;
                    break;
                }
                default:
                    break;
            }
        }
        if (flush() < 0 || reader_match(&r) < 0) return -1;
        *placed = r.matches;
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

}  // namespace inkveil
