// Object queries: textual questions about one object's dictionary range.
#include "pdf/objquery.h"

#include <cstdlib>
#include <cstring>

#include "pdf/scan.h"

namespace inkveil {

char *obj_dict_text(const Document *doc, const ObjectEntry *e) {
    const uint8_t *buf;
    int64_t start, end;
    if (!obj_range(doc, e, &buf, &start, &end)) return nullptr;
    if (end - start < 2 || buf[start] != '<' || buf[start + 1] != '<') return nullptr;
    int64_t close = rd_dict_close(buf, end, start, end);
    if (close < 0) return nullptr;
    int64_t n = close + 2 - start;
    // Room for every byte to grow to four (a NUL becomes backslash 0 0 0).
    char *out = static_cast<char *>(std::malloc(static_cast<size_t>(4 * n + 8)));
    if (out == nullptr) return nullptr;
    char *w = out;
    for (int64_t i = start; i < start + n; i++) {
        if (buf[i] == 0) {
            std::memcpy(w, "\\000", 4);
            w += 4;
        } else {
            *w++ = static_cast<char>(buf[i]);
        }
    }
    *w = '\0';
    return out;
}

bool obj_dict_closes(const Document *doc, const ObjectEntry *e) {
    const uint8_t *buf;
    int64_t start, end;
    if (!obj_range(doc, e, &buf, &start, &end)) return false;
    if (end - start < 2 || buf[start] != '<' || buf[start + 1] != '<') return false;
    return rd_dict_close(buf, end, start, end) >= 0;
}

int obj_type(const Document *doc, const ObjectEntry *e) {
    const uint8_t *buf;
    int64_t start, end;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    int64_t k = find_name_top(buf, end, start, end);
    while (k >= 0) {
        int64_t p = skip_ws(buf, end, k + 5);
        if (end - p >= 5 && buf[p] == '/' && std::memcmp(buf + p + 1, "Page", 4) == 0) {
            int64_t after = p + 5;
            if (after == end || !is_alnum(buf[after])) return 1;
            if (buf[after] == 's' && (after + 1 == end || !is_alnum(buf[after + 1]))) return 2;
        }
        k = find_name_top(buf, end, k + 1, end);
    }
    return 0;
}

int64_t obj_key_value(const Document *doc, const ObjectEntry *e, const char *key,
                      const uint8_t **buf, int64_t *end) {
    int64_t start = 0;
    if (!obj_range(doc, e, buf, &start, end)) return -1;
    int64_t at = after_key(*buf, *end, start, *end, key);
    if (at < 0) return -1;
    at = skip_ws(*buf, *end, at);
    return at < *end ? at : -1;
}

bool obj_is_catalog(const Document *doc, const ObjectEntry *e) {
    const uint8_t *buf;
    int64_t start, end, vs, ve;
    if (e == nullptr || e->has_stream || !obj_dict_closes(doc, e) || obj_type(doc, e) != 0 ||
        !obj_range(doc, e, &buf, &start, &end))
        return false;
    return dict_lookup(buf, end, start, "Pages", &vs, &ve);
}

int obj_has_key(const Document *doc, const ObjectEntry *e, const char *key) {
    const uint8_t *buf;
    int64_t start, end;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    return find_name(buf, end, start, end, key) >= 0;
}

int obj_name_is(const Document *doc, const ObjectEntry *e, const char *key, const char *name) {
    const uint8_t *buf;
    int64_t start, end;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    int64_t nlen = static_cast<int64_t>(std::strlen(name));
    for (int64_t v = after_key(buf, end, start, end, key); v >= 0;
         v = after_key(buf, end, v, end, key)) {
        int64_t q = skip_ws(buf, end, v);
        if (q >= end || buf[q] != '/') continue;
        int64_t r = q + 1;
        while (r < end && !is_class_ws(buf[r]) && !is_delim(buf[r])) r++;
        if (r - (q + 1) == nlen && std::memcmp(buf + q + 1, name, static_cast<size_t>(nlen)) == 0)
            return 1;
    }
    return 0;
}

int64_t obj_ref_value(const Document *doc, const ObjectEntry *e, const char *key) {
    const uint8_t *buf;
    int64_t start, end;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    for (int64_t at = after_key(buf, end, start, end, key); at >= 0;
         at = after_key(buf, end, at, end, key)) {
        int64_t pos = at;
        int64_t v = parse_int_at(buf, end, &pos);
        if (v > 0) return v;
    }
    return 0;
}

int collect_refs_in_array(const Document *doc, const ObjectEntry *page, int64_t *out, int cap) {
    const uint8_t *buf = nullptr;
    int64_t start = 0;
    int64_t end = 0;
    int64_t pos = obj_key_value(doc, page, "Annots", &buf, &end);
    if (pos < 0) return 0;

    if (is_digit(buf[pos])) {
        // The array is an object of its own.
        int64_t num = parse_int_at(buf, end, &pos);
        pos = skip_ws(buf, end, pos);
        parse_int_at(buf, end, &pos);
        pos = skip_ws(buf, end, pos);
        if (num <= 0 || pos >= end || buf[pos] != 'R') return 0;
        const ObjectEntry *arr = doc_find(doc, num);
        if (arr == nullptr) return 0;
        if (arr->in_objstm || arr->dict_off >= 0) {
            if (!obj_range(doc, arr, &buf, &start, &end)) return 0;
        } else {
            // A plain array object has no dictionary range; its value starts
            // after "obj" and ends at "endobj".
            buf = doc->data;
            int64_t kw = find_kw(doc->data, doc->len, arr->header_off, "obj");
            if (kw < 0) return 0;
            start = kw + 3;
            end = arr->endobj_off >= 0 && arr->endobj_off <= doc->len ? arr->endobj_off : doc->len;
        }
        pos = start;
        while (pos < end && buf[pos] != '[') pos++;
    }
    if (pos >= end || buf[pos] != '[') return 0;

    int count = 0;
    pos++;
    // References past the capacity are read and dropped, so that the walk
    // still ends at the array's close.
    for (int64_t num; (num = next_ref(buf, end, &pos, RefList::array)) > 0;)
        if (count < cap) out[count++] = num;
    return count;
}

}  // namespace inkveil

