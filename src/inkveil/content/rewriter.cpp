// The content-stream rewriter, on top of the content interpreter. One walk
// collects the show operators of each run of text (text/textscan.h: text
// objects a reader reads on across are one run), tests the glyphs of every
// show against the regions as it passes, and at the run's end finds the
// matches; the show operators that lose glyphs are
// written again (see rewriter.h), and nothing else of the content changes
// but /ActualText strings that hold the search text, the drawings and
// shadings a region covers whole, inline images under a region and, where
// the cover needs it, a q..Q around the whole.
#include "content/rewriter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "content/cover_format.h"
#include "content/forms.h"
#include "content/glyphs.h"
#include "content/images.h"
#include "content/region_index.h"
#include "content/shading.h"
#include "pdf/objquery.h"
#include "text/text_string.h"
#include "text/textscan.h"

namespace inkveil {

namespace {

// One formatted line of the cover block: four numbers of at most
// kHundredthsMax - 1 characters, their spaces and "re f\n" fit.
constexpr int kLineSize = 4 * kHundredthsMax + 8;

// What a Do draws, for the splits of images and forms (see plan_image_splits):
// an image, a form that can be copied, or neither.
struct SplitKind {
    enum : uint8_t { none, image, form } kind = none;
};

struct Edit {
    int64_t start, end;        // replaced source bytes
    int64_t repl, repl_len;    // in RewriteRun::repl
};

struct RewriteRun {
    const ContentJob *job = nullptr;
    const uint8_t *data = nullptr;
    int64_t len = 0;
    TextScan *scan = nullptr;  // borrowed from the cache, or own_scan
    TextScan own_scan;
    ContentUse default_use;
    const ContentUse *uses = nullptr;
    int use_count = 0;
    bool regions_apply = false;   // some region lies on a page the stream is drawn on
    std::vector<Edit> edits;
    std::string repl;
    std::vector<int64_t> region_gone;  // text-object glyphs the regions remove, ascending
    std::vector<std::pair<size_t, Box>> match_boxes;  // (match, box), in order
    std::vector<uint8_t> mask;
    RectVec rects;
    int64_t matches = 0;
    // A removed glyph moved the pen (character or word spacing) at a font
    // size of 0, where no TJ number can stand for it.
    bool inexact = false;
    std::string show_text;  // scratch of rewrite_show
    std::unique_ptr<TextPattern> pattern;  // for comments, made on first need
    ShadingMemo shadings;
    std::unordered_map<int64_t, SplitKind> split_kinds;  // see split_kind
    // The regions of each use's page on a grid (see region_grids).
    std::vector<RegionGrid> grids;
    std::vector<int> use_grid;  // per use, its page's grid, or -1: no region there
};

// The regions on the pages the stream is drawn on, a grid a page; sets
// regions_apply when there is any.
void region_grids(RewriteRun *rw, const Region *regions, int count) {
    std::unordered_map<int, int> grid_of;  // page -> index in rw->grids
    for (int u = 0; u < rw->use_count; u++) grid_of.emplace(rw->uses[u].page, -1);
    std::vector<std::vector<int>> lists;
    for (int r = 0; r < count; r++) {
        const int page = region_page(regions[r].page);
        if (!region_on_page(regions[r], page)) continue;
        auto it = grid_of.find(page);
        if (it == grid_of.end()) continue;
        if (it->second < 0) {
            it->second = static_cast<int>(lists.size());
            lists.emplace_back();
        }
        lists[static_cast<size_t>(it->second)].push_back(r);
    }
    rw->grids.resize(lists.size());
    for (size_t i = 0; i < lists.size(); i++) region_grid_build(regions, lists[i], &rw->grids[i]);
    rw->use_grid.assign(static_cast<size_t>(rw->use_count), -1);
    for (int u = 0; u < rw->use_count; u++) rw->use_grid[static_cast<size_t>(u)] = grid_of[rw->uses[u].page];
    rw->regions_apply = !lists.empty();
}

// Calls f(region) for the regions of use u's page that box (page space)
// may meet, until it returns true; whether one did.
template <class F>
bool use_regions_any(const RewriteRun &rw, int u, const Box &box, F &&f) {
    const int g = rw.use_grid[static_cast<size_t>(u)];
    return g >= 0 && region_grid_any(rw.grids[static_cast<size_t>(g)], box, f);
}

// A TJ number with at most four decimals, trailing zeros dropped (as
// "%.4f" would print it, rounded half away from zero).
void put_number(std::string *t, double v) {
    if (!std::isfinite(v)) v = 0;
    if (v > 1e9) v = 1e9;
    if (v < -1e9) v = -1e9;
    long long q = std::llround(v * 10000.0);
    if (q == 0) {
        t->push_back('0');
        return;
    }
    if (q < 0) {
        t->push_back('-');
        q = -q;
    }
    char buf[32];
    int n = 0;
    long long whole = q / 10000, frac = q % 10000;
    do {
        buf[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (n > 0) t->push_back(buf[--n]);
    if (frac != 0) {
        t->push_back('.');
        int digits = 4;
        while (frac % 10 == 0) {
            frac /= 10;
            digits--;
        }
        for (int d = digits - 1; d >= 0; d--) {
            long long p = 1;
            for (int k = 0; k < d; k++) p *= 10;
            t->push_back(static_cast<char>('0' + (frac / p) % 10));
        }
    }
}

void put_string_bytes(std::string *t, const uint8_t *b, int64_t n, bool hex) {
    static const char kHex[] = "0123456789ABCDEF";
    if (!hex) {
        // Runs that need no escape go in whole.
        int64_t i = 0;
        while (i < n) {
            int64_t j = i;
            while (j < n && b[j] != '(' && b[j] != ')' && b[j] != '\\' && b[j] != '\r') j++;
            t->append(reinterpret_cast<const char *>(b + i), static_cast<size_t>(j - i));
            if (j >= n) break;
            if (b[j] == '\r') {
                t->append("\\r");
            } else {
                t->push_back('\\');
                t->push_back(static_cast<char>(b[j]));
            }
            i = j + 1;
        }
        return;
    }
    for (int64_t i = 0; i < n; i++) {
        const uint8_t c = b[i];
        if (hex) {
            t->push_back(kHex[c >> 4]);
            t->push_back(kHex[c & 15]);
        } else if (c == '(' || c == ')' || c == '\\') {
            t->push_back('\\');
            t->push_back(static_cast<char>(c));
        } else if (c == '\r') {
            t->append("\\r");
        } else {
            t->push_back(static_cast<char>(c));
        }
    }
}

// Replaces source bytes [start, end) by text; a space keeps it apart from a
// regular byte on either side, so no token runs into another.
void add_edit(RewriteRun *rw, int64_t start, int64_t end, const std::string &text) {
    const int64_t at = static_cast<int64_t>(rw->repl.size());
    if (start > 0 && !text.empty() && !lex_is_break(rw->data[start - 1]) && !lex_is_break(static_cast<uint8_t>(text[0])))
        rw->repl.push_back(' ');
    rw->repl.append(text);
    if (end < rw->len && !text.empty() && !lex_is_break(rw->data[end]) && !lex_is_break(static_cast<uint8_t>(text.back())))
        rw->repl.push_back(' ');
    rw->edits.push_back(Edit{start, end, at, static_cast<int64_t>(rw->repl.size()) - at});
}

// The show operator written again without the masked glyphs (mask has one
// entry per glyph of the operator). Single-byte fonts are written from the
// element's bytes; other fonts need gl, every glyph of the operator placed.
void rewrite_show(RewriteRun *rw, const ScanShow &s, const GlyphList *gl, const uint8_t *mask) {
    const ShowRec &rec = s.rec;
    const uint8_t *data = rw->data;
    const bool bytewise = rec.ts.font != nullptr && rec.ts.font->single_byte && !rec.ts.font->vertical;
    std::string &t = rw->show_text;
    t.clear();
    if (rec.op == Op::Quote) t = "T* ";
    if (rec.op == Op::DQuote) {
        // aw and ac as they were written.
        Lexer lx{data, rec.kw, rec.start};
        Token tk;
        Token nums[2];
        int got = 0;
        while (lex_next(&lx, &tk) && got < 2)
            if (tk.kind == kTokNumber) nums[got++] = tk;
        for (int i = 0; i < 2; i++) {
            if (i < got)
                t.append(reinterpret_cast<const char *>(data + nums[i].start),
                         static_cast<size_t>(nums[i].end - nums[i].start));
            else
                t.append("0");
            t.append(i == 0 ? " Tw " : " Tc ");
        }
        t.append("T* ");
    }
    t.append("[");
    double acc = 0;
    int acc_numbers = 0;
    bool acc_glyphs = false;
    Token acc_tok;
    bool open = false, hex = false;
    auto close = [&]() {
        if (open) t.push_back(hex ? '>' : ')');
        open = false;
    };
    auto flush_acc = [&]() {
        if (acc_numbers == 1 && !acc_glyphs) {
            if (t.back() != '[') t.push_back(' ');
            t.append(reinterpret_cast<const char *>(data + acc_tok.start),
                     static_cast<size_t>(acc_tok.end - acc_tok.start));
        } else if (acc_numbers > 0 || acc_glyphs) {
            std::string n;
            put_number(&n, acc);
            if (n != "0") {
                if (t.back() != '[') t.push_back(' ');
                t.append(n);
            }
        }
        acc = 0;
        acc_numbers = 0;
        acc_glyphs = false;
    };
    // One glyph: removed (its displacement joins acc) or written.
    auto glyph = [&](const ScanElem &e, bool removed, double tj, const uint8_t *bytes, int64_t nb) {
        if (removed) {
            close();
            acc += tj;
            acc_glyphs = true;
            return;
        }
        if (!open) {
            flush_acc();
            if (t.back() != '[') t.push_back(' ');
            hex = e.tok.kind == kTokHexString;
            t.push_back(hex ? '<' : '(');
            open = true;
        }
        put_string_bytes(&t, bytes, nb, hex);
    };
    int64_t gi = 0;
    for (int64_t j = 0; j < s.nelem; j++) {
        const ScanElem &e = rw->scan->elems[static_cast<size_t>(s.elem0 + j)];
        if (!e.is_string) {
            close();
            acc += e.tok.num;
            acc_numbers++;
            acc_tok = e.tok;
            continue;
        }
        const uint8_t *b = scan_bytes(*rw->scan, e);
        if (bytewise) {
            const int64_t n = std::min(e.nbytes, rec.glyphs - e.glyph0);
            for (int64_t k = 0; k < n;) {
                if (mask[e.glyph0 + k] != 0) {
                    if (rec.ts.size == 0 &&
                        (rec.ts.char_space + (b[k] == 32 ? rec.ts.word_space : 0)) * rec.ts.scale != 0)
                        rw->inexact = true;
                    glyph(e, true, glyph_tj(rec.ts, b[k]), nullptr, 0);
                    k++;
                    continue;
                }
                int64_t run = k + 1;
                while (run < n && mask[e.glyph0 + run] == 0) run++;
                glyph(e, false, 0, b + k, run - k);
                k = run;
            }
        } else if (gl != nullptr) {
            while (gi < gl->count && gl->items[gi].elem < j) gi++;
            for (; gi < gl->count && gl->items[gi].elem == j; gi++) {
                const Glyph &g = gl->items[gi];
                const bool fits = g.byte >= 0 && g.byte + g.nbytes <= e.nbytes;
                const bool gone = gl->first + gi < rec.glyphs && mask[gl->first + gi] != 0;
                if (gone && rec.ts.size == 0 && g.advance != 0) rw->inexact = true;
                glyph(e, gone, g.tj, fits ? b + g.byte : b, fits ? g.nbytes : 0);
            }
        }
        close();
    }
    flush_acc();
    t.append("] TJ");
    add_edit(rw, rec.start, rec.end, t);
}

// Whether any region comes near the glyphs of a show at any place the
// stream is drawn: the box around every glyph's box and origin, mapped to
// the page, against each region grown by a few points (more than the
// origin test's margins). A region that does not reach that box removes
// none of the glyphs, so a long page with one small region tests most of
// its shows once instead of glyph by glyph.
bool box_near_regions(const RewriteRun &rw, const Box &all);

// The box, in the walk's space, that every glyph of show s lies in with
// its origin, worked out without placing the glyphs: along the baseline
// the pen's range over the show's strings, across it the font's extent.
// Only for a horizontal single-byte font whose advances all have one sign
// (so the pen moves one way through each string); false otherwise.
bool show_bound(const TextScan &sc, const ScanShow &s, Box *out) {
    const TextState &ts = s.rec.ts;
    const FontInfo *fi = ts.font;
    if (fi == nullptr || !fi->single_byte || fi->vertical || fi->widths_guessed) return false;
    double lo = fi->adv_min * ts.size, hi = fi->adv_max * ts.size;
    if (lo > hi) std::swap(lo, hi);
    lo = (lo + ts.char_space + std::min(0.0, ts.word_space)) * ts.scale;
    hi = (hi + ts.char_space + std::max(0.0, ts.word_space)) * ts.scale;
    if (lo > hi) std::swap(lo, hi);
    if (!(lo >= 0 || hi <= 0)) return false;
    double x0 = INFINITY, x1 = -INFINITY;
    for (int64_t i = s.elem0; i < s.elem0 + s.nelem; i++) {
        const ScanElem &e = sc.elems[static_cast<size_t>(i)];
        if (!e.is_string || e.nbytes == 0) continue;
        const double p1 = std::isnan(e.pen1) ? e.pen0 + text_advance(ts, scan_bytes(sc, e), e.nbytes) : e.pen1;
        x0 = std::min({x0, e.pen0, p1});
        x1 = std::max({x1, e.pen0, p1});
    }
    double y0 = fi->descent * ts.size + ts.rise, y1 = fi->ascent * ts.size + ts.rise;
    if (y0 > y1) std::swap(y0, y1);
    y0 = std::min(y0, ts.rise);
    y1 = std::max(y1, ts.rise);
    if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) return false;
    Box b;
    b.x0 = x0;
    b.y0 = y0;
    b.x1 = x1;
    b.y1 = y1;
    *out = box_map(b, s.trm);
    return true;
}

bool show_near_regions(const RewriteRun &rw, const GlyphList &gl) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int64_t i = 0; i < gl.count; i++) {
        const Glyph &g = gl.items[i];
        x0 = std::min({x0, g.box.x0, g.ox});
        y0 = std::min({y0, g.box.y0, g.oy});
        x1 = std::max({x1, g.box.x1, g.ox});
        y1 = std::max({y1, g.box.y1, g.oy});
        if (!box_empty(g.reach)) {
            x0 = std::min(x0, g.reach.x0);
            y0 = std::min(y0, g.reach.y0);
            x1 = std::max(x1, g.reach.x1);
            y1 = std::max(y1, g.reach.y1);
        }
    }
    // Coordinates that are not all finite are tested glyph by glyph.
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)))
        return gl.count > 0;
    Box all;
    all.x0 = x0;
    all.y0 = y0;
    all.x1 = x1;
    all.y1 = y1;
    return box_near_regions(rw, all);
}

