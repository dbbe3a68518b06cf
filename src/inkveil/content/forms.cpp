// Form XObjects and annotation appearances: the content streams a page
// paints without naming them in its /Contents. A page reaches them through
// the /XObject dictionary of its resources (its own or inherited from an
// ancestor in the page tree) and through the normal appearance of each of its
// annotations; a form reaches further forms through its own resources.
//
// Each stream found is rewritten with the same rewriter as page content and,
// when something was blanked or covered, handed to the writer through the
// stream overrides under its own object number. The form map makes every
// stream be examined once per operation, however many pages or forms use it,
// which also stops forms that use themselves.
//
// Everything here is skipped quietly when it does not parse: a reference
// that leads nowhere hides no text the writer would copy from it. The only
// failures are a stream that cannot be decoded and memory running out in the
// rewriter, both of which stop the whole operation.
#include "content/forms.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <utility>

#include "content/rewriter.h"
#include "decode/filter.h"
#include "pdf/objquery.h"
#include "pdf/references.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

// Room for "the Form XObject stream (object " plus any 64-bit number.
constexpr int kFormDescSize = 96;

// How many objects of the page tree (the page and its ancestors) are asked
// for /Resources before the page is taken to have none. Bounds the walk on a
// /Parent chain that loops.
constexpr int kMaxResourceAncestors = 64;

bool opens_dict(const uint8_t *buf, int64_t len, int64_t pos) {
    return pos + 1 < len && buf[pos] == '<' && buf[pos + 1] == '<';
}

}  // namespace

int obj_resources(const Document *doc, const ObjectEntry *e, int64_t *res_num,
                  const uint8_t **text, int64_t *text_len, int64_t *dict_off) {
    *res_num = 0;
    *text = nullptr;
    const uint8_t *buf = nullptr;
    int64_t end = 0;
    int64_t pos = obj_key_value(doc, e, "Resources", &buf, &end);
    if (pos < 0) return 0;
    if (opens_dict(buf, end, pos)) {
        // Inline: the caller searches from the "<<" to the end of this range.
        *text = buf;
        *text_len = end;
        *dict_off = pos;
        return 1;
    }
    if (is_digit(buf[pos])) {
        // The generation and "R" are not needed to name the object.
        int64_t num = parse_int_at(buf, end, &pos);
        if (num <= 0) return 0;
        *res_num = num;
        return 1;
    }
    return 0;
}

namespace {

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

    // The key is searched to the end of the text, not only inside the
    // resource dictionary: a resource dictionary held inline in a page is
    // followed by the rest of the page's dictionary.
    int64_t key = after_key(buf, end, start, end, category);
    // /Pattern is also a colour-space name ([/Pattern /DeviceRGB]), often
    // written before the /Pattern resource key: take the first occurrence
    // that has a dictionary or a reference after it. (The other categories
    // keep the first occurrence, whatever follows.)
    if (std::strcmp(category, "Pattern") == 0) {
        while (key >= 0) {
            int64_t v = skip_ws(buf, end, key);
            if (opens_dict(buf, end, v) || (v < end && is_digit(buf[v]))) break;
            key = after_key(buf, end, key, end, category);
        }
    }
    if (key < 0) return;
    int64_t pos = skip_ws(buf, end, key);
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

// Every reference in the dictionary range of object num (or, for an inline
// dictionary, in buf[pos, its close)), appended to out.
void refs_of_dict(const uint8_t *buf, int64_t end, int64_t pos, std::vector<int64_t> *out) {
    if (!opens_dict(buf, end, pos)) return;
    int64_t close = rd_dict_close(buf, end, pos, end);
    if (close < 0) close = end;
    for_each_reference(buf + pos, close - pos, [&](int64_t num, int64_t) {
        if (num > 0) out->push_back(num);
    });
}

void refs_of_object(const Document *doc, int64_t num, std::vector<int64_t> *out) {
    const ObjectEntry *e = num > 0 ? doc_find(doc, num) : nullptr;
    const uint8_t *buf;
    int64_t start, end;
    if (e == nullptr || !obj_range(doc, e, &buf, &start, &end)) return;
    refs_of_dict(buf, end, skip_ws(buf, end, start), out);
}

}  // namespace

void collect_resource_items(const Document *doc, int64_t res_num, const uint8_t *text,
                            int64_t text_len, int64_t dict_off, std::vector<FormItem> *out) {
    std::vector<int64_t> refs;
    collect_resource_refs(doc, res_num, text, text_len, dict_off, "XObject", &refs);
    collect_resource_refs(doc, res_num, text, text_len, dict_off, "Pattern", &refs);
    for (int64_t n : refs) out->push_back(FormItem{n, FormKind::xobject});
    refs.clear();
    collect_resource_refs(doc, res_num, text, text_len, dict_off, "ExtGState", &refs);
    for (int64_t n : refs) out->push_back(FormItem{n, FormKind::gstate});
    refs.clear();
    collect_resource_refs(doc, res_num, text, text_len, dict_off, "Font", &refs);
    for (int64_t n : refs) out->push_back(FormItem{n, FormKind::font});
}

