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

// Runs redact_form_obj at depth 0 (or the given depth) on each listed number.
int redact_forms(const Document *doc, const int64_t *nums, int count, int depth, uint8_t *form_map,
                 GrowBuf *overrides, const char *search, const Region *regions, int region_count,
                 int page_no, int red, int green, int blue, FormResult *result) {
    for (int i = 0; i < count; i++) {
        if (redact_form_obj(doc, nums[i], depth, form_map, overrides, search, regions,
                            region_count, page_no, red, green, blue, result) < 0)
            return -1;
    }
    return 1;
}

// The normal appearance stream of one annotation when /N names a single
// stream; 0 for anything else (a dictionary of appearance states, a missing
// or malformed entry).
int64_t normal_appearance(const Document *doc, const ObjectEntry *annot) {
    const uint8_t *buf = nullptr;
    int64_t end = 0;
    int64_t pos = obj_key_value(doc, annot, "AP", &buf, &end);
    if (pos < 0) return 0;

    if (opens_dict(buf, end, pos)) {
        int64_t close = rd_dict_close(buf, end, pos, end);
        if (close < 0) return 0;
        int64_t n_key = after_key(buf, close, pos, close, "N");
        if (n_key < 0) return 0;
        int64_t p = skip_ws(buf, close, n_key);
        int64_t num = parse_int_at(buf, close, &p);
        parse_int_at(buf, close, &p);  // the generation, optional and unchecked
        p = skip_ws(buf, close, p);
        // Only "n g R" is a single stream; "<< /On ... >>" (appearance
        // states) or anything else is left alone.
        if (p >= close || buf[p] != 'R') return 0;
        return num > 0 ? num : 0;
    }
    if (is_digit(buf[pos])) {
        // The appearance dictionary is an object of its own; its /N must give
        // a positive number to mean a stream.
        int64_t ap_num = parse_int_at(buf, end, &pos);
        if (ap_num <= 0) return 0;
        const ObjectEntry *ap = doc_find(doc, ap_num);
        if (ap == nullptr) return 0;
        return obj_ref_value(doc, ap, "N");
    }
    return 0;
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

// Lists the references of one resource category (/XObject, /Pattern) of the
// given resources; see collect_xobjects.
int collect_resource_refs(const Document *doc, int64_t res_num, const uint8_t *text,
                          int64_t text_len, int64_t dict_off, const char *category,
                          int64_t *out) {
    const uint8_t *buf = text;
    int64_t start = dict_off;
    int64_t end = text_len;
    if (res_num > 0) {
        const ObjectEntry *res = doc_find(doc, res_num);
        if (res == nullptr || !obj_range(doc, res, &buf, &start, &end)) return 0;
    }
    if (buf == nullptr || start < 0 || start >= end) return 0;

    // The key is searched to the end of the text, not only inside the
    // resource dictionary: a resource dictionary held inline in a page is
    // followed by the rest of the page's dictionary.
    int64_t key = after_key(buf, end, start, end, category);
    // /Pattern is also a colour-space name ([/Pattern /DeviceRGB]), often
    // written before the /Pattern resource key: take the first occurrence
    // that has a dictionary or a reference after it. (/XObject keeps the
    // first occurrence, whatever follows.)
    if (std::strcmp(category, "Pattern") == 0) {
        while (key >= 0) {
            int64_t v = skip_ws(buf, end, key);
            if (opens_dict(buf, end, v) || (v < end && is_digit(buf[v]))) break;
            key = after_key(buf, end, key, end, category);
        }
    }
    if (key < 0) return 0;
    int64_t pos = skip_ws(buf, end, key);
    if (pos < end && is_digit(buf[pos])) {
        int64_t num = parse_int_at(buf, end, &pos);
        if (num <= 0) return 0;
        const ObjectEntry *xd = doc_find(doc, num);
        if (xd == nullptr || !obj_range(doc, xd, &buf, &start, &end)) return 0;
        pos = skip_ws(buf, end, start);
    }
    if (!opens_dict(buf, end, pos)) return 0;
    int64_t close = rd_dict_close(buf, end, pos, end);
    if (close < 0) return 0;

    // Every "n g R" in the dictionary counts, whatever its key: images are
    // collected too and sorted out when each object is examined.
    int count = 0;
    pos += 2;
    for (int64_t num; count < kMaxXObjectRefs && (num = next_ref(buf, close, &pos, {})) > 0;)
        out[count++] = num;
    return count;
}

}  // namespace

int collect_xobjects(const Document *doc, int64_t res_num, const uint8_t *text, int64_t text_len,
                     int64_t dict_off, int64_t *out) {
    return collect_resource_refs(doc, res_num, text, text_len, dict_off, "XObject", out);
}

int collect_patterns(const Document *doc, int64_t res_num, const uint8_t *text, int64_t text_len,
                     int64_t dict_off, int64_t *out) {
    return collect_resource_refs(doc, res_num, text, text_len, dict_off, "Pattern", out);
}