// Whether a region comes near all (in the walk's space) at any place the
// stream is drawn.
bool box_near_regions(const RewriteRun &rw, const Box &all) {
    if (!(std::isfinite(all.x0) && std::isfinite(all.y0) && std::isfinite(all.x1) && std::isfinite(all.y1)))
        return true;
    constexpr double kNear = 4.0;
    const ContentJob &job = *rw.job;
    for (int u = 0; u < rw.use_count; u++) {
        const Box b = box_map(all, rw.uses[u].to_page);
        if (!(std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1)))
            return true;
        if (use_regions_any(rw, u, b, [&](int r) {
                const Region &g = job.regions[r];
                const double rx0 = static_cast<double>(g.x) - kNear;
                const double ry0 = static_cast<double>(g.y) - kNear;
                const double rx1 = static_cast<double>(g.x) + g.width + kNear;
                const double ry1 = static_cast<double>(g.y) + g.height + kNear;
                return b.x0 <= rx1 && rx0 <= b.x1 && b.y0 <= ry1 && ry0 <= b.y1;
            }))
            return true;
    }
    return false;
}

// Tests the glyphs of the last show against the regions.
int test_regions(RewriteRun *rw) {
    const int64_t k = static_cast<int64_t>(rw->scan->shows.size()) - 1;
    if (k < 0 || rw->scan->shows.back().rec.glyphs == 0) return 0;
    // Far from every region, the glyphs need not be placed at all.
    Box bound;
    if (show_bound(*rw->scan, rw->scan->shows.back(), &bound) && !box_near_regions(*rw, bound)) return 0;
    if (textscan_glyphs(rw->scan, k, false) < 0) return -1;
    const ScanShow &s = rw->scan->shows.back();
    const GlyphList &gl = rw->scan->gl;
    const ContentJob &job = *rw->job;
    if (!show_near_regions(*rw, gl)) return 0;
    for (int64_t i = 0; i < gl.count; i++) {
        const Glyph &g = gl.items[i];
        bool gone = false;
        for (int u = 0; u < rw->use_count && !gone; u++) {
            const ContentUse &use = rw->uses[u];
            Box b;
            double ox, oy;
            for (int c = 0; c < 4; c++) {
                double x, y;
                mat_apply(use.to_page, g.qx[c], g.qy[c], &x, &y);
                box_add(&b, x, y);
            }
            mat_apply(use.to_page, g.ox, g.oy, &ox, &oy);
            Box near = b;  // the origin counts too
            box_add(&near, ox, oy);
            gone = use_regions_any(*rw, u, near, [&](int r) { return region_removes(job.regions[r], b, ox, oy); });
            // A glyph drawn at a guessed width goes when any place it could
            // be drawn meets a region.
            Box reach;
            if (!gone && !box_empty(g.reach) && box_map_finite(g.reach, use.to_page, &reach))
                gone = use_regions_any(*rw, u, reach, [&](int r) { return region_meets(job.regions[r], reach); });
        }
        if (gone) rw->region_gone.push_back(s.glyph_base + i);
    }
    return 0;
}

