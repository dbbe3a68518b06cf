// Images under a region redaction (see images.h).
#include "content/images.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "base/error.h"
#include "content/glyphs.h"
#include "pdf/dict_edit.h"
#include "pdf/objquery.h"

namespace inkveil {

namespace {

void to_ctm(const Matrix &m, double out[6]) {
    out[0] = m.a;
    out[1] = m.b;
    out[2] = m.c;
    out[3] = m.d;
    out[4] = m.e;
    out[5] = m.f;
}

// The regions of one page in default user space.
std::vector<UserRect> page_rects(const Region *regions, int count, int page) {
    std::vector<UserRect> out;
    for (int i = 0; i < count; i++) {
        const Region &r = regions[i];
        if (!region_on_page(r, page)) continue;
        out.push_back(UserRect{r.x, r.y, static_cast<double>(r.x) + r.width, static_cast<double>(r.y) + r.height});
    }
    return out;
}

// The places of one image: each use's CTM with its page's regions. The
// rectangles live in rects (one vector a place, kept while the job runs).
struct Places {
    std::vector<std::vector<UserRect>> rects;
    std::vector<ImagePlace> places;
    int first_page = 0;
};

void add_place(Places *p, const Matrix &ctm, int page, const Region *regions, int count) {
    std::vector<UserRect> r = page_rects(regions, count, page);
    if (r.empty()) return;
    if (p->first_page == 0) p->first_page = page;
    p->rects.push_back(std::move(r));
    ImagePlace place;
    to_ctm(ctm, place.ctm);
    p->places.push_back(place);
}

// Points each place at its rectangles (after every push: the vectors have
// stopped moving) and fills the job's main place and further places.
bool fill_job(Places *p, ImageRedactJob *job) {
    if (p->places.empty()) return false;
    for (size_t i = 0; i < p->places.size(); i++) {
        p->places[i].regions = p->rects[i].data();
        p->places[i].region_count = static_cast<int>(p->rects[i].size());
    }
    std::copy(p->places[0].ctm, p->places[0].ctm + 6, job->ctm);
    job->regions = p->places[0].regions;
    job->region_count = p->places[0].region_count;
    job->more_places = p->places.size() > 1 ? &p->places[1] : nullptr;
    job->more_count = static_cast<int>(p->places.size()) - 1;
    return true;
}

// Colour spaces an inline image names by resource (/CS /CS0).
struct InlineSource {
    const Document *doc;
    const ResourceRef *res;
};

bool inline_colorspace(const void *ctx, const char *name, const uint8_t **buf, int64_t *len, int64_t *pos) {
    const InlineSource *s = static_cast<const InlineSource *>(ctx);
    ResValue v;
    if (!resource_lookup(s->doc, *s->res, "ColorSpace", reinterpret_cast<const uint8_t *>(name),
                         static_cast<int64_t>(std::strlen(name)), &v))
        return false;
    if (v.num > 0) {
        FetchedObj f;
        ObjSource d = doc_source(s->doc);
        if (!d.fetch(d.ctx, v.num, &f)) return false;
        *buf = f.buf;
        *len = f.len;
        *pos = f.pos;
        return true;
    }
    if (v.buf == nullptr) return false;
    *buf = v.buf;
    *len = v.end;
    *pos = v.off;
    return true;
}

char *dup_text(const std::string &s) {
    char *t = static_cast<char *>(std::malloc(s.size() + 1));
    if (t == nullptr) return nullptr;
    std::memcpy(t, s.data(), s.size());
    t[s.size()] = '\0';
    return t;
}

// Keeps one rewritten stream as the object's replacement. The resolver
// then answers for the object with the new version: a mask two images
// share is redacted for the second starting from what the first left.
int keep_rewrite(ImageRewrite *rw, int64_t num, ImageOutputs *out, const char *desc, Resolver *resolver) {
    char **dict_overrides = out->dict_overrides;
    GrowBuf *stream_overrides = out->stream_overrides;
    const int64_t map_size = out->map_size;
    if (!rw->changed || num <= 0 || num >= map_size) return 0;
    char *text = dup_text(rw->dict);
    if (text == nullptr) {
        set_error("out of memory redacting %s", desc);
        return -1;
    }
    std::free(dict_overrides[num]);
    dict_overrides[num] = text;
    stream_overrides[num] = std::move(rw->data);
    if (out->whole != nullptr) out->whole[num] = 1;
    if (resolver != nullptr)
        resolver_replace(resolver, num, rw->dict, stream_overrides[num].data, stream_overrides[num].length);
    return 0;
}

}  // namespace

void image_work_init(ImageWork *w, const Document *doc, int red, int green, int blue) {
    w->resolver.src = doc_source(doc);
    w->rgb[0] = std::clamp(red, 0, 255) / 255.0;
    w->rgb[1] = std::clamp(green, 0, 255) / 255.0;
    w->rgb[2] = std::clamp(blue, 0, 255) / 255.0;
    // What the images may decode to in all goes by the file, as the
    // streams' decoding does: a few kilobytes of fax data stand for
    // gigabytes of samples, each byte of which costs work to paint and
    // write back.
    w->budget.total = image_budget_total(doc->len);
    w->budget.per_image = std::min(w->budget.per_image, w->budget.total);
}

namespace {

// Whether an image placed by ctm meets one of the rectangles (one cell
// answers it).
bool rects_cover(const Matrix &ctm, const std::vector<UserRect> &rects) {
    if (rects.empty()) return false;
    double m[6];
    to_ctm(ctm, m);
    std::vector<CoverSpan> probe;
    return cover_spans(m, 1, 1, rects.data(), static_cast<int>(rects.size()), &probe) > 0;
}

}  // namespace

bool image_place_covered(const Matrix &ctm, const Region *regions, int region_count, int page) {
    return rects_cover(ctm, page_rects(regions, region_count, page));
}

void plan_image_splits(ImageWork *w, const Document *doc, const ResourceRef &res, int page,
                       const Region *regions, int region_count, const std::vector<FormDraw> &dos,
                       const std::vector<int8_t> &given, std::vector<std::string> *names,
                       std::vector<int32_t> *splits) {
    names->assign(dos.size(), std::string());
    splits->assign(dos.size(), -1);
    const std::vector<UserRect> rects = page_rects(regions, region_count, page);
    std::vector<uint8_t> covered(dos.size(), 0);
    struct Seen {
        bool covered = false, uncovered = false;
        int64_t split = -1;  // its index in w->splits
    };
    std::map<int64_t, Seen> seen;  // by object, in object order
    for (size_t i = 0; i < dos.size(); i++) {
        covered[i] = i < given.size() && given[i] >= 0 ? static_cast<uint8_t>(given[i] != 0)
                                                         : (rects_cover(dos[i].ctm, rects) ? 1 : 0);
        Seen &s = seen[dos[i].num];
        (covered[i] ? s.covered : s.uncovered) = true;
    }
    int readable = -1;  // whether rebind_page can read the page's /XObject resources
    for (auto &[num, s] : seen) {
        if (!s.covered || !s.uncovered) continue;
        const ObjectEntry *e = doc_find(doc, num);
        const bool form = e != nullptr && obj_name_is(doc, e, "Subtype", "Form");
        if (form && readable < 0) {
            // A form's split is made only where its copy can be named: it
            // then keeps every place rather than failing the redaction.
            PvTree t;
            const int root = pv_parse(res.buf, res.end, res.start, &t, nullptr);
            const PvTree *xt = &t;
            int x = pv_is(t, root, PvKind::dict) ? pv_get(t, root, "XObject") : -1;
            readable = x >= 0 && resolve_ref(&w->resolver, &xt, &x, nullptr) && pv_is(*xt, x, PvKind::dict) ? 1 : 0;
        }
        if (form && readable == 0) continue;
        // A key the page's resources do not hold yet.
        for (int k = 0; k < 64; k++) {
            std::string cand = "IvCopy";
            cand += std::to_string(num);
            if (k > 0) {
                cand += '_';
                cand += std::to_string(k);
            }
            ResValue v;
            if (resource_lookup(doc, res, "XObject", reinterpret_cast<const uint8_t *>(cand.data()),
                                static_cast<int64_t>(cand.size()), &v))
                continue;
            ImageSplit split;
            split.page = page;
            split.num = num;
            split.name = std::move(cand);
            split.form = form;
            s.split = static_cast<int64_t>(w->splits.size());
            w->splits.push_back(std::move(split));
            break;
        }
    }
    for (size_t i = 0; i < dos.size(); i++) {
        if (!covered[i]) continue;
        const int64_t k = seen[dos[i].num].split;
        if (k < 0) continue;
        ImageSplit &split = w->splits[static_cast<size_t>(k)];
        (*names)[i] = split.name;
        (*splits)[i] = static_cast<int32_t>(k);
        split.ctms.push_back(dos[i].ctm);
    }
}

int redact_inline_image(ImageWork *w, const Document *doc, const ResourceRef &res, const uint8_t *data,
                        const WalkOp &op, const ContentUse *uses, int use_count, const Region *regions,
                        int region_count, std::string *replacement) {
    if (!op.closed || op.dict_end < op.dict_start || op.data_end < op.data_start) return 0;
    try {
        Places places;
        for (int u = 0; u < use_count; u++)
            add_place(&places, mat_mul(op.ctm, uses[u].to_page), uses[u].page, regions, region_count);
        ImageRedactJob job;
        if (!fill_job(&places, &job)) return 0;
        // The pairs between BI and ID, read as one dictionary.
        std::string text = "<<";
        text.append(reinterpret_cast<const char *>(data + op.dict_start), static_cast<size_t>(op.dict_end - op.dict_start));
        text += " >>";
        PvTree tree;
        const int root = pv_parse(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int64_t>(text.size()), 0,
                                  &tree, nullptr);
        char desc[96];
        std::snprintf(desc, sizeof desc, "page %d: an inline image", places.first_page);
        if (root < 0) {
            set_error("%s has no image dictionary " INKVEIL_DASH " no output written", desc);
            return -1;
        }
        // Its colour space may be a name in the stream's resources.
        InlineSource src{doc, &res};
        Resolver inl;
        inl.src.ctx = &src;
        inl.src.fetch = [](const void *ctx, int64_t num, FetchedObj *out) {
            const InlineSource *s = static_cast<const InlineSource *>(ctx);
            ObjSource d = doc_source(s->doc);
            return d.fetch(d.ctx, num, out);
        };
        inl.src.colorspace = inline_colorspace;
        job.tree = &tree;
        job.dict = root;
        job.is_inline = true;
        job.data = data + op.data_start;
        job.len = op.data_end - op.data_start;
        std::copy(w->rgb, w->rgb + 3, job.rgb);
        job.resolver = &inl;
        job.budget = &w->budget;
        job.desc = desc;
        ImageRedactResult out;
        const int rc = image_redact(job, &out);
        if (rc <= 0) return rc;
        if (image_check(job, out) != 0) return -1;
        replacement->assign("BI ");
        replacement->append(out.image.dict);
        replacement->append(" ID ");
        replacement->append(reinterpret_cast<const char *>(out.image.data.data), static_cast<size_t>(out.image.data.length));
        replacement->append(" EI");
        w->rewritten++;
        return 1;
    } catch (const std::bad_alloc &) {
        set_error("out of memory redacting an inline image");
        return -1;
    }
}

namespace {

bool same_matrix(const Matrix &a, const Matrix &b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

// Whether a place's regions cover any of the image (one cell answers it).
bool place_covers(const ImagePlace &p) {
    std::vector<CoverSpan> probe;
    return p.regions != nullptr && p.region_count > 0 && cover_spans(p.ctm, 1, 1, p.regions, p.region_count, &probe) > 0;
}

std::string raw_text(const PvTree &t, int n) {
    const PvNode &x = t.nodes[n];
    return std::string(reinterpret_cast<const char *>(t.src + x.start), static_cast<size_t>(x.end - x.start));
}

// The dictionary text of d with the /XObject entries that name an object
// swap holds naming what it maps that object to instead (xobjects: the
// /XObject dictionary, maybe in another tree), and the entries add
// appended to it.
std::string rebound_resources(const PvTree &t, int d, const PvTree &xt, int x,
                              const std::map<int64_t, int64_t> &swap, const std::string &add) {
    std::string s = "<<";
    for (int32_t i = 0; i < t.nodes[d].count; i++) {
        const int k = t.kids[t.nodes[d].first + 2 * i];
        const int v = t.kids[t.nodes[d].first + 2 * i + 1];
        s += ' ';
        s += raw_text(t, k);
        s += ' ';
        if (t.nodes[k].bytes != "XObject") {
            s += raw_text(t, v);
            continue;
        }
        s += "<<";
        for (int32_t j = 0; j < xt.nodes[x].count; j++) {
            const int xk = xt.kids[xt.nodes[x].first + 2 * j];
            const int xv = xt.kids[xt.nodes[x].first + 2 * j + 1];
            s += ' ';
            s += raw_text(xt, xk);
            s += ' ';
            const auto to = pv_is(xt, xv, PvKind::ref) ? swap.find(xt.nodes[xv].num) : swap.end();
            if (to != swap.end()) s += std::to_string(to->second) + " 0 R";
            else s += raw_text(xt, xv);
        }
        s += add;
        s += " >>";
    }
    return s + " >>";
}

// Whether an /XObject entry of the resources text still names an object
// swap maps to another (read as the content reader reads resources).
bool still_names(const Document *doc, const std::string &text, const std::map<int64_t, int64_t> &swap) {
    if (swap.empty()) return false;
    ResourceRef r;
    r.buf = reinterpret_cast<const uint8_t *>(text.data());
    r.start = 0;
    r.end = static_cast<int64_t>(text.size());
    std::vector<ResEntry> entries;
    if (!resource_entries(doc, r, "XObject", &entries)) return true;
    for (const ResEntry &e : entries)
        if (swap.count(e.value.num) != 0) return true;
    return false;
}

// Gives page (an object of the document) its own /Resources in which the
// names of image from (when above 0) point to object to, and whose
// /XObject dictionary gets the entries add. Returns 0, 1 when the page's
// resources cannot be read (nothing changed), -1 when memory ran out.
int rebind_page(ImageWork *w, const Document *doc, int64_t page_num, int64_t from, int64_t to,
                const std::string &add, ImageOutputs *out) {
    const ObjectEntry *page = doc_find(doc, page_num);
    ResourceRef res;
    if (page == nullptr || page_num >= out->map_size || !page_resources(doc, page, &res)) return 1;
    std::map<int64_t, int64_t> swap;
    if (from > 0) swap[from] = to;
    PvTree t;
    int root = pv_parse(res.buf, res.end, res.start, &t, nullptr);
    if (!pv_is(t, root, PvKind::dict)) return 1;
    const PvTree *xt = &t;
    int x = pv_get(t, root, "XObject");
    if (!resolve_ref(&w->resolver, &xt, &x, nullptr) || !pv_is(*xt, x, PvKind::dict)) return 1;
    // An earlier copy may have given the page its own resources already.
    std::string base;
    PvTree own;
    if (out->dict_overrides[page_num] != nullptr) {
        const char *text = out->dict_overrides[page_num];
        int proot = pv_parse(reinterpret_cast<const uint8_t *>(text), static_cast<int64_t>(std::strlen(text)), 0, &own, nullptr);
        int r = pv_get(own, proot, "Resources");
        if (pv_is(own, r, PvKind::dict)) {
            int ox = pv_get(own, r, "XObject");
            if (pv_is(own, ox, PvKind::dict)) {
                base = rebound_resources(own, r, own, ox, swap, add);
            }
        }
    }
    if (base.empty()) base = rebound_resources(t, root, *xt, x, swap, add);
    if (still_names(doc, base, swap)) return 1;
    // Nothing below throws: the text is released on every path.
    const std::string insert = " /Resources " + base;
    char *text = out->dict_overrides[page_num] != nullptr ? dup_text(out->dict_overrides[page_num])
                                                           : obj_dict_text(doc, page);
    if (text == nullptr) return -1;
    for (size_t before = std::strlen(text) + 1; std::strlen(text) < before;) {
        before = std::strlen(text);
        strip_dict_entry(text, "Resources");
    }
    char *grown = dict_append_before_close(text, insert.c_str());
    if (grown == text && std::strstr(grown, insert.c_str()) == nullptr) {
        std::free(grown);
        return -1;
    }
    std::free(out->dict_overrides[page_num]);
    out->dict_overrides[page_num] = grown;
    return 0;
}

// The image a job redacts, and what every job of one operation shares: the
// colour, the resolver of the document's objects and the decoding budget.
void set_job_image(ImageWork *w, const ParsedObj *p, const char *desc, ImageRedactJob *job) {
    job->tree = &p->tree;
    job->dict = p->root;
    job->data = p->stream;
    job->len = p->stream_len;
    std::copy(w->rgb, w->rgb + 3, job->rgb);
    job->resolver = &w->resolver;
    job->budget = &w->budget;
    job->desc = desc;
}

int redact_in_place(ImageWork *w, int64_t num, const ParsedObj *p, Places *places, ImageOutputs *out) {
    ImageRedactJob job;
    if (!fill_job(places, &job)) return 0;
    char desc[64];
    std::snprintf(desc, sizeof desc, "page %d: image %ld", places->first_page, static_cast<long>(num));
    set_job_image(w, p, desc, &job);
    ImageRedactResult res;
    const int rc = image_redact(job, &res);
    if (rc <= 0) return rc;
    if (image_check(job, res) != 0) return -1;
    // (The image itself is not put back in the resolver: its parsed form is
    // still in use, and no other image starts from it.)
    if (keep_rewrite(&res.image, num, out, desc, nullptr) < 0 ||
        keep_rewrite(&res.smask, res.smask.num, out, desc, &w->resolver) < 0 ||
        keep_rewrite(&res.mask, res.mask.num, out, desc, &w->resolver) < 0)
        return -1;
    w->rewritten++;
    return 1;
}

// A stream of the document copied whole under a new number (a mask the
// copy of an image names but the redaction did not change).
void copy_unchanged(ImageWork *w, int64_t num, int64_t new_num, ImageOutputs *out) {
    const ParsedObj *p = resolve_obj(&w->resolver, num);
    if (p == nullptr) return;
    ImageCopy c;
    c.num = new_num;
    c.dict = raw_text(p->tree, p->root);
    if (p->stream != nullptr && p->stream_len > 0) buf_bytes(&c.data, p->stream, p->stream_len);
    out->copies.push_back(std::move(c));
}

// A copy of image num for some places of one page, redacted there, added
// to out->copies (with copies of its masks) under a new number (*copy_num).
// always: the copy is made even when no sample turns out to be covered
// (a name already leads to it). Returns 1, 0 when nothing was covered (no
// copy), -1 with the message set.
int make_copy(ImageWork *w, int64_t num, const ParsedObj *p, int page, Places *places, bool always,
              ImageOutputs *out, int64_t *copy_num) {
    ImageRedactJob job;
    if (!fill_job(places, &job) && !always) return 0;
    char desc[64];
    std::snprintf(desc, sizeof desc, "page %d: image %ld", page, static_cast<long>(num));
    ImageInfo info;
    if (image_read(p->tree, p->root, false, &w->resolver, desc, &info) != 0) return -1;
    *copy_num = ++out->next_num;
    if (info.smask_num > 0) job.smask_num_out = ++out->next_num;
    if (info.mask_num > 0) job.mask_num_out = ++out->next_num;
    set_job_image(w, p, desc, &job);
    ImageRedactResult res;
    const int rc = job.regions != nullptr ? image_redact(job, &res) : 0;
    if (rc < 0 || (rc == 0 && !always)) return rc;
    if (rc == 0) {
        // The new name must lead somewhere: to the image as it was.
        out->next_num = *copy_num;
        copy_unchanged(w, num, *copy_num, out);
        return 1;
    }
    if (image_check(job, res) != 0) return -1;
    ImageCopy c;
    c.num = *copy_num;
    c.dict = res.image.dict;
    c.data = std::move(res.image.data);
    out->copies.push_back(std::move(c));
    const struct {
        ImageRewrite *rw;
        int64_t old_num, new_num;
    } masks[2] = {{&res.smask, info.smask_num, job.smask_num_out}, {&res.mask, info.mask_num, job.mask_num_out}};
    for (const auto &m : masks) {
        if (m.new_num <= 0) continue;
        if (!m.rw->changed) {
            copy_unchanged(w, m.old_num, m.new_num, out);
            continue;
        }
        ImageCopy mc;
        mc.num = m.new_num;
        mc.dict = m.rw->dict;
        mc.data = std::move(m.rw->data);
        out->copies.push_back(std::move(mc));
    }
    w->rewritten++;
    return 1;
}

// A copy of image num for some places of one page (make_copy); the page's
// own resources get it in place of the image (name empty), or under the
// new key name (a split: its Do operators already name it, so the copy is
// made even when no sample turns out to be covered). Returns 1, 0 when
// nothing was covered (no copy), -1 with the message set, -2 when the page
// could not be given the copy.
int redact_copy(ImageWork *w, const Document *doc, int64_t num, const ParsedObj *p, int page, Places *places,
                const std::string &name, ImageOutputs *out) {
    int64_t copy_num = 0;
    const int rc = make_copy(w, num, p, page, places, !name.empty(), out, &copy_num);
    if (rc <= 0) return rc;
    const int rb = name.empty() ? rebind_page(w, doc, doc->pages[page - 1].num, num, copy_num, std::string(), out)
                                : rebind_page(w, doc, doc->pages[page - 1].num, 0, 0,
                                              " /" + name + " " + std::to_string(copy_num) + " 0 R", out);
    if (rb < 0) {
        char desc[64];
        std::snprintf(desc, sizeof desc, "page %d: image %ld", page, static_cast<long>(num));
        set_error("out of memory redacting %s", desc);
        return -1;
    }
    return rb == 0 ? 1 : -2;  // -2: the page could not be given the copy
}

}  // namespace

int rebind_page_xobjects(ImageWork *w, const Document *doc, int64_t page_num, int64_t from, int64_t to,
                         const std::string &add, ImageOutputs *out) {
    return rebind_page(w, doc, page_num, from, to, add, out);
}

int xobjects_swapped(ImageWork *w, const Document *doc, const ResourceRef &res,
                     const std::map<int64_t, int64_t> &swap, std::string *out) {
    PvTree t;
    const int root = pv_parse(res.buf, res.end, res.start, &t, nullptr);
    if (!pv_is(t, root, PvKind::dict)) return 1;
    const PvTree *xt = &t;
    int x = pv_get(t, root, "XObject");
    if (!resolve_ref(&w->resolver, &xt, &x, nullptr) || !pv_is(*xt, x, PvKind::dict)) return 1;
    *out = rebound_resources(t, root, *xt, x, swap, std::string());
    return still_names(doc, *out, swap) ? 1 : 0;
}

int copy_image_for(ImageWork *w, int64_t num, int page, const std::vector<ContentUse> &places,
                   const Region *regions, int region_count, ImageOutputs *out, int64_t *copy_num) {
    try {
        const ParsedObj *p = resolve_obj(&w->resolver, num);
        if (p == nullptr || p->stream == nullptr) {
            char desc[64];
            std::snprintf(desc, sizeof desc, "page %d: image %ld", page, static_cast<long>(num));
            set_error("%s has no image dictionary " INKVEIL_DASH " no output written", desc);
            return -1;
        }
        Places here;
        for (const ContentUse &u : places) add_place(&here, u.to_page, u.page, regions, region_count);
        return make_copy(w, num, p, page, &here, false, out, copy_num);
    } catch (const std::bad_alloc &) {
        set_error("out of memory redacting images");
        return -1;
    }
}

int redact_image_xobjects(ImageWork *w, const Document *doc, const FormUses &uses,
                          const std::vector<ImageDraw> &direct, const std::vector<uint8_t> &elsewhere,
                          const Region *regions, int region_count, ImageOutputs *out) {
    try {
        // In object order, so that the output does not depend on the map's.
        std::vector<int64_t> nums;
        for (const auto &kv : uses.by_form) {
            const ObjectEntry *e = doc_find(doc, kv.first);
            if (e != nullptr && e->has_stream && obj_name_is(doc, e, "Subtype", "Image")) nums.push_back(kv.first);
        }
        // The splits first: their Do operators already name the copies.
        for (const ImageSplit &sp : w->splits) {
            if (sp.form) continue;  // content/form_copies.h
            const ParsedObj *p = resolve_obj(&w->resolver, sp.num);
            char desc[64];
            std::snprintf(desc, sizeof desc, "page %d: image %ld", sp.page, static_cast<long>(sp.num));
            if (p == nullptr || p->stream == nullptr) {
                set_error("%s has no image dictionary " INKVEIL_DASH " no output written", desc);
                return -1;
            }
            Places here;
            for (const Matrix &m : sp.ctms) add_place(&here, m, sp.page, regions, region_count);
            const int rc = redact_copy(w, doc, sp.num, p, sp.page, &here, sp.name, out);
            if (rc == -1) return -1;
            if (rc < 0) {
                set_error("%s cannot be given the copy its covered places draw " INKVEIL_DASH " no output written",
                          desc);
                return -1;
            }
        }
        if (nums.empty()) return 0;
        std::sort(nums.begin(), nums.end());
        for (int64_t num : nums) {
            const std::vector<ContentUse> &all = uses.by_form.at(num);
            // The uses a copy shows now, one for each direct draw it took
            // over (a form may draw the image at the same place too, and
            // that use still shows the original).
            std::vector<uint8_t> taken(all.size(), 0);
            auto take = [&](int page, const Matrix &m) {
                for (size_t j = 0; j < all.size(); j++)
                    if (!taken[j] && all[j].page == page && same_matrix(all[j].to_page, m)) {
                        taken[j] = 1;
                        return;
                    }
            };
            for (const ImageSplit &sp : w->splits)
                if (sp.num == num)
                    for (const Matrix &m : sp.ctms) take(sp.page, m);
            // Which places a region covers, and whether one shows it uncovered.
            Places probe;
            bool covered = false, uncovered = false;
            for (const ContentUse &u : all) {
                std::vector<UserRect> rects = page_rects(regions, region_count, u.page);
                ImagePlace pl;
                to_ctm(u.to_page, pl.ctm);
                pl.regions = rects.data();
                pl.region_count = static_cast<int>(rects.size());
                if (place_covers(pl)) covered = true;
                else uncovered = true;
            }
            if (!covered) continue;
            const ParsedObj *p = resolve_obj(&w->resolver, num);
            if (p == nullptr || p->stream == nullptr) {
                char desc[64];
                std::snprintf(desc, sizeof desc, "page %d: image %ld", all[0].page, static_cast<long>(num));
                set_error("%s has no image dictionary " INKVEIL_DASH " no output written", desc);
                return -1;
            }
            const bool shared =
                uncovered || (num >= 0 && static_cast<size_t>(num) < elsewhere.size() && elsewhere[static_cast<size_t>(num)]);
            Places in_place;
            if (shared) {
                // Pages whose own content draws the image only under regions
                // get a copy; what is left is redacted in the original.
                std::vector<int> pages;
                for (const ImageDraw &d : direct)
                    if (d.num == num && std::find(pages.begin(), pages.end(), d.page) == pages.end()) pages.push_back(d.page);
                for (int pg : pages) {
                    Places here;
                    bool all_covered = true;
                    std::vector<UserRect> rects = page_rects(regions, region_count, pg);
                    for (const ImageDraw &d : direct) {
                        if (d.num != num || d.page != pg) continue;
                        ImagePlace pl;
                        to_ctm(d.ctm, pl.ctm);
                        pl.regions = rects.data();
                        pl.region_count = static_cast<int>(rects.size());
                        if (!place_covers(pl)) all_covered = false;
                        add_place(&here, d.ctm, pg, regions, region_count);
                    }
                    if (!all_covered) continue;
                    const int rc = redact_copy(w, doc, num, p, pg, &here, std::string(), out);
                    if (rc == -1) return -1;
                    // That page's direct draws are the copy's now.
                    if (rc >= 0)
                        for (const ImageDraw &d : direct)
                            if (d.num == num && d.page == pg) take(pg, d.ctm);
                }
            }
            for (size_t j = 0; j < all.size(); j++)
                if (!taken[j]) add_place(&in_place, all[j].to_page, all[j].page, regions, region_count);
            if (redact_in_place(w, num, p, &in_place, out) < 0) return -1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        set_error("out of memory redacting images");
        return -1;
    }
}

}  // namespace inkveil
