// Which objects the output uses: a walk over references from the catalog.
#include "sanitize/reach.h"

#include <cstring>
#include <new>
#include <vector>

#include "base/error.h"
#include "pdf/references.h"
#include "pdf/scan.h"

namespace inkveil {

bool written_text(const ReachInput &in, const ObjectEntry *e, const uint8_t **t, int64_t *n) {
    const Document *doc = in.doc;
    const int64_t num = e->num;
    // The range test comes first because overrides has only limit entries. An override wins over
    // every other source, so references that a rewrite removed no longer count.
    if (num > 0 && num < in.limit && in.overrides != nullptr && in.overrides[num] != nullptr) {
        *t = reinterpret_cast<const uint8_t *>(in.overrides[num]);
        *n = static_cast<int64_t>(std::strlen(in.overrides[num]));
        return true;
    }
    if (e->in_objstm) {
        // A member without text ends here, since the search for "obj" below applies only to a body
        // in the file itself.
        if (e->objstm_text == nullptr || e->objstm_text_len <= 0) return false;
        *t = e->objstm_text;
        *n = e->objstm_text_len;
        return true;
    }
    const uint8_t *buf;
    int64_t start, end;
    if (obj_range(doc, e, &buf, &start, &end)) {
        *t = buf + start;
        *n = end - start;
        return true;
    }
    // A body without a dictionary: from "obj" to "endobj".
    int64_t kw = find_kw(doc->data, doc->len, e->header_off, "obj");
    int64_t stop = e->endobj_off >= 0 && e->endobj_off <= doc->len ? e->endobj_off : doc->len;
    // An "obj" found past the stop belongs to a later object. One that ends exactly at the stop
    // gives an empty text and still returns true.
    if (kw < 0 || kw + 3 > stop) return false;
    *t = doc->data + kw + 3;
    *n = stop - (kw + 3);
    return true;
}

int mark_reachable(const ReachInput &in, uint8_t *reach) {
    const Document *doc = in.doc;
    try {
        std::vector<int64_t> stack;
        auto visit = [&](int64_t num) {
            // Marking happens on push, so a cycle such as 5 to 6 to 5 ends and no number is
            // stacked twice.
            if (num <= 0 || num >= in.limit || reach[num]) return;
            if (in.drop != nullptr && in.drop[num]) return;
            if (doc_find(doc, num) == nullptr) return;  // a reference to nothing: null
            reach[num] = 1;
            stack.push_back(num);
        };
        visit(doc->root_obj);
        if (in.info_root) visit(doc->info_obj);
        for (int64_t p = 0; p < doc->page_count; p++) visit(doc->pages[p].num);
        while (!stack.empty()) {
            const int64_t num = stack.back();
            stack.pop_back();
            const uint8_t *t;
            int64_t n;
            if (!written_text(in, doc_find(doc, num), &t, &n)) continue;
            // The generation is ignored: "8 3 R" marks object 8.
            for_each_reference(t, n, [&](int64_t ref, int64_t) { visit(ref); });
        }
    } catch (const std::bad_alloc &) {
        // By now reach may hold marked objects whose references were not read, so the caller must
        // not derive drops from it.
        set_error("out of memory");
        return -1;
    }
    return 0;
}

}  // namespace inkveil