// Whether a box of the walk's space lies, with grow points to spare on
// every side, inside one region at some place the stream is drawn.
bool box_inside_region(const RewriteRun &rw, const Box &box, double grow) {
    const ContentJob &job = *rw.job;
    for (int u = 0; u < rw.use_count; u++) {
        Box b;
        if (!box_map_finite(box, rw.uses[u].to_page, &b) || box_empty(b)) continue;
        if (use_regions_any(rw, u, b, [&](int r) {
                const Region &g = job.regions[r];
                const double rx1 = static_cast<double>(g.x) + g.width;
                const double ry1 = static_cast<double>(g.y) + g.height;
                return b.x0 - grow >= g.x && b.x1 + grow <= rx1 && b.y0 - grow >= g.y && b.y1 + grow <= ry1;
            }))
            return true;
    }
    return false;
}

// Whether the painted area of a path lies wholly inside one region at one
// of the places the stream is drawn: its box in page space, grown by a
// point for a stroke's half width (the line width is not tracked, and a
// path that reaches past the region must stay, under the box). The growth
// for fills is a twentieth of a point, so the cover box painted for the
// region itself (written with two decimals) never counts as inside it.
bool path_inside_region(const RewriteRun &rw, const WalkOp &op) {
    if (box_empty(op.path_box) || op.deep) return false;
    const bool stroked = op.op == Op::S || op.op == Op::s || op.op == Op::B || op.op == Op::Bstar ||
                         op.op == Op::b || op.op == Op::bstar;
    return box_inside_region(rw, op.path_box, stroked ? 1.0 : 0.05);
}