namespace inkveil {

bool obj_value_range(const Document *doc, const ObjectEntry *e, const uint8_t **buf,
                     int64_t *start, int64_t *end) {
    if (e->in_objstm) {
        if (e->objstm_text == nullptr || e->objstm_text_len <= 0) return false;
        *buf = e->objstm_text;
        *start = 0;
        *end = e->objstm_text_len;
        return true;
    }
    if (e->header_off < 0 || e->header_off >= doc->len) return false;
    int64_t kw = find_kw(doc->data, doc->len, e->header_off, "obj");
    if (kw < 0) return false;
    int64_t stop = e->stream_kw_off > kw   ? e->stream_kw_off
                   : e->endobj_off > kw    ? e->endobj_off
                                           : doc->len;
    if (stop > doc->len) stop = doc->len;
    *buf = doc->data;
    *start = kw + 3;
    *end = stop;
    return true;
}

namespace {

int64_t skip_ws_comments(const uint8_t *buf, int64_t end, int64_t p) {
    for (;;) {
        p = skip_ws(buf, end, p);
        if (p >= end || buf[p] != '%') return p;
        while (p < end && buf[p] != '\n' && buf[p] != '\r') p++;
    }
}

bool token_end(uint8_t c) { return is_pdf_ws(c) || is_delim(c) || c == '%'; }

}  // namespace

int64_t pdf_value_end(const uint8_t *buf, int64_t end, int64_t pos) {
    int64_t p = skip_ws_comments(buf, end, pos);
    if (p >= end) return -1;
    uint8_t c = buf[p];
    if (c == '[' || (c == '<' && p + 1 < end && buf[p + 1] == '<')) {
        int64_t depth = 0;
        while (p < end) {
            uint8_t b = buf[p];
            if (b == '[') {
                depth++;
                p++;
            } else if (b == '<' && p + 1 < end && buf[p + 1] == '<') {
                depth++;
                p += 2;
            } else if (b == ']') {
                p++;
                if (--depth == 0) return p;
            } else if (b == '>' && p + 1 < end && buf[p + 1] == '>') {
                p += 2;
                if (--depth == 0) return p;
            } else if (b == '(') {
                p = skip_literal_string(buf, end, p);
            } else if (b == '<') {
                while (p < end && buf[p] != '>') p++;
                if (p < end) p++;
            } else if (b == '%') {
                while (p < end && buf[p] != '\n' && buf[p] != '\r') p++;
            } else {
                p++;
            }
        }
        return -1;
    }
    if (c == '(') return skip_literal_string(buf, end, p);
    if (c == '<') {
        while (p < end && buf[p] != '>') p++;
        return p < end ? p + 1 : -1;
    }
    if (c == ']' || c == '>' || c == ')') return -1;
    int64_t i = p + 1;
    while (i < end && !token_end(buf[i])) i++;
    if (c != '/' && ref_at(buf, end, p) > 0) {
        // Step over "n g R" whole.
        int64_t j = skip_ws(buf, end, i);
        while (j < end && is_digit(buf[j])) j++;
        j = skip_ws(buf, end, j);
        return j + 1;
    }
    return i;
}

bool dict_lookup(const uint8_t *buf, int64_t end, int64_t dict, const char *key,
                 int64_t *vstart, int64_t *vend) {
    int64_t p = skip_ws(buf, end, dict);
    if (end - p < 2 || buf[p] != '<' || buf[p + 1] != '<') return false;
    const int64_t klen = static_cast<int64_t>(std::strlen(key));
    p += 2;
    for (;;) {
        p = skip_ws_comments(buf, end, p);
        if (p >= end || buf[p] == '>') return false;
        if (buf[p] != '/') {
            // Garbage where a key belongs: step over it as one value.
            int64_t q = pdf_value_end(buf, end, p);
            if (q <= p) return false;
            p = q;
            continue;
        }
        int64_t n = p + 1;
        while (n < end && !token_end(buf[n])) n++;
        bool match = n - (p + 1) == klen && std::memcmp(buf + p + 1, key, static_cast<size_t>(klen)) == 0;
        int64_t vs = skip_ws_comments(buf, end, n);
        if (vs >= end) return false;
        if (buf[vs] == '>') return false;  // a key without a value, then the end
        int64_t ve = pdf_value_end(buf, end, vs);
        if (ve < 0) return false;
        if (match) {
            *vstart = vs;
            *vend = ve;
            return true;
        }
        p = ve;
    }
}

int64_t ref_at(const uint8_t *buf, int64_t end, int64_t pos) {
    int64_t p = skip_ws(buf, end, pos);
    if (p >= end || !is_digit(buf[p])) return 0;
    int64_t num = 0;
    while (p < end && is_digit(buf[p])) {
        if (num > (int64_t{1} << 40)) return 0;
        num = num * 10 + (buf[p++] - '0');
    }
    if (p >= end || !is_pdf_ws(buf[p])) return 0;
    p = skip_ws(buf, end, p);
    int64_t g = p;
    while (p < end && is_digit(buf[p])) p++;
    if (p == g || p - g > 10 || p >= end || !is_pdf_ws(buf[p])) return 0;
    p = skip_ws(buf, end, p);
    if (p >= end || buf[p] != 'R') return 0;
    if (p + 1 < end && !token_end(buf[p + 1])) return 0;
    return num > 0 ? num : 0;
}

}  // namespace inkveil
