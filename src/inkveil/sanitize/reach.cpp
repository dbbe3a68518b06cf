// Which objects the output uses: a walk over references from the catalog.
//
// Format note: a reference is the three tokens "num gen R", two
// non-negative integers and the keyword R. Inside a literal or hexadecimal
// string, a comment or a name the same bytes are no reference, so the
// scanner reads tokens, not bytes.
#include "sanitize/reach.h"

#include <cstring>
#include <new>
#include <vector>

#include "base/error.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

inline bool is_regular(uint8_t c) {
    return !is_pdf_ws(c) && !is_delim(c) && c != '%' && c != '{' && c != '}';
}

// The value of an unsigned decimal token, or -1 (a sign, a point, other
// bytes, or more digits than a reference can have).
int64_t token_int(const uint8_t *t, int64_t from, int64_t to) {
    if (to - from < 1 || to - from > 18) return -1;
    int64_t v = 0;
    for (int64_t i = from; i < to; i++) {
        if (!is_digit(t[i])) return -1;
        v = v * 10 + (t[i] - '0');
    }
    return v;
}

}  // namespace

void reference_scan(const uint8_t *t, int64_t n, void (*cb)(void *, int64_t, int64_t), void *ctx) {
    int64_t a = -1, b = -1;  // the last two tokens when both were integers
    for (int64_t i = 0; i < n;) {
        const uint8_t c = t[i];
        if (is_pdf_ws(c)) {
            i++;
            continue;
        }
        if (c == '(') {
            i = skip_literal_string(t, n, i);
            a = b = -1;
            continue;
        }
        if (c == '%') {
            while (i < n && t[i] != '\n' && t[i] != '\r') i++;
            continue;  // a comment separates tokens and is none itself
        }
        if (c == '<' && !(i + 1 < n && t[i + 1] == '<')) {
            while (i < n && t[i] != '>') i++;
            i++;
            a = b = -1;
            continue;
        }
        if (c == '/') {
            i++;
            while (i < n && is_regular(t[i])) i++;
            a = b = -1;
            continue;
        }
        if (!is_regular(c)) {
            i += (c == '<' || c == '>') && i + 1 < n && t[i + 1] == c ? 2 : 1;
            a = b = -1;
            continue;
        }
        int64_t e = i;
        while (e < n && is_regular(t[e])) e++;
        if (e - i == 1 && c == 'R' && a >= 0 && b >= 0) {
            cb(ctx, a, b);
            a = b = -1;
        } else {
            a = b;
            b = token_int(t, i, e);
            if (b < 0) a = -1;
        }
        i = e;
    }
}

bool written_text(const ReachInput &in, const ObjectEntry *e, const uint8_t **t, int64_t *n) {
    const Document *doc = in.doc;
    const int64_t num = e->num;
    if (num > 0 && num < in.limit && in.overrides != nullptr && in.overrides[num] != nullptr) {
        *t = reinterpret_cast<const uint8_t *>(in.overrides[num]);
        *n = static_cast<int64_t>(std::strlen(in.overrides[num]));
        return true;
    }
    if (e->in_objstm) {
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
            if (num <= 0 || num >= in.limit || reach[num]) return;
            if (in.drop != nullptr && in.drop[num]) return;
            if (doc_find(doc, num) == nullptr) return;  // a reference to nothing: null
            reach[num] = 1;
            stack.push_back(num);
        };
        visit(doc->root_obj);
        for (int64_t p = 0; p < doc->page_count; p++) visit(doc->pages[p].num);
        while (!stack.empty()) {
            const int64_t num = stack.back();
            stack.pop_back();
            const uint8_t *t;
            int64_t n;
            if (!written_text(in, doc_find(doc, num), &t, &n)) continue;
            for_each_reference(t, n, [&](int64_t ref, int64_t) { visit(ref); });
        }
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
    return 0;
}

}  // namespace inkveil