// What object num is for the splits (asked once per object).
const SplitKind &split_kind(RewriteRun *rw, int64_t num) {
    auto it = rw->split_kinds.find(num);
    if (it != rw->split_kinds.end()) return it->second;
    const Document *doc = rw->job->doc;
    const ObjectEntry *e = doc_find(doc, num);
    SplitKind k;
    if (e != nullptr && e->has_stream && obj_name_is(doc, e, "Subtype", "Image")) {
        k.kind = SplitKind::image;
    } else if (Matrix unit; form_copyable(doc, e, &unit)) {
        k.kind = SplitKind::form;
    }
    return rw->split_kinds.emplace(num, k).first->second;
}

// A shading painted with sh goes when all it can paint lies inside a
// region (no slack: nothing is painted around it that the box would have to
// tell apart). One that may paint nothing at all is left as it is, and so
// is an sh with operands other than its one name.
bool shading_inside_region(RewriteRun *rw, const WalkOp &op) {
    if (op.nargs != 1 || op.name.kind != kTokName) return false;
    const ContentJob &job = *rw->job;
    Box area;
    int oom = 0;
    const bool bounded = shading_paint_box(job.doc, job.cache, job.res, rw->data, op, &rw->shadings, &area, &oom);
    if (oom) throw std::bad_alloc();
    return bounded && !box_empty(area) && box_inside_region(*rw, area, 0);
}

// Adds the part of match m that one show holds: it joins the match's last
// box when that is on the same line (the heights overlap by half), so a
// match over two lines gets a box per line, not one over both.
void add_match_box(RewriteRun *rw, size_t m, const Box &part) {
    if (box_empty(part)) return;
    if (!rw->match_boxes.empty() && rw->match_boxes.back().first == m) {
        Box &last = rw->match_boxes.back().second;
        const double overlap = std::min(last.y1, part.y1) - std::max(last.y0, part.y0);
        const double h = std::min(last.y1 - last.y0, part.y1 - part.y0);
        if (overlap >= 0.5 * h) {
            box_union(&last, part);
            return;
        }
    }
    rw->match_boxes.emplace_back(m, part);
}

// Hands the run's matches, with the boxes flush placed for them, to a
// caller that asked to see them (ContentJob::found).
int report_found(RewriteRun *rw) {
    TextScan &sc = *rw->scan;
    std::vector<MatchText> texts;
    if (textscan_match_texts(&sc, rw->job->found_context, &texts) < 0) return -1;
    std::vector<FoundMatch> &out = *rw->job->found;
    const size_t from = out.size();
    for (size_t m = 0; m < sc.matches.size(); m++) {
        FoundMatch f;
        f.term = sc.matches[m].term;
        if (m < texts.size()) f.text = std::move(texts[m]);
        out.push_back(std::move(f));
    }
    for (const auto &mb : rw->match_boxes)
        if (!box_empty(mb.second)) out[from + mb.first].boxes.push_back(cover_of(mb.second));
    return 0;
}

// The end of a run of text: its matches, the removals and the covers.
int flush(RewriteRun *rw) {
    TextScan &sc = *rw->scan;
    if (sc.shows.empty()) return 0;
    int64_t first = 0;
    if (textscan_match_after(&sc, &first) < 0) return -1;
    const size_t nm = sc.matches.size();
    rw->matches += first;
    if (rw->job->term_tally != nullptr)
        for (const GlyphRange &m : sc.matches) (*rw->job->term_tally)[static_cast<size_t>(m.term)]++;
    if (rw->job->term_hits != nullptr)
        for (const GlyphRange &m : sc.matches) rw->job->term_hits->push_back(m.term);
    if (rw->job->glyph_tally != nullptr) *rw->job->glyph_tally += sc.glyphs;
    if (nm == 0 && rw->region_gone.empty()) {
        textscan_reset(&sc);
        return 0;
    }
    rw->match_boxes.clear();
    size_t mi = 0, ri = 0;
    for (size_t k = 0; k < sc.shows.size(); k++) {
        const ScanShow &s = sc.shows[k];
        const int64_t base = s.glyph_base, end = base + s.rec.glyphs;
        while (mi < nm && sc.matches[mi].last < base) mi++;
        while (ri < rw->region_gone.size() && rw->region_gone[ri] < base) ri++;
        const bool by_match = mi < nm && sc.matches[mi].first < end;
        const bool by_region = ri < rw->region_gone.size() && rw->region_gone[ri] < end;
        if (!by_match && !by_region) continue;
        const int64_t n = s.rec.glyphs;
        rw->mask.assign(static_cast<size_t>(n), 0);
        for (size_t r = ri; r < rw->region_gone.size() && rw->region_gone[r] < end; r++)
            if (rw->region_gone[r] - base < n) rw->mask[static_cast<size_t>(rw->region_gone[r] - base)] = 1;
        // The glyphs the matches cover, placed for their boxes; every glyph
        // when the font is not read byte by byte.
        const bool bytewise = s.rec.ts.font != nullptr && s.rec.ts.font->single_byte && !s.rec.ts.font->vertical;
        // Byte-wise fonts: the boxes straight from the elements' pens;
        // other fonts: every glyph placed.
        if (!bytewise && textscan_glyphs(&sc, static_cast<int64_t>(k), false) < 0) return -1;
        const GlyphList &gl = sc.gl;
        for (size_t m = mi; m < nm && sc.matches[m].first < end; m++) {
            const int64_t a = std::max(sc.matches[m].first, base) - base;
            const int64_t b = std::min(sc.matches[m].last, end - 1) - base;
            for (int64_t g = a; g <= b; g++) rw->mask[static_cast<size_t>(g)] = 1;
            Box part;  // the match's glyphs in this show
            if (!bytewise) {
                for (int64_t g = a; g <= b && g < gl.count; g++) box_union(&part, gl.items[g].box);
                add_match_box(rw, m, part);
                continue;
            }
            for (int64_t j = 0; j < s.nelem; j++) {
                const ScanElem &e = sc.elems[static_cast<size_t>(s.elem0 + j)];
                if (!e.is_string || e.glyph0 > b || e.glyph0 + e.nbytes <= a) continue;
                const uint8_t *bytes = scan_bytes(sc, e);
                const TextState &ts = s.rec.ts;
                double pen = e.pen0;
                double lo = INFINITY, hi = -INFINITY;  // the matched glyphs' extent along the baseline
                for (int64_t i = 0; i < e.nbytes && e.glyph0 + i <= b; i++) {
                    const uint8_t c = bytes[i];
                    const double adv = (ts.font->adv[c] * ts.size + ts.char_space + (c == 32 ? ts.word_space : 0)) * ts.scale;
                    if (e.glyph0 + i >= a) {
                        lo = std::min(lo, std::min(pen, pen + adv));
                        hi = std::max(hi, std::max(pen, pen + adv));
                    }
                    pen += adv;
                }
                if (lo <= hi) box_union(&part, text_span_box(ts, s.trm, lo, hi));
            }
            add_match_box(rw, m, part);
        }
        rewrite_show(rw, s, bytewise ? nullptr : &gl, rw->mask.data());
    }
    if (rw->job->found != nullptr && nm > 0) {
        try {
            if (report_found(rw) < 0) return -1;
        } catch (const std::bad_alloc &) {
            return -1;
        }
    }
    if (rw->job->paint_covers)
        for (const auto &mb : rw->match_boxes)
            if (!box_empty(mb.second) && rectvec_push(&rw->rects, cover_of(mb.second)) < 0) return -1;
    rw->region_gone.clear();
    textscan_reset(&sc);
    return 0;
}