void collect_annotation_items(const Document *doc, const ObjectEntry *annot,
                              std::vector<FormItem> *out) {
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
    for (int64_t n : refs) out->push_back(FormItem{n, FormKind::appearance});
}

namespace {

// The walk over everything one page paints besides its content: a work
// list in place of recursion, so that forms nested to any depth are
// reached; the form map stops cycles and repeats.
struct FormWalk {
    const Document *doc;
    uint8_t *form_map;
    GrowBuf *overrides;
    const char *search;
    const Region *regions;
    int region_count;
    int page_no;
    int red, green, blue;
    FormResult *result;
    std::vector<FormItem> todo;

    void push(const FormItem &it) {
        if (it.num > 0 && it.num <= doc->highest_obj && !form_map[it.num]) todo.push_back(it);
    }

    // Rewrites the stream of e; how decides covers and regions.
    int rewrite(int64_t num, const ObjectEntry *e, bool covers, FormKind kind) {
        char desc[kFormDescSize];
        std::snprintf(desc, sizeof desc, "the Form XObject stream (object %ld)",
                      static_cast<long>(num));
        GrowBuf scratch;
        int64_t len = 0;
        int failed = 0;
        const uint8_t *bytes = decode_stream_obj(e, doc->data, doc->len, &scratch, &len, desc,
                                                 &failed);
        if (failed) return -1;
        if (bytes == nullptr || len <= 0) return 1;
        // The decoded bytes are blanked in place. They are either the
        // scratch block or, for an unfiltered stream, the document's own
        // file image, which is heap memory the document owns; the form map
        // keeps this stream from being read a second time.
        if (result->read != nullptr) result->read->push_back(num);
        // The read-back compares the stream with what the rewriter leaves.
        std::vector<uint8_t> before;
        if (result->check) before.assign(bytes, bytes + len);
        GrowBuf out;
        int modified = 0;
        int64_t matches = 0;
        if (redact_page_content(const_cast<uint8_t *>(bytes), len, &out, search,
                                covers ? regions : nullptr, covers ? region_count : 0, page_no, red,
                                green, blue, &modified, &matches,
                                covers ? Flags<Rewrite>(Rewrite::covers) : Flags<Rewrite>{}) < 0)
            return -1;
        result->matches += matches;
        if (result->check) {
            if (result->first_changed == 0 &&
                std::memcmp(before.data(), bytes, static_cast<size_t>(len)) != 0) {
                result->first_changed = num;
                result->first_kind = kind;
            }
            // An unfiltered stream was blanked inside the document's own
            // bytes: they are put back, so that what is read later (the
            // text around a match) is what the file holds.
            std::memcpy(const_cast<uint8_t *>(bytes), before.data(), static_cast<size_t>(len));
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

    // The resources of e: what its content can paint.
    void push_resources_of(const ObjectEntry *e) {
        int64_t res_num = 0;
        const uint8_t *text = nullptr;
        int64_t text_len = 0, dict_off = 0;
        if (!obj_resources(doc, e, &res_num, &text, &text_len, &dict_off)) return;
        std::vector<FormItem> items;
        collect_resource_items(doc, res_num, text, text_len, dict_off, &items);
        push_all(items);
    }

    // Pushes a list so that it comes off the work list in its own order:
    // the walk then goes depth first in the order things are listed, as a
    // recursive one would.
    void push_all(const std::vector<FormItem> &items) {
        for (size_t i = items.size(); i-- > 0;) push(items[i]);
    }

    // One item. Marked before its kind is tested, so that an image reached
    // from many places is looked at only once as well.
    int visit(const FormItem &it) {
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
                            push(FormItem{refs[i], FormKind::appearance});
                    }
                    return 1;
                }
                if (e->dict_off < 0 || obj_name_is(doc, e, "Subtype", "Image")) return 1;
                // A tiling pattern's cell is a content stream like a form's,
                // and text painted through it shows just the same. It is
                // repeated over whatever it fills, in its own space: matched
                // text is blanked, but no cover is painted into it (the
                // page's own covers hide the area) and regions, which are
                // page places, are not tested in it. An appearance stream is
                // a form whatever its dictionary says.
                const bool form = it.kind == FormKind::appearance ||
                                  obj_name_is(doc, e, "Subtype", "Form");
                if (!form && obj_ref_value(doc, e, "PatternType") != 1) return 1;
                if (rewrite(num, e, form, it.kind) < 0) return -1;
                push_resources_of(e);
                return 1;
            }
            case FormKind::glyph:
                // A Type3 glyph procedure: drawn in glyph space, so, as in
                // a pattern cell, text is blanked without covers.
                if (!e->has_stream || e->dict_off < 0) return 1;
                return rewrite(num, e, false, FormKind::glyph);
            case FormKind::gstate: {
                // A graphics state (or its soft mask dictionary) held as an
                // object of its own; a soft mask's /G is a form.
                if (e->has_stream) {
                    form_map[num] = 0;  // a form listed here directly
                    push(FormItem{num, FormKind::xobject});
                    return 1;
                }
                std::vector<int64_t> refs;
                refs_of_object(doc, num, &refs);
                for (size_t i = refs.size(); i-- > 0;) {
                    const ObjectEntry *r = doc_find(doc, refs[i]);
                    push(FormItem{refs[i], r != nullptr && r->has_stream ? FormKind::xobject
                                                                         : FormKind::gstate});
                }
                return 1;
            }
            case FormKind::font: {
                // Only a Type3 font draws with content streams: its glyph
                // procedures, with the font's own resources.
                if (e->has_stream || !obj_name_is(doc, e, "Subtype", "Type3")) return 1;
                const uint8_t *buf = nullptr;
                int64_t end = 0;
                int64_t pos = obj_key_value(doc, e, "CharProcs", &buf, &end);
                std::vector<int64_t> procs;
                if (pos >= 0 && opens_dict(buf, end, pos)) {
                    refs_of_dict(buf, end, pos, &procs);
                } else if (pos >= 0 && is_digit(buf[pos])) {
                    refs_of_object(doc, parse_int_at(buf, end, &pos), &procs);
                }
                for (size_t i = procs.size(); i-- > 0;) push(FormItem{procs[i], FormKind::glyph});
                push_resources_of(e);
                return 1;
            }
        }
        return 1;
    }

    int run() {
        while (!todo.empty()) {
            FormItem it = todo.back();
            todo.pop_back();
            if (visit(it) < 0) return -1;
        }
        return 1;
    }
};

}  // namespace

