// Page-tree walk. Pages are recognised by their /Type; everything else that
// the tree names is treated as an interior node and entered at most once,
// so a cyclic or shared tree costs one visit per distinct node.
#include "pdf/pagetree.h"

#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"

namespace inkveil {

int g_inline_kids;

namespace {

int page_push(Document *doc, int64_t num) {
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
    if (depth > kPageTreeMaxDepth) return 0;
    const ObjectEntry *e = doc_find(doc, num);
    if (e == nullptr) return 0;
    if (obj_type(doc, e) == 1) return page_push(doc, num);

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

    int64_t arr = -1;
    for (int64_t p = find_name(buf, end, start, end, "Kids"); p >= 0;
         p = find_name(buf, end, p + 1, end, "Kids")) {
        int64_t q = skip_ws(buf, end, p + 5);
        if (q < end && buf[q] == '[') {
            arr = q;
            break;
        }
    }
    if (arr < 0) return 0;

    std::vector<int64_t> kids;
    int64_t i = skip_ws(buf, end, arr + 1);
    while (i < end && buf[i] != ']') {
        uint8_t c = buf[i];
        if (c == '<' && i + 1 < end && buf[i + 1] == '<') {
            g_inline_kids = 1;
            return 0;
        }
        if (is_digit(c)) {
            int64_t n = parse_int_or_skip(buf, end, &i);
            if (n > 0 && static_cast<int64_t>(kids.size()) < cap) kids.push_back(n);
            i = skip_ws(buf, end, i);
            if (i < end && is_digit(buf[i])) {
                parse_int_or_skip(buf, end, &i);
                i = skip_ws(buf, end, i);
            }
            if (i < end && buf[i] == 'R') i = skip_ws(buf, end, i + 1);
            continue;
        }
        // A bare word is one token: stepping into it would read its trailing
        // digits ("x5") as a kid and the kid after it as their generation,
        // and that page would be written out unredacted. A sign or a period
        // goes alone, so that a number after it is read as before.
        if (!is_delim(c) && c != '+' && c != '-' && c != '.') {
            while (i < end && !is_pdf_ws(buf[i]) && !is_delim(buf[i])) i++;
            i = skip_ws(buf, end, i);
            continue;
        }
        i = skip_ws(buf, end, i + 1);
    }

    for (int64_t kid : kids)
        if (walk_pages(doc, kid, depth + 1, visited, visited_max) < 0) return -1;
    return 0;
}

}  // namespace inkveil