// Strings that hold the search text without showing it: those of a
// marked-content property list (BDC, DP: /ActualText, which readers copy
// and search in place of the glyphs, /Alt, /E, private keys), the operands
// of other operators, and strings inside a dictionary that a show operator
// was given. They are in the file all the same; the matched characters go.
// all: every string operand counts (not only those inside a dictionary).
void actual_text(RewriteRun *rw, const WalkOp &op, bool all) {
    const SearchText *search = rw->job->search;
    if (search == nullptr) return;
    int dicts = 0;
    for (int i = 0; i < op.nargs; i++) {
        const Token &v = op.args[i];
        if (v.kind == kTokDictOpen) dicts++;
        if (v.kind == kTokDictClose && dicts > 0) dicts--;
        if ((!all && dicts < 1) || (v.kind != kTokString && v.kind != kTokHexString)) continue;
        std::vector<uint8_t> b(static_cast<size_t>(v.end - v.start + 1));
        const int64_t n = string_decode(rw->data, v, b.data(), nullptr);
        // Characters with the bytes they came from.
        std::vector<char32_t> chars;
        std::vector<int64_t> from;   // first byte of each character
        std::vector<char32_t> mchars;
        std::vector<int64_t> mfrom;  // character of each matching character
        const bool be = n >= 2 && b[0] == 0xFE && b[1] == 0xFF;
        const bool le = n >= 2 && b[0] == 0xFF && b[1] == 0xFE;
        int64_t p = (be || le) ? 2 : 0;
        while (p < n) {
            char32_t c;
            const int64_t at = p;
            if (be || le) {
                if (p + 1 >= n) break;
                auto unit = [&](int64_t q) -> char32_t {
                    return be ? static_cast<char32_t>(b[q] << 8 | b[q + 1]) : static_cast<char32_t>(b[q + 1] << 8 | b[q]);
                };
                c = unit(p);
                p += 2;
                if (c >= 0xD800 && c < 0xDC00 && p + 1 < n) {
                    const char32_t lo = unit(p);
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                        p += 2;
                    }
                }
            } else {
                c = b[p++];
            }
            chars.push_back(c);
            from.push_back(at);
            char32_t m[3];
            const int k = search_chars(*search, c, m);
            for (int j = 0; j < k; j++) {
                mchars.push_back(m[j]);
                mfrom.push_back(static_cast<int64_t>(chars.size()) - 1);
            }
        }
        from.push_back(p);
        std::vector<MatchSpan> spans;
        if (find_matches(*search, mchars.data(), static_cast<int64_t>(mchars.size()), &spans) < 0)
            throw std::bad_alloc();
        if (spans.empty()) continue;
        std::vector<uint8_t> gone(chars.size(), 0);
        for (const MatchSpan &sp : spans)
            for (int64_t c = sp.start; c < sp.end; c++) gone[static_cast<size_t>(mfrom[static_cast<size_t>(c)])] = 1;
        std::string t;
        if (be || le) {
            t = "<FEFF";
            static const char kHex[] = "0123456789ABCDEF";
            for (size_t c = 0; c < chars.size(); c++) {
                if (gone[c]) continue;
                for (int64_t q = from[c]; q + 1 < from[c + 1] + 1 && q + 1 < n; q += 2) {
                    const uint8_t hi = be ? b[q] : b[q + 1], lo = be ? b[q + 1] : b[q];
                    t.push_back(kHex[hi >> 4]);
                    t.push_back(kHex[hi & 15]);
                    t.push_back(kHex[lo >> 4]);
                    t.push_back(kHex[lo & 15]);
                }
            }
            t.push_back('>');
        } else {
            t = "(";
            for (size_t c = 0; c < chars.size(); c++)
                if (!gone[c]) put_string_bytes(&t, b.data() + from[c], 1, false);
            t.push_back(')');
        }
        add_edit(rw, v.start, v.end, t);
    }
}

// A comment shows nothing, but it is in the file for anyone to read: one
// that holds the search text becomes an empty comment. The comments are the
// tokenizer's, and inline image data is passed over by its rule, so a
// comment is found exactly where the walker and every reader see one. Most
// content has no comment holding the text, so the bytes are asked first.
void comment_edits(RewriteRun *rw) {
    const SearchText *search = rw->job->search;
    if (search == nullptr || rw->len <= 0 || std::memchr(rw->data, '%', static_cast<size_t>(rw->len)) == nullptr)
        return;
    if (rw->pattern == nullptr) {
        rw->pattern.reset(new TextPattern);
        if (text_pattern_of(rw->pattern.get(), *search) < 0) throw std::bad_alloc();
    }
    if (!bytes_may_hold_pattern(rw->data, rw->len, *rw->pattern)) return;
    ContentLexer cl = content_lexer(rw->data, rw->len);
    Token t;
    while (lex_content_next(&cl, &t))
        if (t.kind == kTokComment && bytes_hold_pattern(rw->data + t.start, t.end - t.start, *rw->pattern))
            add_edit(rw, t.start, t.end, "%");
}

bool put(GrowBuf *out, const void *bytes, int64_t n) {
    buf_bytes(out, bytes, n);
    return out->data != nullptr;
}
bool put(GrowBuf *out, const char *text) { return put(out, text, static_cast<int64_t>(std::strlen(text))); }