int redact_form_obj(const Document *doc, int64_t num, uint8_t *form_map, GrowBuf *overrides,
                    const char *search, const Region *regions, int region_count, int page_no,
                    int red, int green, int blue, FormResult *result) {
    FormWalk w{doc, form_map, overrides, search, regions, region_count, page_no, red, green, blue,
               result, {}};
    w.push(FormItem{num, FormKind::xobject});
    return w.run();
}

int redact_unvisited_forms(const Document *doc, uint8_t *form_map, GrowBuf *overrides,
                           const char *search, FormResult *result, const uint8_t *skip) {
    FormWalk w{doc, form_map, overrides, search, nullptr, 0, 0, 0, 0, 0, result, {}};
    for (int32_t i = 0; i < doc->object_count; i++) {
        const ObjectEntry *e = &doc->objects[i];
        const int64_t n = e->num;
        if (n <= 0 || n > doc->highest_obj || form_map[n] || e->dict_off < 0) continue;
        if (skip != nullptr && skip[n]) continue;
        if (e->has_stream) {
            if (!obj_name_is(doc, e, "Subtype", "Form") && obj_ref_value(doc, e, "PatternType") != 1)
                continue;
            w.push(FormItem{n, FormKind::xobject});
        } else if (obj_name_is(doc, e, "Subtype", "Type3")) {
            w.push(FormItem{n, FormKind::font});
        } else {
            continue;
        }
        if (w.run() < 0) return -1;
    }
    return 1;
}

int redact_page_forms(const Document *doc, const ObjectEntry *page, int page_no,
                      uint8_t *form_map, GrowBuf *overrides, const char *search,
                      const Region *regions, int region_count, int red, int green, int blue,
                      FormResult *result, FormCache *cache) {
    assert(doc != nullptr && page != nullptr && form_map != nullptr && result != nullptr);
    FormWalk w{doc, form_map, overrides, search, regions, region_count, page_no, red, green, blue,
               result, {}};
    // Resources are inheritable: the nearest object up the page tree with a
    // usable /Resources entry supplies them.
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
                if (first)
                    collect_resource_items(doc, info.res_num, nullptr, 0, 0, &r->second);
                info.items = r->second;
            } else if (info.usable && info.text != nullptr) {
                collect_resource_items(doc, info.res_num, info.text, info.text_len, info.dict_off,
                                       &info.items);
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

    std::vector<int64_t> annots(kMaxPageAnnots);
    int count = collect_refs_in_array(doc, page, annots.data(), kMaxPageAnnots);
    std::vector<FormItem> items;
    for (int i = 0; i < count; i++) {
        const ObjectEntry *annot = doc_find(doc, annots[static_cast<size_t>(i)]);
        if (annot == nullptr) continue;
        items.clear();
        collect_annotation_items(doc, annot, &items);
        w.push_all(items);
        if (w.run() < 0) return -1;
    }
    return 1;
}

}  // namespace inkveil
