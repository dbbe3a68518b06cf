// Copies of Form XObjects for the covered places a page draws them at (see
// form_copies.h).
#include "content/form_copies.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/error.h"
#include "content/rewriter.h"
#include "decode/filter.h"
#include "decode/flate_encode.h"
#include "image/pdf_value.h"
#include "pdf/objquery.h"
#include "text/resources.h"

namespace inkveil {

namespace {

bool same_place(const ContentUse &a, const ContentUse &b) {
    const Matrix &m = a.to_page, &n = b.to_page;
    return a.page == b.page && m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d && m.e == n.e && m.f == n.f;
}

bool is_image_obj(const Document *doc, int64_t num) {
    const ObjectEntry *e = doc_find(doc, num);
    return e != nullptr && e->has_stream && obj_name_is(doc, e, "Subtype", "Image");
}


// Moves the places of the images form num draws itself, through use (one
// of its uses now the copy's), from uses->by_form to the copy.
void take_images(const RedactContext &ctx, FormUses *uses, int64_t num, const ContentUse &use, FormCopy *c) {
    auto in = uses->inner.find(num);
    if (in == uses->inner.end()) return;
    for (const FormDraw &d : in->second) {
        if (!is_image_obj(ctx.doc, d.num)) continue;
        ContentUse place;
        place.page = use.page;
        place.to_page = mat_mul(mat_mul(form_matrix(ctx.doc, doc_find(ctx.doc, d.num)), d.ctm), use.to_page);
        auto it = uses->by_form.find(d.num);
        if (it != uses->by_form.end()) {
            std::vector<ContentUse> &all = it->second;
            for (size_t j = 0; j < all.size(); j++)
                if (same_place(all[j], place)) {
                    all.erase(all.begin() + static_cast<std::ptrdiff_t>(j));
                    break;
                }
        }
        c->images[d.num].push_back(place);
    }
}

// The copy's page cannot be given it, or its object cannot be written.
void copy_failed(const FormCopy &c) {
    set_error("page %d: form %ld cannot be copied for its covered places " INKVEIL_DASH " no output written", c.page,
              static_cast<long>(c.num));
}

std::string key_ref(const std::string &name, int64_t num) {
    return " /" + name + " " + std::to_string(num) + " 0 R";
}

}  // namespace

int plan_form_copies(const RedactContext &ctx, FormUses *uses, const std::vector<uint8_t> &shown_elsewhere,
                     ImageOutputs *out) {
    ImageWork *w = ctx.images;
    const Document *doc = ctx.doc;
    if (w == nullptr) return 0;
    try {
        // The splits' copies: their Do operators already name them.
        for (FormCopy &c : uses->copies) {
            const ImageSplit &sp = w->splits[static_cast<size_t>(c.split)];
            c.copy_num = ++out->next_num;
            const int rc = rebind_page_xobjects(w, doc, doc->pages[c.page - 1].num, 0, 0, key_ref(sp.name, c.copy_num), out);
            if (rc < 0) throw std::bad_alloc();
            if (rc > 0) {
                copy_failed(c);
                return -1;
            }
        }
        // The forms pages draw themselves, in object order, with the
        // indices of those uses.
        std::map<int64_t, std::map<int, std::vector<size_t>>> direct;
        for (const DirectUse &d : uses->direct) direct[d.num][d.page].push_back(d.index);
        for (const auto &[num, pages] : direct) {
            Matrix unit;
            if (!form_copyable(doc, doc_find(doc, num), &unit)) continue;
            auto found = uses->by_form.find(num);
            if (found == uses->by_form.end()) continue;
            std::vector<ContentUse> &all = found->second;
            bool clear = num < static_cast<int64_t>(shown_elsewhere.size()) && shown_elsewhere[static_cast<size_t>(num)];
            std::vector<uint8_t> covered(all.size(), 0);
            for (size_t j = 0; j < all.size(); j++) {
                const int t = form_place_touched(doc, ctx.cache, ctx.regions, ctx.region_count, num, all[j]);
                if (t < 0) return -1;
                covered[j] = static_cast<uint8_t>(t);
                if (!covered[j]) clear = true;
            }
            if (!clear) continue;  // redacted in place: nothing shows it whole
            std::vector<uint8_t> moved(all.size(), 0);
            std::map<int, size_t> uses_on_page;
            for (const ContentUse &u : all) uses_on_page[u.page]++;
            for (const auto &[page, idx] : pages) {
                bool all_covered = true;
                for (size_t j : idx)
                    if (j >= all.size() || !covered[j]) all_covered = false;
                // Every use of the form on the page must be one of these:
                // the page's resources name the copy for whatever draws
                // through them (a Do past the saved depth, a form or an
                // appearance without resources of its own), and those
                // places are not the copy's.
                if (!all_covered || uses_on_page[page] != idx.size()) continue;
                const int64_t copy_num = ++out->next_num;
                const int rc = rebind_page_xobjects(w, doc, doc->pages[page - 1].num, num, copy_num, std::string(), out);
                if (rc < 0) throw std::bad_alloc();
                if (rc > 0) {
                    // The page keeps drawing the form, which keeps these places.
                    out->next_num--;
                    continue;
                }
                FormCopy c;
                c.num = num;
                c.page = page;
                c.copy_num = copy_num;
                for (size_t j : idx) {
                    c.uses.push_back(all[j]);
                    moved[j] = 1;
                    take_images(ctx, uses, num, all[j], &c);
                }
                uses->copies.push_back(std::move(c));
            }
            size_t k = 0;
            for (size_t j = 0; j < all.size(); j++)
                if (!moved[j]) all[k++] = all[j];
            all.resize(k);
        }
        uses->direct.clear();
    } catch (const std::bad_alloc &) {
        set_error("out of memory copying a form");
        return -1;
    }
    return 0;
}

int redact_form_copies(const RedactContext &ctx, FormUses *uses) {
    for (FormCopy &c : uses->copies) {
        const ObjectEntry *e = doc_find(ctx.doc, c.num);
        Matrix unit;
        ResourceRef res;
        if (!form_copyable(ctx.doc, e, &unit) || !resources_of(ctx.doc, e, &res)) {
            copy_failed(c);
            return -1;
        }
        char desc[96];
        std::snprintf(desc, sizeof desc, "the Form XObject stream (object %ld) on page %d", static_cast<long>(c.num),
                      c.page);
        GrowBuf scratch;
        int64_t len = 0;
        int failed = 0;
        const uint8_t *bytes = decode_stream_obj(ctx.doc, e, &scratch, &len, desc, kRefusalOutput, &failed);
        if (failed) return -1;
        ContentJob job;
        job.doc = ctx.doc;
        job.cache = ctx.cache;
        job.res = res;
        job.search = ctx.search;
        job.page = c.page;
        job.red = ctx.red;
        job.green = ctx.green;
        job.blue = ctx.blue;
        job.images = ctx.images;
        job.paint_regions = false;  // the page paints the regions
        job.regions = ctx.regions;
        job.region_count = ctx.region_count;
        job.uses = c.uses.data();
        job.use_count = static_cast<int>(c.uses.size());
        job.clip = Box{unit.e, unit.f, unit.e + unit.a, unit.f + unit.d};
        job.has_clip = true;
        int modified = 0;
        int64_t matches = 0;
        c.data.length = 0;
        if (bytes != nullptr && len > 0 &&
            redact_content(const_cast<uint8_t *>(bytes), len, &c.data, job, &modified, &matches) < 0)
            return -1;
    }
    return 0;
}

namespace {

// Keys of the form's dictionary the copy does not take over: those of the
// data (the copy's is its own, compressed anew), and what the sanitiser
// removes from every object (metadata, private data, actions).
bool dropped_key(const std::string &k) {
    for (const char *d : {"Length", "Filter", "DecodeParms", "DL", "F", "FFilter", "FDecodeParms", "Metadata",
                          "PieceInfo", "AA"})
        if (k == d) return true;
    return false;
}

// The copy's dictionary: the form's top-level entries but the dropped ones
// (and /Resources when resources is not empty), then the new entries.
int copy_dict(const Document *doc, const ObjectEntry *e, const std::string &resources, int64_t length,
              std::string *out) {
    std::unique_ptr<char, decltype(&std::free)> text(obj_dict_text(doc, e), &std::free);
    if (text == nullptr) return obj_dict_closes(doc, e) ? -2 : -1;
    const char *t = text.get();
    PvTree tree;
    const int root =
        pv_parse(reinterpret_cast<const uint8_t *>(t), static_cast<int64_t>(std::strlen(t)), 0, &tree, nullptr);
    if (!pv_is(tree, root, PvKind::dict)) return -1;
    std::string s = "<<";
    for (int32_t i = 0; i < tree.nodes[root].count; i++) {
        const PvNode &k = tree.nodes[tree.kids[tree.nodes[root].first + 2 * i]];
        const PvNode &v = tree.nodes[tree.kids[tree.nodes[root].first + 2 * i + 1]];
        if (dropped_key(k.bytes) || (!resources.empty() && k.bytes == "Resources")) continue;
        s += ' ';
        s.append(t + k.start, static_cast<size_t>(k.end - k.start));
        s += ' ';
        s.append(t + v.start, static_cast<size_t>(v.end - v.start));
    }
    if (!resources.empty()) s += " /Resources " + resources;
    s += " /Filter /FlateDecode /Length " + std::to_string(length) + " >>";
    *out = std::move(s);
    return 0;
}

}  // namespace

int finish_form_copies(const RedactContext &ctx, FormUses *uses, ImageOutputs *out) {
    ImageWork *w = ctx.images;
    const Document *doc = ctx.doc;
    if (w == nullptr) return 0;
    try {
        for (FormCopy &c : uses->copies) {
            const ObjectEntry *e = doc_find(doc, c.num);
            ResourceRef res;
            if (e == nullptr || !resources_of(doc, e, &res)) {
                copy_failed(c);
                return -1;
            }
            std::map<int64_t, int64_t> swap;
            std::string resources;
            if (!c.images.empty()) {
                // Whether the copy's resources can be written at all, before
                // any image is copied for them; if not, the images keep these
                // places and are redacted there in the original.
                std::map<int64_t, int64_t> probe;
                for (const auto &kv : c.images) probe[kv.first] = 0;
                if (xobjects_swapped(w, doc, res, probe, &resources) != 0) {
                    for (auto &[num, places] : c.images) {
                        std::vector<ContentUse> &all = uses->by_form[num];
                        all.insert(all.end(), places.begin(), places.end());
                    }
                    c.images.clear();
                }
                resources.clear();
            }
            for (const auto &[num, places] : c.images) {
                int64_t n = 0;
                const int rc = copy_image_for(w, num, c.page, places, ctx.regions, ctx.region_count, out, &n);
                if (rc < 0) return -1;
                if (rc > 0) swap[num] = n;
            }
            if (!swap.empty() && xobjects_swapped(w, doc, res, swap, &resources) != 0) {
                copy_failed(c);
                return -1;
            }
            ImageCopy copy;
            copy.num = c.copy_num;
            if (flate_encode(c.data.data, c.data.length, kFlateWriteLevel, &copy.data) < 0) throw std::bad_alloc();
            const int rc = copy_dict(doc, e, resources, copy.data.length, &copy.dict);
            if (rc == -2) throw std::bad_alloc();
            if (rc < 0) {
                copy_failed(c);
                return -1;
            }
            buf_free(&c.data);
            out->copies.push_back(std::move(copy));
        }
    } catch (const std::bad_alloc &) {
        set_error("out of memory copying a form");
        return -1;
    }
    return 0;
}

}  // namespace inkveil