// What a refusal says was not done: a region redaction has no text.
const char *not_done(const ContentJob &job) {
    return job.search != nullptr ? "the text was not redacted" : "no output written";
}

void oom_message(int page, const char *what) {
    set_error("out of memory rewriting a content stream of page %d " INKVEIL_DASH " %s", page, what);
}

}  // namespace

namespace {

// How far the rewritten bytes (prefix bytes in front, then the sorted
// edits) ever run ahead of the original bytes they replace, or -1 when an
// edit lies outside the content. Moving the original that far up first
// lets the rewrite be made in the same buffer without writing over a byte
// not yet read: removing text mostly shortens a stream, so the lead is a
// few bytes, where a second copy of a large page would be its whole size.
int64_t edits_lead(const RewriteRun &rw, int64_t len, int64_t prefix) {
    int64_t at = 0, w = prefix, lead = prefix;
    for (const Edit &e : rw.edits) {
        if (e.start < at) continue;  // as the copy skips it
        if (e.end < e.start || e.end > len || e.repl_len < 0) return -1;
        w += (e.start - at) + e.repl_len;
        lead = std::max(lead, w - e.end);
        at = e.end;
    }
    return lead;
}

// The rewrite made in buf, where the original len bytes now stand at
// buf + lead (see edits_lead): the same bytes, and the same *image_at, as
// the copy redact_content otherwise builds. Returns the new length.
int64_t edit_in_place(const RewriteRun &rw, uint8_t *buf, int64_t lead, int64_t len, const char *prefix,
                      int64_t open_image, int64_t *image_at) {
    const uint8_t *src = buf + lead;
    int64_t w = static_cast<int64_t>(std::strlen(prefix));
    std::memcpy(buf, prefix, static_cast<size_t>(w));
    int64_t at = 0;
    for (const Edit &e : rw.edits) {
        if (e.start < at) continue;
        if (open_image >= 0 && *image_at < 0 && open_image <= e.start) *image_at = w + (open_image - at);
        std::memmove(buf + w, src + at, static_cast<size_t>(e.start - at));
        w += e.start - at;
        if (e.repl_len > 0) {
            std::memcpy(buf + w, rw.repl.data() + e.repl, static_cast<size_t>(e.repl_len));
            w += e.repl_len;
        }
        at = e.end;
    }
    if (open_image >= 0 && *image_at < 0 && open_image >= at) *image_at = w + (open_image - at);
    std::memmove(buf + w, src + at, static_cast<size_t>(len - at));
    return w + (len - at);
}

}  // namespace

