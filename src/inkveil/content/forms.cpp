// Form XObjects and annotation appearances: the content streams a page
// paints without naming them in its /Contents. A page reaches them through
// its resources (its own or inherited from an ancestor in the page tree):
// XObjects, tiling patterns, the groups of soft masks in its graphics
// states, the glyph procedures of Type3 fonts; and through every appearance
// of each of its annotations. What a stream paints is reached in turn
// through its own resources, to any depth: a work list, not recursion.
//
// Each stream found is rewritten with the same rewriter as page content and,
// when something was removed or covered, handed to the writer through the
// stream overrides under its own object number. The form map makes every
// stream be examined once per operation, however many pages or forms use it,
// which also stops forms that use themselves. For a region redaction the
// places each form is drawn at are gathered first (FormUses), so that the
// one rewrite of a form removes what a region covers at any of them.
//
// Everything here is skipped quietly when it does not parse: a reference
// that leads nowhere hides no text the writer would copy from it. The only
// failures are a stream that cannot be decoded and memory running out in the
// rewriter, both of which stop the whole operation.
#include "content/forms.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "content/images.h"
#include "content/pattern_cells.h"
#include "content/rewriter.h"
#include "decode/filter.h"
#include "pdf/objquery.h"
#include "pdf/references.h"
#include "pdf/scan.h"
#include "pdf/lexer.h"
#include "text/reading.h"
#include "text/textscan.h"

