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