int redact_content(uint8_t *data, int64_t length, GrowBuf *out, const ContentJob &job,
                   int *modified, int64_t *counter, Flags<Rewrite> how) {
    const bool content_in_out = how.has(Rewrite::content_in_out);
    const bool paint = how.has(Rewrite::covers);
    const int64_t len = (data == nullptr || length < 0) ? 0 : length;
    RewriteRun rw;
    rw.job = &job;
    rw.data = data;
    rw.len = len;
    rw.default_use.page = job.page;
    rw.uses = job.use_count > 0 ? job.uses : &rw.default_use;
    rw.use_count = job.use_count > 0 ? job.use_count : 1;
    const int region_count = job.regions == nullptr ? 0 : job.region_count;
    try {
        region_grids(&rw, job.regions, region_count);
    } catch (const std::bad_alloc &) {
        oom_message(job.page, not_done(job));
        return -1;
    }
    // The cache's scan when it is free (its buffers outlive the stream).
    struct Lease {
        TextCache *cache;
        TextScan *scan;
        ~Lease() {
            if (scan != nullptr) scan_return(cache, scan);
        }
    } lease{job.cache, scan_borrow(job.cache)};
    rw.scan = lease.scan != nullptr ? lease.scan : &rw.own_scan;
    textscan_begin(rw.scan, job.search, data, len);

    bool in_text = false, dirty = false;
    std::vector<std::pair<int64_t, int64_t>> underflow;
    // A page's own content, in a region redaction of its images: the image
    // XObjects it draws, so that one drawn both under a region and clear of
    // it can be given a copy for the covered places (content/images.h).
    // Forms that can be copied are split the same way (content/forms.h).
    bool splits_images = job.images != nullptr && job.draws != nullptr && job.use_count == 0 && rw.regions_apply;
    std::vector<FormDraw> image_dos;
    std::vector<uint8_t> image_forms;  // whether each is a form
    std::vector<std::pair<int64_t, int64_t>> image_names;  // each Do's name operand
    std::vector<size_t> image_draw_at;  // each Do's place in job.draws
    int depth_end = 0;
    int64_t open_image = -1;
    try {
        ContentWalker w;
        if (walker_init(&w, job.doc, job.cache, data, len, job.res, Matrix{}) < 0) throw std::bad_alloc();
        if (job.has_clip) walker_set_clip(&w, job.clip);
        WalkOp op;
        for (;;) {
            const int r = walker_next(&w, &op);
            if (r == -1) throw std::bad_alloc();
            if (r < 0) {
                walker_page_limit_error(r, job.page, not_done(job));
                return -1;
            }
            if (r == 0) break;
            // Every string operand of an operator that shows none, a
            // marked-content property list included (an inline image's
            // samples are no strings).
            if (op.op != Op::Tj && op.op != Op::TJ && op.op != Op::Quote && op.op != Op::DQuote &&
                op.op != Op::InlineImage && op.nargs > 0)
                actual_text(&rw, op, true);
            switch (op.op) {
                case Op::BT:
                    if (textscan_object_ends(rw.scan) && flush(&rw) < 0) throw std::bad_alloc();
                    in_text = true;
                    break;
                case Op::ET:
                    if (textscan_object_ends(rw.scan) && flush(&rw) < 0) throw std::bad_alloc();
                    in_text = false;
                    break;
                case Op::Tj:
                case Op::TJ:
                case Op::Quote:
                case Op::DQuote: {
                    actual_text(&rw, op, false);
                    if (job.search == nullptr && !rw.regions_apply) break;
                    // A run of text goes on across text objects while a
                    // reader would read on (text/textscan.h).
                    if (textscan_breaks(rw.scan, op) && flush(&rw) < 0) throw std::bad_alloc();
                    const int a = textscan_add(rw.scan, op, walker_bytes(&w));
                    if (a < 0) throw std::bad_alloc();
                    if (rw.regions_apply && test_regions(&rw) < 0) throw std::bad_alloc();
                    if (a > 0 && flush(&rw) < 0) throw std::bad_alloc();
                    break;
                }
                case Op::BDC:
                    break;  // its strings are read below
                case Op::Do: {
                    ResValue v;
                    int oom = 0;
                    if (job.draws != nullptr && job.doc != nullptr && op.name.kind == kTokName &&
                        cached_resource(job.cache, job.doc, job.res, "XObject", data + op.name.start + 1,
                                        op.name.end - op.name.start - 1, &v, &oom) &&
                        v.num > 0) {
                        job.draws->push_back(FormDraw{v.num, op.ctm, -1, op.deep});
                        const SplitKind k = splits_images ? split_kind(&rw, v.num) : SplitKind{};
                        if (k.kind != SplitKind::none) {
                            // Read whole or not at all: a Do whose place is
                            // not sure, or that a new name could not stand
                            // in for, keeps every image and form of the
                            // page whole.
                            if (op.deep || op.nargs != 1) splits_images = false;
                            image_dos.push_back(FormDraw{v.num, op.ctm});
                            image_forms.push_back(k.kind == SplitKind::form ? 1 : 0);
                            image_names.emplace_back(op.name.start, op.name.end);
                            image_draw_at.push_back(job.draws->size() - 1);
                        }
                    }
                    if (oom) throw std::bad_alloc();
                    break;
                }
                case Op::InlineImage: {
                    if (job.images == nullptr || !rw.regions_apply) break;
                    std::string rep;
                    const int rc = redact_inline_image(job.images, job.doc, job.res, data, op, rw.uses, rw.use_count,
                                                       job.regions, region_count, &rep);
                    if (rc < 0) return -1;  // the message is set
                    if (rc > 0) add_edit(&rw, op.kw, op.end, rep);
                    break;
                }
                case Op::S:
                case Op::s:
                case Op::f:
                case Op::F:
                case Op::fstar:
                case Op::B:
                case Op::Bstar:
                case Op::b:
                case Op::bstar:
                    // A drawing wholly under a region (a signature, text as
                    // outlines) goes: its painting operator becomes n, which
                    // keeps a clip set with it.
                    if (rw.regions_apply && path_inside_region(rw, op)) add_edit(&rw, op.kw, op.end, "n");
                    break;
                case Op::sh:
                    // Dropped with its operand; the bytes on either side
                    // stay apart (an operator ends where a delimiter or
                    // white space begins).
                    if (rw.regions_apply && shading_inside_region(&rw, op)) add_edit(&rw, op.start, op.end, "");
                    break;
                case Op::Q:
                    if (op.underflow) underflow.emplace_back(op.kw, op.end);
                    break;
                case Op::cm:
                case Op::gs:
                case Op::W:
                case Op::Wstar:
                    if (op.depth == 0) dirty = true;
                    break;
                default:
                    break;
            }
        }
        if (flush(&rw) < 0) throw std::bad_alloc();
        depth_end = walker_depth(&w);
        open_image = walker_open_image(&w);
        if (splits_images && !image_dos.empty()) {
            // A form's place is covered where the regions would take
            // something from it there.
            // (A form drawn once on the page is not split: it is not asked.)
            std::vector<int8_t> covered(image_dos.size(), -1);
            std::unordered_map<int64_t, int> times;
            for (size_t i = 0; i < image_dos.size(); i++)
                if (image_forms[i]) times[image_dos[i].num]++;
            for (size_t i = 0; i < image_dos.size(); i++) {
                if (!image_forms[i]) continue;
                covered[i] = 1;
                if (times[image_dos[i].num] < 2) continue;
                ContentUse use;
                use.page = job.page;
                use.to_page = mat_mul(form_matrix(job.doc, doc_find(job.doc, image_dos[i].num)), image_dos[i].ctm);
                const int t = form_place_touched(job.doc, job.cache, job.regions, region_count, image_dos[i].num, use);
                if (t < 0) return -1;  // the message is set
                covered[i] = static_cast<int8_t>(t);
            }
            std::vector<std::string> names;
            std::vector<int32_t> splits;
            plan_image_splits(job.images, job.doc, job.res, job.page, job.regions, region_count, image_dos, covered,
                              &names, &splits);
            for (size_t i = 0; i < names.size(); i++) {
                if (names[i].empty()) continue;
                add_edit(&rw, image_names[i].first, image_names[i].second, "/" + names[i]);
                (*job.draws)[image_draw_at[i]].split = splits[i];
            }
        }
    } catch (const std::bad_alloc &) {
        oom_message(job.page, not_done(job));
        return -1;
    }
    if (rw.rects.oom) {
        oom_message(job.page, not_done(job));
        return -1;
    }
    if (rw.inexact) {
        set_error("a content stream of page %d shows the text to remove at font size 0 with character "
                  "spacing, where removing it would move the rest " INKVEIL_DASH " %s",
                  job.page, not_done(job));
        return -1;
    }
    try {
        comment_edits(&rw);
    } catch (const std::bad_alloc &) {
        oom_message(job.page, not_done(job));
        return -1;
    }
    if (counter != nullptr) *counter += rw.matches;

    // Regions are painted whole, whether or not a glyph was found inside:
    // images and paths under them are covered too.
    if (paint && job.paint_regions) {
        for (int k = 0; k < region_count; k++) {
            const Region &r = job.regions[k];
            if (!region_on_page(r, job.page)) continue;
            if (rectvec_push(&rw.rects, CoverRect{r.x, r.y, r.width, r.height}) != 0) {
                oom_message(job.page, not_done(job));
                return -1;
            }
        }
    }
    const bool cover = paint && rw.rects.count > 0;
    const bool wrap = cover && (dirty || depth_end > 0 || in_text);
    try {
        // A Q that would pop below the start pops a q put right before it
        // instead, so it stays the no-operation it was and leaves the
        // wrapper alone. (Dropping it could change what the bytes around it
        // read as: a BI whose dictionary it ended would become an image.)
        if (wrap)
            for (const auto &u : underflow) add_edit(&rw, u.first, u.second, "q Q");
        std::sort(rw.edits.begin(), rw.edits.end(),
                  [](const Edit &a, const Edit &b) { return a.start < b.start; });
    } catch (const std::bad_alloc &) {
        oom_message(job.page, not_done(job));
        return -1;
    }

    GrowBuf tmp;
    const bool rebuilt = !rw.edits.empty() || wrap;
    const int64_t lead = rebuilt && content_in_out ? edits_lead(rw, len, wrap ? 2 : 0) : -1;
    if (lead >= 0) {
        const int64_t start = out->length - len;
        buf_reserve(out, lead);
        if (out->data == nullptr) {
            oom_message(job.page, not_done(job));
            return -1;
        }
        uint8_t *at = out->data + start;
        if (lead > 0) std::memmove(at + lead, at, static_cast<size_t>(len));
        int64_t image_at = -1;
        const int64_t n = edit_in_place(rw, at, lead, len, wrap ? "q\n" : "", open_image, &image_at);
        out->length = start + n;
        out->data[out->length] = 0;
        if (image_at >= 0 && image_at <= n && find_image_end(at, n, image_at) >= 0) {
            set_error("a content stream of page %d holds an unterminated inline image that the "
                      "redaction would end early " INKVEIL_DASH " %s",
                      job.page, not_done(job));
            return -1;
        }
        bool ok = true;
        if (wrap) {
            ok = put(out, "\n");
            if (in_text) ok = ok && put(out, "ET\n");
            for (int d = 0; ok && d < depth_end; d++) ok = put(out, "Q\n");
            ok = ok && put(out, "Q");
        }
        if (!ok) {
            buf_free(out);
            oom_message(job.page, not_done(job));
            return -1;
        }
    } else if (rebuilt) {
        bool ok = true;
        if (wrap) ok = put(&tmp, "q\n");
        int64_t at = 0;
        int64_t image_at = -1;  // where the open image's data now starts
        for (const Edit &e : rw.edits) {
            if (e.start < at) continue;  // never overlapping; guards hostile input
            if (open_image >= 0 && image_at < 0 && open_image <= e.start)
                image_at = tmp.length + (open_image - at);
            ok = ok && put(&tmp, data + at, e.start - at);
            if (e.repl_len > 0) ok = ok && put(&tmp, rw.repl.data() + e.repl, e.repl_len);
            at = e.end;
        }
        if (open_image >= 0 && image_at < 0 && open_image >= at) image_at = tmp.length + (open_image - at);
        ok = ok && put(&tmp, data + at, len - at);
        if (!ok) {
            oom_message(job.page, not_done(job));
            return -1;
        }
        // After an image that never ended, everything was read as content.
        // A rewritten operator could hold an "EI" a reader would take for
        // the image's end, and read the rest differently: refuse.
        if (image_at >= 0 && image_at <= tmp.length && find_image_end(tmp.data, tmp.length, image_at) >= 0) {
            set_error("a content stream of page %d holds an unterminated inline image that the "
                      "redaction would end early " INKVEIL_DASH " %s",
                      job.page, not_done(job));
            return -1;
        }
        if (wrap) {
            ok = put(&tmp, "\n");
            if (in_text) ok = ok && put(&tmp, "ET\n");
            for (int d = 0; ok && d < depth_end; d++) ok = put(&tmp, "Q\n");
            ok = ok && put(&tmp, "Q");
        }
        if (!ok) {
            oom_message(job.page, not_done(job));
            return -1;
        }
        if (content_in_out) out->length -= len;
        if (!put(out, tmp.data, tmp.length)) {
            buf_free(out);
            oom_message(job.page, not_done(job));
            return -1;
        }
    } else if (content_in_out) {
        buf_reserve(out, 0);
        if (out->data == nullptr) {
            oom_message(job.page, not_done(job));
            return -1;
        }
    } else if (!put(out, data, len)) {
        buf_free(out);
        oom_message(job.page, not_done(job));
        return -1;
    }

    bool ok = true;
    if (cover) {
        float rgb[3] = {static_cast<float>(job.red) / 255.0f, static_cast<float>(job.green) / 255.0f,
                        static_cast<float>(job.blue) / 255.0f};
        for (float &v : rgb) v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        char line[kLineSize];
        ok = put(out, "\nq\n");
        // "%.4f %.4f %.4f rg\n": a float times 10000 is exact in a double,
        // so rounding it as printf rounds gives printf's digits.
        int n = 0;
        for (float v : rgb) {
            const long q = std::lrint(static_cast<double>(v) * 10000.0);  // 0 to 10000
            line[n++] = static_cast<char>('0' + q / 10000);
            line[n++] = '.';
            for (long d = 1000; d >= 1; d /= 10) line[n++] = static_cast<char>('0' + (q / d) % 10);
            line[n++] = ' ';
        }
        std::memcpy(line + n, "rg\n", 4);
        ok = ok && put(out, line);
        for (int k = 0; ok && k < rw.rects.count; k++) {
            const CoverRect &r = rw.rects.items[k];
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
        oom_message(job.page, not_done(job));
        return -1;
    }
    if (cover || !rw.edits.empty()) *modified = 1;
    return 0;
}

int redact_page_content(uint8_t *data, int64_t length, GrowBuf *out, const char *search,
                        const Region *regions, int region_count, int page, int red, int green,
                        int blue, int *modified, int64_t *counter, Flags<Rewrite> how) {
    SearchText st;
    const bool has_search = search != nullptr && search[0] != '\0';
    if (has_search && search_prepare(search, &st) < 0) {
        oom_message(page, "the text was not redacted");
        return -1;
    }
    TextCache cache;
    ContentJob job;
    job.cache = &cache;
    job.search = has_search ? &st : nullptr;
    job.regions = regions;
    job.region_count = regions == nullptr ? 0 : region_count;
    job.page = page;
    job.paint_regions = how.has(Rewrite::covers);
    job.paint_covers = how.has(Rewrite::covers);
    job.red = red;
    job.green = green;
    job.blue = blue;
    return redact_content(data, length, out, job, modified, counter, how);
}

bool content_holds_hidden_text(const uint8_t *data, int64_t len, const TextPattern &pattern) {
    if (data == nullptr || len <= 0) return false;
    // Comments and plain literal strings are raw bytes; only strings with
    // escapes or in hex need decoding to be read.
    const bool raw = bytes_may_hold_pattern(data, len, pattern);
    if (!raw && std::memchr(data, '\\', static_cast<size_t>(len)) == nullptr &&
        std::memchr(data, '<', static_cast<size_t>(len)) == nullptr)
        return false;
    ContentLexer cl = content_lexer(data, len);
    Token t;
    std::vector<uint8_t> buf;
    while (lex_content_next(&cl, &t)) {
        if (t.kind == kTokComment) {
            if (raw && bytes_hold_pattern(data + t.start, t.end - t.start, pattern)) return true;
        } else if ((t.kind == kTokString && (!t.plain || raw)) || t.kind == kTokHexString) {
            buf.resize(static_cast<size_t>(t.end - t.start + 1));
            const int64_t n = string_decode(data, t, buf.data(), nullptr);
            if (bytes_may_hold_pattern(buf.data(), n, pattern) && bytes_hold_pattern(buf.data(), n, pattern))
                return true;
        }
    }
    return false;
}

}  // namespace inkveil
