// Page-tree walk. Pages are recognised by their /Type; everything else that
// the tree names is treated as an interior node and entered at most once,
// so a cyclic or shared tree costs one visit per distinct node.
#include "pdf/pagetree.h"

#include <cassert>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/error.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

// Appends page num to the page list and marks it reached.
int page_push(Document *doc, int64_t num, uint8_t *visited, int64_t visited_max) {
    if (visited != nullptr && num >= 0 && num <= visited_max) visited[num] = 1;
    if (doc->page_count == doc->page_cap) {
        int64_t cap = doc->page_cap == 0 ? 16 : doc->page_cap * 2;
        void *p = std::realloc(doc->pages, static_cast<size_t>(cap) * sizeof(PageEntry));
        if (p == nullptr) return -1;
        doc->pages = static_cast<PageEntry *>(p);
        doc->page_cap = cap;
    }
    doc->pages[doc->page_count++].num = num;
    return 0;
}

}  // namespace

int walk_pages(Document *doc, int64_t num, int depth, uint8_t *visited, int64_t visited_max) {
    assert(doc != nullptr && (visited != nullptr || visited_max <= 0));
    if (depth > kPageTreeMaxDepth) {
        doc->tree_too_deep = true;
        return 0;
    }
    const ObjectEntry *e = doc_find(doc, num);
    if (e == nullptr) {
        if (doc->missing_kid == 0) doc->missing_kid = num;
        return 0;
    }
    const int type = obj_type(doc, e);
    if (type == 1) return page_push(doc, num, visited, visited_max);
    if (type == 0 && !obj_has_key(doc, e, "Kids")) {
        // Neither /Type /Page nor a node: readers take a dictionary without
        // /Kids for a page (a damaged /Type among them), and so does the
        // walk; anything else the tree names here holds no page it can
        // show, and is noted.
        const uint8_t *b;
        int64_t s, t;
        if (depth > 0 && num != doc->root_obj && !e->has_stream && obj_range(doc, e, &b, &s, &t) &&
            !obj_has_key(doc, e, "Type"))
            return page_push(doc, num, visited, visited_max);
        if (depth > 0 && doc->not_a_node == 0) doc->not_a_node = num;
        return 0;
    }

    if (visited != nullptr && num >= 0 && num <= visited_max) {
        if (visited[num]) return 0;
        visited[num] = 1;
    }

    // A node lists at most a quarter of its own text in kids, plus slack.
    int64_t cap = 1024;
    if (e->in_objstm)
        cap += e->objstm_text_len / 4;
    else if (e->endobj_off > e->header_off)
        cap += (e->endobj_off - e->header_off) / 4;

    const uint8_t *buf;
    int64_t start, end;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    // A node is written as it stands (with its /Count corrected when it
    // reads as a dictionary); one that does not is no tree a reader can use.
    if (doc->damaged_node == 0 && !obj_dict_closes(doc, e)) doc->damaged_node = num;

    int64_t arr = -1;
    for (int64_t v = after_key(buf, end, start, end, "Kids"); v >= 0;
         v = after_key(buf, end, v, end, "Kids")) {
        int64_t q = skip_ws(buf, end, v);
        if (q < end && buf[q] == '[') {
            arr = q;
            break;
        }
        // /Kids may name an array object of its own instead.
        const ObjectEntry *a = nullptr;
        const int64_t ref = ref_at(buf, end, q);
        if (ref > 0 && ref != num && (a = doc_find(doc, ref)) != nullptr && !a->has_stream &&
            obj_value_range(doc, a, &buf, &start, &end)) {
            q = skip_ws(buf, end, start);
            if (q < end && buf[q] == '[') {
                arr = q;
                cap += (end - start) / 4;
                break;
            }
            obj_range(doc, e, &buf, &start, &end);
        }
    }
    if (arr < 0) return 0;

    std::vector<int64_t> kids;
    int64_t i = arr + 1;
    for (;;) {
        const int64_t n =
            next_ref(buf, end, &i, RefList::array | RefList::loose | RefList::inline_dict);
        if (n == kRefInline) {
            doc->inline_kids = true;
            return 0;
        }
        if (n == kRefEnd) break;
        if (static_cast<int64_t>(kids.size()) < cap) kids.push_back(n);
    }

    const int64_t before = doc->page_count;
    bool cut = false;
    std::vector<int64_t> kept;
    try {
        kept.reserve(kids.size());
        for (int64_t kid : kids) {
            // A kid reached before (this node itself, an ancestor, a page or
            // node listed twice) is left out of the tree, here and in the
            // output.
            if (visited != nullptr && kid >= 0 && kid <= visited_max && visited[kid]) {
                cut = true;
                continue;
            }
            kept.push_back(kid);
            if (walk_pages(doc, kid, depth + 1, visited, visited_max) < 0) return -1;
        }
        doc->node_pages.emplace_back(num, doc->page_count - before);
        if (cut) doc->cut_kids.emplace_back(num, std::move(kept));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

}  // namespace inkveil