namespace inkveil {

namespace {

// Room for "the Form XObject stream (object " plus any 64-bit number.
constexpr int kFormDescSize = 96;

// How many objects of the page tree are asked for /Resources before the
// page is taken to have none; bounds a /Parent chain that loops.
constexpr int kMaxResourceAncestors = 64;

// Places one operation follows forms to, for the region tests.
constexpr int64_t kMaxFormUses = 1 << 16;

bool opens_dict(const uint8_t *buf, int64_t len, int64_t pos) {
    return pos + 1 < len && buf[pos] == '<' && buf[pos + 1] == '<';
}

// The numbers of the array value of /key in the object's dictionary: up to
// cap of them; returns how many were read.
int dict_numbers(const Document *doc, const ObjectEntry *e, const char *key, double *out, int cap) {
    const uint8_t *buf = nullptr;
    int64_t start = 0, end = 0;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    start = skip_ws(buf, end, start);
    const int64_t v = dict_value(buf, end, start, reinterpret_cast<const uint8_t *>(key),
                                 static_cast<int64_t>(std::strlen(key)));
    if (v < 0 || buf[v] != '[') return 0;
    Lexer lx{buf, end, v + 1};
    Token t;
    int n = 0;
    while (n < cap && lex_next(&lx, &t) && t.kind != kTokArrayClose) {
        if (t.kind != kTokNumber) return 0;
        out[n++] = t.num;
    }
    return n;
}

// Where an annotation's appearance lands on the page: its /BBox, mapped by
// its /Matrix, is fitted onto the annotation's /Rect.
bool appearance_matrix(const Document *doc, const ObjectEntry *annot, const ObjectEntry *form,
                       Matrix *out) {
    double rect[4], bbox[4];
    if (dict_numbers(doc, annot, "Rect", rect, 4) != 4 || dict_numbers(doc, form, "BBox", bbox, 4) != 4)
        return false;
    const Matrix m = form_matrix(doc, form);
    Box b;
    box_add(&b, bbox[0], bbox[1]);
    box_add(&b, bbox[2], bbox[3]);
    b = box_map(b, m);
    if (box_empty(b) || !(b.x1 - b.x0 > 0) || !(b.y1 - b.y0 > 0)) return false;
    const double rx0 = std::fmin(rect[0], rect[2]), rx1 = std::fmax(rect[0], rect[2]);
    const double ry0 = std::fmin(rect[1], rect[3]), ry1 = std::fmax(rect[1], rect[3]);
    const double sx = (rx1 - rx0) / (b.x1 - b.x0), sy = (ry1 - ry0) / (b.y1 - b.y0);
    const Matrix fit{sx, 0, 0, sy, rx0 - b.x0 * sx, ry0 - b.y0 * sy};
    *out = mat_mul(m, fit);
    return std::isfinite(out->a) && std::isfinite(out->d) && std::isfinite(out->e) && std::isfinite(out->f);
}

bool is_form_or_tiling(const Document *doc, const ObjectEntry *e, bool *pattern) {
    if (e == nullptr || !e->has_stream || e->dict_off < 0) return false;
    *pattern = !obj_name_is(doc, e, "Subtype", "Form");
    return !*pattern || obj_ref_value(doc, e, "PatternType") == 1;
}

// Appends the references of one resource category (/XObject, /Pattern,
// /ExtGState, /Font) of the given resources to out: every reference of the
// category's dictionary, nested ones included (an ExtGState written inline
// holds its soft mask's group only inside further dictionaries).
void collect_resource_refs(const Document *doc, int64_t res_num, const uint8_t *text,
                           int64_t text_len, int64_t dict_off, const char *category,
                           std::vector<int64_t> *out) {
    const uint8_t *buf = text;
    int64_t start = dict_off;
    int64_t end = text_len;
    if (res_num > 0) {
        const ObjectEntry *res = doc_find(doc, res_num);
        if (res == nullptr || !obj_range(doc, res, &buf, &start, &end)) return;
    }
    if (buf == nullptr || start < 0 || start >= end) return;

    // The category is the resource dictionary's own key: a /Font inside an
    // ExtGState or a /Pattern colour space names no category.
    int64_t pos = dict_value(buf, end, skip_ws(buf, end, start), reinterpret_cast<const uint8_t *>(category),
                             static_cast<int64_t>(std::strlen(category)));
    if (pos < 0) return;
    if (pos < end && is_digit(buf[pos])) {
        int64_t num = parse_int_at(buf, end, &pos);
        if (num <= 0) return;
        const ObjectEntry *xd = doc_find(doc, num);
        if (xd == nullptr || !obj_range(doc, xd, &buf, &start, &end)) return;
        pos = skip_ws(buf, end, start);
    }
    if (!opens_dict(buf, end, pos)) return;
    int64_t close = rd_dict_close(buf, end, pos, end);
    if (close < 0) return;
    for_each_reference(buf + pos, close - pos, [&](int64_t num, int64_t) {
        if (num > 0) out->push_back(num);
    });
}

// Every reference in the dictionary that opens at buf[pos], appended to out.
void refs_of_dict(const uint8_t *buf, int64_t end, int64_t pos, std::vector<int64_t> *out) {
    if (!opens_dict(buf, end, pos)) return;
    int64_t close = rd_dict_close(buf, end, pos, end);
    if (close < 0) close = end;
    for_each_reference(buf + pos, close - pos, [&](int64_t num, int64_t) {
        if (num > 0) out->push_back(num);
    });
}

// Every reference in the dictionary of object num, appended to out.
void refs_of_object(const Document *doc, int64_t num, std::vector<int64_t> *out) {
    const ObjectEntry *e = num > 0 ? doc_find(doc, num) : nullptr;
    const uint8_t *buf;
    int64_t start, end;
    if (e == nullptr || !obj_range(doc, e, &buf, &start, &end)) return;
    refs_of_dict(buf, end, skip_ws(buf, end, start), out);
}

// The appearance streams of an annotation: every stream its /AP names
// (/N, /R, /D), directly or through a dictionary of appearance states, the
// /AP dictionary and the state dictionaries inline or objects of their own;
// in the order they are written, each once.
void appearance_streams(const Document *doc, const ObjectEntry *annot, std::vector<int64_t> *out) {
    const uint8_t *buf = nullptr;
    int64_t end = 0;
    int64_t pos = obj_key_value(doc, annot, "AP", &buf, &end);
    if (pos < 0) return;
    std::vector<int64_t> refs;
    if (opens_dict(buf, end, pos)) {
        refs_of_dict(buf, end, pos, &refs);
    } else if (is_digit(buf[pos])) {
        refs_of_object(doc, parse_int_at(buf, end, &pos), &refs);
    }
    // Each object once, however often the dictionaries name it (a hostile
    // one can name one object a million times).
    std::unordered_set<int64_t> seen;
    auto add = [&](int64_t n) {
        if (seen.insert(n).second) out->push_back(n);
    };
    std::unordered_set<int64_t> expanded;
    for (int64_t n : refs) {
        if (!expanded.insert(n).second) continue;
        const ObjectEntry *e = doc_find(doc, n);
        if (e == nullptr) continue;
        if (e->has_stream) {
            add(n);
            continue;
        }
        // A dictionary of appearance states held as an object of its own.
        std::vector<int64_t> states;
        refs_of_object(doc, n, &states);
        for (int64_t m : states) {
            const ObjectEntry *f = doc_find(doc, m);
            if (f != nullptr && f->has_stream) add(m);
        }
    }
}

}  // namespace

void collect_resource_items(const Document *doc, int64_t res_num, const uint8_t *text,
                            int64_t text_len, int64_t dict_off, const ResourceRef &res,
                            std::vector<FormItem> *out) {
    std::vector<int64_t> refs;
    collect_resource_refs(doc, res_num, text, text_len, dict_off, "XObject", &refs);
    collect_resource_refs(doc, res_num, text, text_len, dict_off, "Pattern", &refs);
    for (int64_t n : refs) out->push_back(FormItem{n, FormKind::xobject, res});
    refs.clear();
    collect_resource_refs(doc, res_num, text, text_len, dict_off, "ExtGState", &refs);
    for (int64_t n : refs) out->push_back(FormItem{n, FormKind::gstate, res});
    refs.clear();
    collect_resource_refs(doc, res_num, text, text_len, dict_off, "Font", &refs);
    for (int64_t n : refs) out->push_back(FormItem{n, FormKind::font, res});
}

void collect_annotation_items(const Document *doc, const ObjectEntry *annot,
                              const ResourceRef &res, std::vector<FormItem> *out) {
    // Every appearance: /N, /R and /D, each a stream or a dictionary of
    // appearance states, inline or an object of its own; and the icons of a
    // widget's /MK (/I, /RI, /IX), which are forms too.
    std::vector<int64_t> refs;
    for (const char *key : {"AP", "MK"}) {
        const uint8_t *buf = nullptr;
        int64_t end = 0;
        int64_t pos = obj_key_value(doc, annot, key, &buf, &end);
        if (pos < 0) continue;
        if (opens_dict(buf, end, pos)) {
            refs_of_dict(buf, end, pos, &refs);
        } else if (is_digit(buf[pos])) {
            int64_t num = parse_int_at(buf, end, &pos);
            if (num > 0) refs.push_back(num);
        }
    }
    for (int64_t n : refs) out->push_back(FormItem{n, FormKind::appearance, res});
}

bool annotation_goes(const Document *doc, const ObjectEntry *annot) {
    return annot->num != doc->root_obj && obj_has_key(doc, annot, "Subtype") &&
           !obj_name_is(doc, annot, "Subtype", "Widget") && obj_type(doc, annot) == 0 &&
           !obj_has_key(doc, annot, "Kids") && !obj_name_is(doc, annot, "Type", "Catalog");
}

Matrix form_matrix(const Document *doc, const ObjectEntry *e) {
    double v[6];
    if (e == nullptr || dict_numbers(doc, e, "Matrix", v, 6) != 6) return Matrix{};
    for (double x : v)
        if (!std::isfinite(x)) return Matrix{};
    return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

namespace {

// The Do operators of form num, in its own space, read once (for page
// page_no, which a refusal names; 0 for none).
int inner_draws(const RedactContext &ctx, FormUses *uses, int64_t num, const ResourceRef &page_res,
                const std::vector<FormDraw> **out, int page_no) {
    auto it = uses->inner.find(num);
    if (it != uses->inner.end()) {
        *out = &it->second;
        return 1;
    }
    std::vector<FormDraw> &draws = uses->inner[num];
    *out = &draws;
    const ObjectEntry *e = doc_find(ctx.doc, num);
    bool pattern = false;
    if (!is_form_or_tiling(ctx.doc, e, &pattern)) return 1;  // a tiling cell draws like a form
    char desc[kFormDescSize];
    if (page_no > 0)
        std::snprintf(desc, sizeof desc, "the Form XObject stream (object %ld) on page %d", static_cast<long>(num),
                      page_no);
    else
        std::snprintf(desc, sizeof desc, "the Form XObject stream (object %ld)", static_cast<long>(num));
    GrowBuf scratch;
    int64_t len = 0;
    int failed = 0;
    const uint8_t *bytes = decode_stream_obj(ctx.doc, e, &scratch, &len, desc, ctx.search != nullptr ? kRefusalText : kRefusalOutput, &failed);
    if (failed) return -1;
    if (bytes == nullptr || len <= 0) return 1;
    ResourceRef res;
    if (!resources_of(ctx.doc, e, &res)) res = page_res;
    ContentWalker w;
    if (walker_init(&w, ctx.doc, ctx.cache, bytes, len, res, Matrix{}) < 0) throw std::bad_alloc();
    WalkOp op;
    for (;;) {
        const int r = walker_next(&w, &op);
        if (r == -1) throw std::bad_alloc();
        if (r < 0) {
            walker_limit_error(r, desc, ctx.search != nullptr ? kRefusalText : kRefusalOutput);
            return -1;
        }
        if (r == 0) break;
        if (op.op != Op::Do || op.name.kind != kTokName) continue;
        ResValue v;
        int oom = 0;
        if (cached_resource(ctx.cache, ctx.doc, res, "XObject", bytes + op.name.start + 1,
                            op.name.end - op.name.start - 1, &v, &oom) &&
            v.num > 0)
            draws.push_back(FormDraw{v.num, op.ctm});
        if (oom) throw std::bad_alloc();
    }
    return 1;
}

// The forms a place is reached through, outermost first: a form drawn
// inside itself is not drawn again there (readers stop such a loop).
struct FormChain {
    int64_t nums[kMaxFormDepth];
    int len = 0;
    bool holds(int64_t num) const {
        for (int i = 0; i < len; i++)
            if (nums[i] == num) return true;
        return false;
    }
};

int add_use(const RedactContext &ctx, FormUses *uses, int64_t num, const ContentUse &use, int depth,
            const ResourceRef &page_res, FormChain *chain);

// Places one pattern's cell may give what it draws through names of its
// own (forms, images), for one place of its parent; past them (or past half
// the bound on all places) the cell is emptied instead where they may show.
constexpr int64_t kMaxCellDrawPlaces = 4096;

// Notes use as a place of the space the patterns of res are drawn in. The
// forms and images a tiling cell draws are given the places of the cell's
// repetitions that may meet a region, so that they are redacted there as
// anywhere else they are drawn.
int add_pattern_parents(const RedactContext &ctx, FormUses *uses, const ResourceRef &res, const ContentUse &use,
                        int depth, FormChain *chain) {
    if (res.buf == nullptr) return 1;
    std::vector<int64_t> refs;
    collect_resource_refs(ctx.doc, 0, res.buf, res.end, res.start, "Pattern", &refs);
    std::vector<ContentUse> tiles;
    for (int64_t r : refs) {
        const ObjectEntry *e = doc_find(ctx.doc, r);
        bool pattern = false;
        if (!is_form_or_tiling(ctx.doc, e, &pattern) || !pattern) continue;
        // Past the bound the cell's places are no longer listed, and it is
        // emptied (a refusal would fail files whose forms were followed
        // well before patterns were).
        if (++uses->pattern_parent_total > kMaxFormUses) {
            uses->cells_overflowed.insert(r);
            continue;
        }
        uses->pattern_parents[r].push_back(use);
        if (pattern_cell_tiles(ctx.doc, e, {use}, ctx.regions, ctx.region_count, &tiles) != CellTiles::listed)
            continue;
        const std::vector<FormDraw> *draws = nullptr;
        if (inner_draws(ctx, uses, r, res, &draws, use.page) < 0) return -1;
        if (draws->empty()) continue;
        // The places given here stay well inside the bound on all places,
        // whose excess refuses the redaction.
        const double places = static_cast<double>(draws->size()) * static_cast<double>(tiles.size());
        if (places > static_cast<double>(kMaxCellDrawPlaces) ||
            static_cast<double>(uses->total) + places > static_cast<double>(kMaxFormUses / 2)) {
            uses->cells_unfollowed.insert(r);
            continue;
        }
        ResourceRef cell_res;
        if (!resources_of(ctx.doc, e, &cell_res)) cell_res = res;
        // draws lives in uses->inner, which add_use grows: its elements
        // keep their place as it does.
        for (const ContentUse &t : tiles)
            for (const FormDraw &d : *draws) {
                ContentUse inner;
                inner.page = t.page;
                inner.to_page = mat_mul(mat_mul(form_matrix(ctx.doc, doc_find(ctx.doc, d.num)), d.ctm), t.to_page);
                if (add_use(ctx, uses, d.num, inner, depth + 1, cell_res, chain) < 0) return -1;
            }
    }
    return 1;
}

int add_use(const RedactContext &ctx, FormUses *uses, int64_t num, const ContentUse &use, int depth,
            const ResourceRef &page_res, FormChain *chain) {
    if (chain->holds(num)) return 1;
    if (depth >= kMaxFormDepth) {
        // Its places are not followed: what a region covers there could
        // not be found, so nothing is redacted.
        static_assert(kMaxFormDepth == 17, "the message names the limit");
        set_error("page %d draws forms nested more than 17 deep, more than a region redaction can "
                  "follow \xE2\x80\x94 nothing was redacted",
                  use.page);
        return -1;
    }
    if (++uses->total > kMaxFormUses) {
        set_error("page %d draws its forms at more places than a region redaction can follow "
                  "\xE2\x80\x94 nothing was redacted",
                  use.page);
        return -1;
    }
    uses->by_form[num].push_back(use);
    // On the chain before its patterns' cells are followed too: a cell that
    // draws this form again is a loop, not drawn again.
    chain->nums[chain->len++] = num;
    if (const ObjectEntry *self = doc_find(ctx.doc, num);
        self != nullptr && self->has_stream && !obj_name_is(ctx.doc, self, "Subtype", "Image")) {
        ResourceRef res;
        if (!resources_of(ctx.doc, self, &res)) res = page_res;
        if (add_pattern_parents(ctx, uses, res, use, depth, chain) < 0) return -1;
    }
    const std::vector<FormDraw> *draws = nullptr;
    if (inner_draws(ctx, uses, num, page_res, &draws, use.page) < 0) return -1;
    // The map's elements keep their place as it grows, so the list is read
    // where it is (a copy per place would cost its length each time).
    for (const FormDraw &d : *draws) {
        const ObjectEntry *e = doc_find(ctx.doc, d.num);
        ContentUse inner;
        inner.page = use.page;
        inner.to_page = mat_mul(mat_mul(form_matrix(ctx.doc, e), d.ctm), use.to_page);
        if (add_use(ctx, uses, d.num, inner, depth + 1, page_res, chain) < 0) return -1;
    }
    chain->len--;
    return 1;
}

// A use of the copy that a form's split on one page made (d.split): the
// copy is made on first need. The images the form draws itself are the
// copy's to place; what else it draws is followed as from the form.
int add_copy_use(const RedactContext &ctx, FormUses *uses, const FormDraw &d, const ContentUse &use,
                 const ResourceRef &page_res) {
    size_t ci = 0;
    if (auto it = uses->copy_of_split.find(d.split); it != uses->copy_of_split.end()) {
        ci = it->second;
    } else {
        FormCopy c;
        c.num = d.num;
        c.page = use.page;
        c.split = d.split;
        uses->copies.push_back(std::move(c));
        ci = uses->copies.size() - 1;
        uses->copy_of_split.emplace(d.split, ci);
    }
    if (++uses->total > kMaxFormUses) {
        set_error("page %d draws its forms at more places than a region redaction can follow "
                  "\xE2\x80\x94 nothing was redacted",
                  use.page);
        return -1;
    }
    uses->copies[ci].uses.push_back(use);
    if (const ObjectEntry *self = doc_find(ctx.doc, d.num); self != nullptr) {
        ResourceRef res;
        if (!resources_of(ctx.doc, self, &res)) res = page_res;
        FormChain chain;
        if (add_pattern_parents(ctx, uses, res, use, 1, &chain) < 0) return -1;
    }
    const std::vector<FormDraw> *draws = nullptr;
    if (inner_draws(ctx, uses, d.num, page_res, &draws, use.page) < 0) return -1;
    for (const FormDraw &in : *draws) {
        const ObjectEntry *e = doc_find(ctx.doc, in.num);
        ContentUse inner;
        inner.page = use.page;
        inner.to_page = mat_mul(mat_mul(form_matrix(ctx.doc, e), in.ctm), use.to_page);
        if (e != nullptr && e->has_stream && obj_name_is(ctx.doc, e, "Subtype", "Image")) {
            if (++uses->total > kMaxFormUses) {
                set_error("page %d draws its forms at more places than a region redaction can follow "
                          "\xE2\x80\x94 nothing was redacted",
                          use.page);
                return -1;
            }
            uses->copies[ci].images[in.num].push_back(inner);
            continue;
        }
        FormChain chain;
        chain.nums[chain.len++] = d.num;
        if (add_use(ctx, uses, in.num, inner, 1, page_res, &chain) < 0) return -1;
    }
    return 1;
}

}  // namespace

bool form_copyable(const Document *doc, const ObjectEntry *e, Matrix *bbox_unit) {
    if (e == nullptr || !e->has_stream || e->dict_off < 0 || !obj_name_is(doc, e, "Subtype", "Form") ||
        !obj_dict_closes(doc, e))
        return false;
    ResourceRef res;
    double bb[4];
    if (!resources_of(doc, e, &res) || dict_numbers(doc, e, "BBox", bb, 4) != 4) return false;
    for (double v : bb)
        if (!std::isfinite(v)) return false;
    const double x0 = std::fmin(bb[0], bb[2]), y0 = std::fmin(bb[1], bb[3]);
    const double w = std::fmax(bb[0], bb[2]) - x0, h = std::fmax(bb[1], bb[3]) - y0;
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return false;
    *bbox_unit = Matrix{w, 0, 0, h, x0, y0};
    return true;
}

int form_place_touched(const Document *doc, TextCache *cache, const Region *regions, int region_count, int64_t num,
                       const ContentUse &use) {
    const ObjectEntry *e = doc_find(doc, num);
    Matrix unit;
    ResourceRef res;
    if (!form_copyable(doc, e, &unit) || !resources_of(doc, e, &res)) return 1;
    if (!image_place_covered(mat_mul(unit, use.to_page), regions, region_count, use.page)) return 0;
    char desc[kFormDescSize];
    std::snprintf(desc, sizeof desc, "the Form XObject stream (object %ld) on page %d", static_cast<long>(num), use.page);
    GrowBuf scratch;
    int64_t len = 0;
    int failed = 0;
    const uint8_t *bytes = decode_stream_obj(doc, e, &scratch, &len, desc, kRefusalOutput, &failed);
    if (failed) return -1;
    if (bytes == nullptr || len <= 0) return 0;
    ContentJob job;
    job.doc = doc;
    job.cache = cache;
    job.res = res;
    job.regions = regions;
    job.region_count = region_count;
    job.uses = &use;
    job.use_count = 1;
    job.page = use.page;
    job.paint_regions = false;
    job.paint_covers = false;
    job.clip = Box{unit.e, unit.f, unit.e + unit.a, unit.f + unit.d};
    job.has_clip = true;
    std::vector<FormDraw> draws;
    job.draws = &draws;
    GrowBuf out;
    int modified = 0;
    if (redact_content(const_cast<uint8_t *>(bytes), len, &out, job, &modified, nullptr, {}) < 0) return -1;
    if (modified) return 1;
    for (const FormDraw &d : draws) {
        const ObjectEntry *i = doc_find(doc, d.num);
        if (i != nullptr && i->has_stream && obj_name_is(doc, i, "Subtype", "Image") &&
            image_place_covered(mat_mul(d.ctm, use.to_page), regions, region_count, use.page))
            return 1;
    }
    return 0;
}

int form_inner_draws(const RedactContext &ctx, FormUses *uses, int64_t num, const ResourceRef &page_res,
                     const std::vector<FormDraw> **out) {
    try {
        return inner_draws(ctx, uses, num, page_res, out, 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
}

int form_uses_add_page(const RedactContext &ctx, FormUses *uses, const ObjectEntry *page,
                       int page_no, const std::vector<FormDraw> &draws) {
    ResourceRef page_res;
    page_resources(ctx.doc, page, &page_res);
    try {
        ContentUse own;
        own.page = page_no;
        FormChain chain;
        if (add_pattern_parents(ctx, uses, page_res, own, 0, &chain) < 0) return -1;
        for (const FormDraw &d : draws) {
            ContentUse use;
            use.page = page_no;
            const ObjectEntry *e = doc_find(ctx.doc, d.num);
            use.to_page = mat_mul(form_matrix(ctx.doc, e), d.ctm);
            if (ctx.images != nullptr && d.split >= 0 && static_cast<size_t>(d.split) < ctx.images->splits.size() &&
                ctx.images->splits[static_cast<size_t>(d.split)].form) {
                if (add_copy_use(ctx, uses, d, use, page_res) < 0) return -1;
                continue;
            }
            // A Do whose place is not sure gives its form no copy.
            if (ctx.images != nullptr && !d.deep && e != nullptr && e->has_stream &&
                obj_name_is(ctx.doc, e, "Subtype", "Form"))
                uses->direct.push_back(DirectUse{d.num, page_no, uses->by_form[d.num].size()});
            FormChain chain;
            if (add_use(ctx, uses, d.num, use, 0, page_res, &chain) < 0) return -1;
        }
        auto annots = std::make_unique_for_overwrite<int64_t[]>(kMaxPageAnnots);
        const int count = collect_refs_in_array(ctx.doc, page, annots.get(), kMaxPageAnnots);
        std::vector<int64_t> streams;
        for (int i = 0; i < count; i++) {
            const ObjectEntry *annot = doc_find(ctx.doc, annots[static_cast<size_t>(i)]);
            if (annot == nullptr || annotation_goes(ctx.doc, annot)) continue;
            // Every appearance is drawn at the annotation's place, the
            // rollover and down ones and each state of a check box as much
            // as the normal one.
            streams.clear();
            appearance_streams(ctx.doc, annot, &streams);
            for (int64_t ap : streams) {
                const ObjectEntry *form = doc_find(ctx.doc, ap);
                ContentUse use;
                use.page = page_no;
                if (form == nullptr || !appearance_matrix(ctx.doc, annot, form, &use.to_page)) continue;
                FormChain chain;
                if (add_use(ctx, uses, ap, use, 0, page_res, &chain) < 0) return -1;
            }
        }
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
    return 1;
}

namespace {

// The walk over everything one page paints besides its content: a work
// list in place of recursion, so that forms nested to any depth are
// reached; the form map stops cycles and repeats.
struct FormWalk {
    const RedactContext &ctx;
    uint8_t *form_map;
    GrowBuf *overrides;
    int page_no;
    const FormUses *uses;
    FormResult *result;
    std::vector<FormItem> todo;

    void push(const FormItem &it) {
        if (it.num > 0 && it.num <= ctx.doc->highest_obj && !form_map[it.num]) todo.push_back(it);
    }

    // Pushes a list so that it comes off the work list in its own order:
    // the walk then goes depth first in the order things are listed, as a
    // recursive one would.
    void push_all(const std::vector<FormItem> &items) {
        for (size_t i = items.size(); i-- > 0;) push(items[i]);
    }

    // What the resources of e (res when it has none) can paint.
    void push_resources_of(const ObjectEntry *e, const ResourceRef &res) {
        int64_t res_num = 0;
        const uint8_t *text = nullptr;
        int64_t text_len = 0, dict_off = 0;
        if (!obj_resources(ctx.doc, e, &res_num, &text, &text_len, &dict_off)) return;
        std::vector<FormItem> items;
        collect_resource_items(ctx.doc, res_num, text, text_len, dict_off, res, &items);
        push_all(items);
    }

    // Whether a Do of a cell may paint under a region at one of its tiles:
    // an image's unit square or a form's /BBox there (any other form counts).
    bool cell_draws_covered(const std::vector<FormDraw> &draws, const std::vector<ContentUse> &tiles) const {
        for (const FormDraw &d : draws) {
            const ObjectEntry *x = doc_find(ctx.doc, d.num);
            const bool image = x != nullptr && x->has_stream && obj_name_is(ctx.doc, x, "Subtype", "Image");
            Matrix unit;
            if (!image && !form_copyable(ctx.doc, x, &unit)) return true;
            const Matrix at = image ? d.ctm : mat_mul(unit, mat_mul(form_matrix(ctx.doc, x), d.ctm));
            for (const ContentUse &t : tiles)
                if (image_place_covered(mat_mul(at, t.to_page), ctx.regions, ctx.region_count, t.page)) return true;
        }
        return false;
    }

    // Whether the cell's resources (a page's, when it has none) name a
    // pattern besides the cell itself: one it may paint with.
    bool names_patterns(int64_t self, const ResourceRef &res) const {
        if (res.buf == nullptr) return false;
        std::vector<int64_t> refs;
        collect_resource_refs(ctx.doc, 0, res.buf, res.end, res.start, "Pattern", &refs);
        for (int64_t r : refs)
            if (r != self) return true;
        return false;
    }

    // A tiling pattern's cell left with nothing to draw: what it held may
    // show under a region and cannot be taken out at those places alone.
    // The read-back asks the same of the output, whose cell is then empty.
    int empty_cell(int64_t num, const uint8_t *bytes, int64_t len, FormKind kind) {
        bool blank = true;
        for (int64_t i = 0; i < len && blank; i++) blank = is_pdf_ws(bytes[i]);
        if (blank) return 1;
        if (result->check) {
            if (result->first_changed == 0) {
                result->first_changed = num;
                result->first_kind = kind;
            }
            return 1;
        }
        result->changed = 1;
        if (overrides != nullptr) {
            buf_free(&overrides[num]);
            buf_str(&overrides[num], "\n");
        }
        return 1;
    }

    // Rewrites the stream of e, drawn with res. covers: a form or an
    // appearance, which gets covers and the region tests at its places; a
    // pattern cell or a glyph procedure gets neither (it is repeated in its
    // own space; the page's covers hide the area).
    int rewrite(int64_t num, const ObjectEntry *e, const ResourceRef &res, bool covers,
                FormKind kind) {
        char desc[kFormDescSize];
        std::snprintf(desc, sizeof desc, "the Form XObject stream (object %ld) on page %d",
                      static_cast<long>(num), page_no);
        GrowBuf scratch;
        int64_t len = 0;
        int failed = 0;
        const uint8_t *bytes = decode_stream_obj(ctx.doc, e, &scratch, &len, desc,
                                                 ctx.search != nullptr ? kRefusalText : kRefusalOutput,
                                                 &failed);
        if (failed) return -1;
        if (bytes == nullptr || len <= 0) return 1;
        if (result->read != nullptr) result->read->push_back(num);
        // The read-back of a text redaction: the text layer's matches, read
        // in the order drawn and in the order of the stream's space, then
        // the strings and comments shown by nothing.
        if (result->check && ctx.region_count == 0 && ctx.search != nullptr) {
            int64_t drawn = 0, placed = 0;
            const int rc = text_check_matches(ctx.doc, ctx.cache, bytes, len, res, *ctx.search, &drawn, &placed);
            if (rc < 0) {
                if (rc == -1) set_error("out of memory");
                else walker_limit_error(rc, desc, kRefusalOutput);
                return -1;
            }
            if (result->first_changed == 0 &&
                (drawn > 0 || placed > 0 || (ctx.hidden != nullptr && content_holds_hidden_text(bytes, len, *ctx.hidden)))) {
                result->first_changed = num;
                result->first_kind = kind;
            }
            return 1;
        }
        // A tiling pattern's cell under regions: tested at each repetition
        // that may meet one (content/pattern_cells.h).
        std::vector<ContentUse> tiles;
        CellTiles cell = CellTiles::none;
        if (!covers && kind == FormKind::xobject && ctx.region_count > 0 && uses != nullptr) {
            auto pp = uses->pattern_parents.find(num);
            if (pp != uses->pattern_parents.end())
                cell = pattern_cell_tiles(ctx.doc, e, pp->second, ctx.regions, ctx.region_count, &tiles);
        }
        if (!covers && kind == FormKind::xobject && ctx.region_count > 0 && uses != nullptr &&
            uses->cells_overflowed.count(num) > 0)
            cell = CellTiles::whole;
        if (cell == CellTiles::whole) return empty_cell(num, bytes, len, kind);
        std::vector<FormDraw> draws;
        GrowBuf out;
        int modified = 0;
        int64_t matches = 0;
        ContentJob job;
        job.doc = ctx.doc;
        job.cache = ctx.cache;
        job.res = res;
        job.search = ctx.search;
        job.term_tally = ctx.term_tally;
        job.glyph_tally = ctx.glyph_tally;
        job.page = page_no;
        job.red = ctx.red;
        job.green = ctx.green;
        job.blue = ctx.blue;
        job.images = ctx.images;
        // Regions are page places: a form is tested at every place it is
        // drawn, and painted over by the page, never from inside. The
        // read-back paints nothing: what it asks is whether anything is
        // left to remove.
        job.paint_regions = false;
        job.paint_covers = covers && !result->check;
        if (covers && uses != nullptr && ctx.region_count > 0) {
            auto it = uses->by_form.find(num);
            if (it != uses->by_form.end() && !it->second.empty()) {
                job.regions = ctx.regions;
                job.region_count = ctx.region_count;
                job.uses = it->second.data();
                job.use_count = static_cast<int>(it->second.size());
                // A form (an appearance too) paints nothing outside its
                // /BBox, in its own space.
                double bb[4];
                if (dict_numbers(ctx.doc, e, "BBox", bb, 4) == 4 && std::isfinite(bb[0]) && std::isfinite(bb[1]) &&
                    std::isfinite(bb[2]) && std::isfinite(bb[3])) {
                    job.clip = Box{std::fmin(bb[0], bb[2]), std::fmin(bb[1], bb[3]), std::fmax(bb[0], bb[2]),
                                   std::fmax(bb[1], bb[3])};
                    job.has_clip = true;
                }
            }
        }
        job.found = ctx.found;
        job.found_context = ctx.found_context;
        const size_t found_before = ctx.found != nullptr ? ctx.found->size() : 0;
        if (cell == CellTiles::listed) {
            job.regions = ctx.regions;
            job.region_count = ctx.region_count;
            job.uses = tiles.data();
            job.use_count = static_cast<int>(tiles.size());
            job.has_clip = pattern_cell_box(ctx.doc, e, &job.clip);
            job.draws = &draws;
        }
        if (redact_content(const_cast<uint8_t *>(bytes), len, &out, job, &modified, &matches) < 0)
            return -1;
        if (ctx.found != nullptr)
            for (size_t f = found_before; f < ctx.found->size(); f++) (*ctx.found)[f].stream = num;
        // What the cell draws through names of its own is redacted at the
        // cell's repetitions (form_uses_add_page), unless there were too
        // many of them, and further patterns are not followed there: a cell
        // that could show any of that under a region is emptied.
        if (cell == CellTiles::listed && ((uses->cells_unfollowed.count(num) > 0 && cell_draws_covered(draws, tiles)) ||
                                          names_patterns(num, res)))
            return empty_cell(num, bytes, len, kind);
        result->matches += matches;
        if (result->check && !modified && ctx.hidden != nullptr &&
            content_holds_hidden_text(bytes, len, *ctx.hidden))
            modified = 1;
        if (result->check && modified && result->first_changed == 0) {
            result->first_changed = num;
            result->first_kind = kind;
        }
        if (modified) {
            result->changed = 1;
            if (overrides != nullptr) {
                buf_free(&overrides[num]);
                overrides[num] = std::move(out);
            }
        }
        return 1;
    }

    // One item. Marked before its kind is tested, so that an image reached
    // from many places is looked at only once as well.
    int visit(const FormItem &it) {
        const Document *doc = ctx.doc;
        const int64_t num = it.num;
        if (form_map[num]) return 1;
        const ObjectEntry *e = doc_find(doc, num);
        if (e == nullptr) return 1;
        form_map[num] = 1;
        switch (it.kind) {
            case FormKind::xobject:
            case FormKind::appearance: {
                if (!e->has_stream) {
                    // A dictionary of appearance states names its streams.
                    if (it.kind == FormKind::appearance) {
                        std::vector<int64_t> refs;
                        refs_of_object(doc, num, &refs);
                        for (size_t i = refs.size(); i-- > 0;)
                            push(FormItem{refs[i], FormKind::appearance, it.res});
                    }
                    return 1;
                }
                if (e->dict_off < 0 || obj_name_is(doc, e, "Subtype", "Image")) return 1;
                // A tiling pattern's cell is a content stream like a form's,
                // and text painted through it shows just the same. An
                // appearance stream is a form whatever its dictionary says.
                bool pattern = false;
                const bool form = it.kind == FormKind::appearance || (is_form_or_tiling(doc, e, &pattern) && !pattern);
                if (!form && !is_form_or_tiling(doc, e, &pattern)) return 1;
                ResourceRef res;
                if (!resources_of(doc, e, &res)) res = it.res;
                if (rewrite(num, e, res, form, it.kind) < 0) return -1;
                push_resources_of(e, res);
                return 1;
            }
            case FormKind::glyph:
                // A Type3 glyph procedure: drawn in glyph space, so, as in a
                // pattern cell, text is removed without covers.
                if (!e->has_stream || e->dict_off < 0) return 1;
                return rewrite(num, e, it.res, false, FormKind::glyph);
            case FormKind::gstate: {
                // A graphics state (or its soft mask dictionary) held as an
                // object of its own; a soft mask's /G is a form.
                if (e->has_stream) {
                    form_map[num] = 0;  // a form listed here directly
                    push(FormItem{num, FormKind::xobject, it.res});
                    return 1;
                }
                std::vector<int64_t> refs;
                refs_of_object(doc, num, &refs);
                for (size_t i = refs.size(); i-- > 0;) {
                    const ObjectEntry *r = doc_find(doc, refs[i]);
                    push(FormItem{refs[i],
                                  r != nullptr && r->has_stream ? FormKind::xobject : FormKind::gstate,
                                  it.res});
                }
                return 1;
            }
            case FormKind::font: {
                // Only a Type3 font draws with content streams: its glyph
                // procedures, with the font's own resources.
                if (e->has_stream || !obj_name_is(doc, e, "Subtype", "Type3")) return 1;
                ResourceRef res;
                if (!resources_of(doc, e, &res)) res = it.res;
                const uint8_t *buf = nullptr;
                int64_t end = 0;
                int64_t pos = obj_key_value(doc, e, "CharProcs", &buf, &end);
                std::vector<int64_t> procs;
                if (pos >= 0 && opens_dict(buf, end, pos)) {
                    refs_of_dict(buf, end, pos, &procs);
                } else if (pos >= 0 && is_digit(buf[pos])) {
                    refs_of_object(doc, parse_int_at(buf, end, &pos), &procs);
                }
                for (size_t i = procs.size(); i-- > 0;) push(FormItem{procs[i], FormKind::glyph, res});
                push_resources_of(e, res);
                return 1;
            }
        }
        return 1;
    }

    int run() {
        try {
            while (!todo.empty()) {
                FormItem it = todo.back();
                todo.pop_back();
                if (visit(it) < 0) return -1;
            }
        } catch (const std::bad_alloc &) {
            set_error("out of memory");
            return -1;
        }
        return 1;
    }
};

}  // namespace

int redact_form_obj(const RedactContext &ctx, int64_t num, uint8_t *form_map, GrowBuf *overrides,
                    int page_no, const ResourceRef &page_res, const FormUses *uses,
                    FormResult *result) {
    FormWalk w{ctx, form_map, overrides, page_no, uses, result, {}};
    w.push(FormItem{num, FormKind::xobject, page_res});
    return w.run();
}

namespace {

// Whether object e is a stream or font redact_unvisited_forms would walk
// when form_map does not mark it.
bool unvisited_candidate(const Document *doc, const ObjectEntry *e, const uint8_t *form_map,
                         bool *is_font) {
    const int64_t n = e->num;
    if (n <= 0 || n > doc->highest_obj || form_map[n] || e->dict_off < 0) return false;
    bool pattern = false;
    *is_font = false;
    if (e->has_stream) return is_form_or_tiling(doc, e, &pattern);
    *is_font = obj_name_is(doc, e, "Subtype", "Type3");
    return *is_font;
}

}  // namespace

bool page_media_box(const Document *doc, const ObjectEntry *page, Box *out) {
    const ObjectEntry *node = page;
    for (int i = 0; i < kMaxResourceAncestors && node != nullptr; i++) {
        double v[4];
        if (dict_numbers(doc, node, "MediaBox", v, 4) == 4) {
            if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3])))
                return false;
            *out = Box{std::fmin(v[0], v[2]), std::fmin(v[1], v[3]), std::fmax(v[0], v[2]), std::fmax(v[1], v[3])};
            return true;
        }
        const int64_t parent = obj_ref_value(doc, node, "Parent");
        node = parent > 0 ? doc_find(doc, parent) : nullptr;
    }
    return false;
}

bool unvisited_forms_remain(const Document *doc, const uint8_t *form_map) {
    for (int32_t i = 0; i < doc->object_count; i++) {
        bool font = false;
        if (unvisited_candidate(doc, &doc->objects[i], form_map, &font)) return true;
    }
    return false;
}

int redact_unvisited_forms(const RedactContext &ctx, uint8_t *form_map, GrowBuf *overrides,
                           FormResult *result, const uint8_t *skip) {
    const Document *doc = ctx.doc;
    FormWalk w{ctx, form_map, overrides, 0, nullptr, result, {}};
    for (int32_t i = 0; i < doc->object_count; i++) {
        const ObjectEntry *e = &doc->objects[i];
        const int64_t n = e->num;
        bool font = false;
        if (!unvisited_candidate(doc, e, form_map, &font)) continue;
        if (skip != nullptr && skip[n]) continue;
        w.push(FormItem{n, font ? FormKind::font : FormKind::xobject, ResourceRef{}});
        if (w.run() < 0) return -1;
    }
    return 1;
}

int redact_page_forms(const RedactContext &ctx, const ObjectEntry *page, int page_no,
                      uint8_t *form_map, GrowBuf *overrides, const FormUses *uses,
                      FormResult *result, FormCache *cache) {
    const Document *doc = ctx.doc;
    FormWalk w{ctx, form_map, overrides, page_no, uses, result, {}};
    ResourceRef page_res;
    page_resources(doc, page, &page_res);
    try {
        // Resources are inheritable: the nearest object up the page tree
        // with a usable /Resources entry supplies them.
        FormCache local;
        if (cache == nullptr) cache = &local;
        const FormCache::Node *holder = nullptr;
        const ObjectEntry *node = page;
        for (int i = 0; i < kMaxResourceAncestors && node != nullptr; i++) {
            auto [it, fresh] = cache->nodes.try_emplace(node->num);
            FormCache::Node &info = it->second;
            if (fresh) {
                info.usable = obj_resources(doc, node, &info.res_num, &info.text, &info.text_len,
                                            &info.dict_off);
                info.parent = info.usable ? 0 : obj_ref_value(doc, node, "Parent");
                if (info.usable && info.res_num > 0) {
                    auto [r, first] = cache->resources.try_emplace(info.res_num);
                    if (first) collect_resource_items(doc, info.res_num, nullptr, 0, 0, page_res, &r->second);
                    info.items = r->second;
                } else if (info.usable && info.text != nullptr) {
                    collect_resource_items(doc, info.res_num, info.text, info.text_len,
                                           info.dict_off, page_res, &info.items);
                }
            }
            if (info.usable) {
                holder = &info;
                break;
            }
            node = info.parent > 0 ? doc_find(doc, info.parent) : nullptr;
        }
        if (holder != nullptr) w.push_all(holder->items);
        if (w.run() < 0) return -1;

        auto annots = std::make_unique_for_overwrite<int64_t[]>(kMaxPageAnnots);
        const int count = collect_refs_in_array(doc, page, annots.get(), kMaxPageAnnots);
        std::vector<FormItem> items;
        for (int i = 0; i < count; i++) {
            const ObjectEntry *annot = doc_find(doc, annots[static_cast<size_t>(i)]);
            if (annot == nullptr || annotation_goes(doc, annot)) continue;
            items.clear();
            collect_annotation_items(doc, annot, page_res, &items);
            w.push_all(items);
            if (w.run() < 0) return -1;
        }
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
    return 1;
}

}  // namespace inkveil