int redact_form_obj(const Document *doc, int64_t num, int depth, uint8_t *form_map,
                    GrowBuf *overrides, const char *search, const Region *regions,
                    int region_count, int page_no, int red, int green, int blue,
                    FormResult *result) {
    if (depth >= kMaxFormDepth || num <= 0 || num > doc->highest_obj || form_map[num]) return 1;
    const ObjectEntry *e = doc_find(doc, num);
    if (e == nullptr || !e->has_stream || e->dict_off < 0) return 1;
    // Marked before the /Subtype test, so an image reached from many places
    // is looked at only once as well.
    form_map[num] = 1;
    // A tiling pattern's cell is a content stream like a form's, and text
    // painted through it shows just the same.
    const bool pattern = !obj_name_is(doc, e, "Subtype", "Form");
    if (pattern && obj_ref_value(doc, e, "PatternType") != 1) return 1;

    {
        char desc[kFormDescSize];
        std::snprintf(desc, sizeof desc, "the Form XObject stream (object %ld)",
                      static_cast<long>(num));
        GrowBuf scratch;
        int64_t len = 0;
        int failed = 0;
        const uint8_t *bytes = decode_stream_obj(e, doc->data, doc->len, &scratch, &len, desc,
                                                 &failed);
        if (failed) return -1;
        if (bytes != nullptr && len > 0) {
            // The decoded bytes are blanked in place. They are either the
            // scratch block or, for an unfiltered stream, the document's own
            // file image, which is heap memory the document owns; the form
            // map keeps this stream from being read a second time.
            GrowBuf out;
            int modified = 0;
            int64_t matches = 0;
            // A pattern cell is repeated over whatever it fills, in its own
            // space: matched text is blanked, but no cover is painted into
            // it (the page's own covers hide the area) and regions, which
            // are page places, are not tested in it.
            if (redact_page_content(const_cast<uint8_t *>(bytes), len, &out, search,
                                    pattern ? nullptr : regions, pattern ? 0 : region_count,
                                    page_no, red, green, blue, &modified, &matches,
                                    pattern ? Flags<Rewrite>{} : Rewrite::covers) < 0)
                return -1;
            result->matches += matches;
            if (modified) {
                result->changed = 1;
                if (overrides != nullptr) {
                    buf_free(&overrides[num]);
                    overrides[num] = std::move(out);
                }
            }
        }
    }  // the scratch block is released before descending

    // Forms used by this form, through its own /Resources only: a form does
    // not inherit resources from anything.
    int64_t res_num = 0;
    const uint8_t *text = nullptr;
    int64_t text_len = 0;
    int64_t dict_off = 0;
    if (!obj_resources(doc, e, &res_num, &text, &text_len, &dict_off)) return 1;
    int64_t nested[kMaxXObjectRefs];
    int count = collect_xobjects(doc, res_num, text, text_len, dict_off, nested);
    if (redact_forms(doc, nested, count, depth + 1, form_map, overrides, search, regions,
                     region_count, page_no, red, green, blue, result) < 0)
        return -1;
    count = collect_patterns(doc, res_num, text, text_len, dict_off, nested);
    return redact_forms(doc, nested, count, depth + 1, form_map, overrides, search, regions,
                        region_count, page_no, red, green, blue, result);
}

int redact_page_forms(const Document *doc, const ObjectEntry *page, int page_no,
                      uint8_t *form_map, GrowBuf *overrides, const char *search,
                      const Region *regions, int region_count, int red, int green, int blue,
                      FormResult *result, FormCache *cache) {
    assert(doc != nullptr && page != nullptr && form_map != nullptr && result != nullptr);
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
            if (info.usable && (info.res_num > 0 || info.text != nullptr)) {
                int64_t found[kMaxXObjectRefs];
                int count = collect_xobjects(doc, info.res_num, info.text, info.text_len,
                                             info.dict_off, found);
                info.xobjects.assign(found, found + count);
                count = collect_patterns(doc, info.res_num, info.text, info.text_len,
                                         info.dict_off, found);
                info.xobjects.insert(info.xobjects.end(), found, found + count);
            }
        }
        if (info.usable) {
            holder = &info;
            break;
        }
        node = info.parent > 0 ? doc_find(doc, info.parent) : nullptr;
    }
    if (holder != nullptr && !holder->xobjects.empty()) {
        if (redact_forms(doc, holder->xobjects.data(), static_cast<int>(holder->xobjects.size()), 0,
                         form_map, overrides, search, regions, region_count, page_no, red, green,
                         blue, result) < 0)
            return -1;
    }

    int64_t annots[kMaxPageAnnots];
    int count = collect_refs_in_array(doc, page, annots, kMaxPageAnnots);
    for (int i = 0; i < count; i++) {
        const ObjectEntry *annot = doc_find(doc, annots[i]);
        if (annot == nullptr) continue;
        int64_t ap = normal_appearance(doc, annot);
        if (ap > 0 && redact_form_obj(doc, ap, 0, form_map, overrides, search, regions,
                                      region_count, page_no, red, green, blue, result) < 0)
            return -1;
    }
    return 1;
}

}  // namespace inkveil
