// Object queries: textual questions about one object's dictionary range.
#include "pdf/objquery.h"

#include <cstdlib>
#include <cstring>

#include <string>

#include "pdf/lexer.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

// True when a name token spells key, its #xx escapes undone.
bool name_is(const uint8_t *buf, const Token &t, const uint8_t *key, int64_t klen) {
    // A name token starts at its slash, so n is the length of the name alone.
    const int64_t n = t.end - t.start - 1;
    // Names without a # are compared byte for byte, which spares building a string; only the
    // others go through name_value.
    if (std::memchr(buf + t.start + 1, '#', static_cast<size_t>(n)) == nullptr)
        return n == klen && std::memcmp(buf + t.start + 1, key, static_cast<size_t>(klen)) == 0;
    const std::string d = name_value(buf, t);
    return static_cast<int64_t>(d.size()) == klen && std::memcmp(d.data(), key, static_cast<size_t>(klen)) == 0;
}

}  // namespace

char *obj_dict_text(const Document *doc, const ObjectEntry *e) {
    const uint8_t *buf;
    int64_t start, end;
    // The range is tested for two bytes before buf[start + 1] is read.
    if (!obj_range(doc, e, &buf, &start, &end)) return nullptr;
    if (end - start < 2 || buf[start] != '<' || buf[start + 1] != '<') return nullptr;
    int64_t close = rd_dict_close(buf, end, start, end);
    if (close < 0) return nullptr;
    // close is the offset of the first ">" of the closing pair, hence the + 2. For "<</A 1>>" at
    // start 0, close is 6 and n is 8.
    int64_t n = close + 2 - start;
    // Room for every byte to grow to four (a NUL becomes backslash 0 0 0).
    char *out = static_cast<char *>(std::malloc(static_cast<size_t>(4 * n + 8)));
    if (out == nullptr) return nullptr;
    char *w = out;
    for (int64_t i = start; i < start + n; i++) {
        // A raw NUL would end the returned C string early, so it becomes four printable bytes.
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
    // A /Type whose value is neither name does not end the search: the loop goes on to the next
    // top-level one.
    int64_t k = find_name_top(buf, end, start, end);
    while (k >= 0) {
        // k is at the slash, and k + 5 steps over "/Type" itself.
        int64_t p = skip_ws(buf, end, k + 5);
        if (end - p >= 5 && buf[p] == '/' && std::memcmp(buf + p + 1, "Page", 4) == 0) {
            int64_t after = p + 5;
            // The byte after "/Page" decides. At the range's end or before a non-alphanumeric it
            // is a page; an "s" that ends the word makes it a page-tree node; "/PageLabel" is
            // neither.
            if (after == end || !is_alnum(buf[after])) return 1;
            if (buf[after] == 's' && (after + 1 == end || !is_alnum(buf[after + 1]))) return 2;
        }
        k = find_name_top(buf, end, k + 1, end);
    }
    return 0;
}

int64_t obj_key_value(const Document *doc, const ObjectEntry *e, const char *key,
                      const uint8_t **buf, int64_t *end) {
    int64_t start = 0, vs = 0, ve = 0;
    if (!obj_range(doc, e, buf, &start, end)) return -1;
    // Because dict_lookup reports only success or failure, a missing key and a malformed value
    // both give -1 here; obj_key_state tells them apart.
    return dict_lookup(*buf, *end, start, key, &vs, &ve) ? vs : -1;
}

int obj_key_state(const Document *doc, const ObjectEntry *e, const char *key) {
    const uint8_t *buf;
    int64_t start, end, vs, ve;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    return dict_find_key(buf, end, start, reinterpret_cast<const uint8_t *>(key),
                         static_cast<int64_t>(std::strlen(key)), &vs, &ve);
}

bool obj_is_catalog(const Document *doc, const ObjectEntry *e) {
    const uint8_t *buf;
    int64_t start, end, vs, ve;
    // The null test comes first because callers pass doc_find's result straight in. The closing
    // obj_range call fills buf, start and end for the lookup below.
    if (e == nullptr || e->has_stream || !obj_dict_closes(doc, e) || obj_type(doc, e) != 0 ||
        !obj_range(doc, e, &buf, &start, &end))
        return false;
    return dict_lookup(buf, end, start, "Pages", &vs, &ve);
}

int obj_has_key(const Document *doc, const ObjectEntry *e, const char *key) {
    const uint8_t *buf;
    int64_t start, end;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    // This is a search of the text, not of key and value pairs, so the name counts even where it
    // stands as a value.
    return find_name(buf, end, start, end, key) >= 0;
}

int obj_name_is(const Document *doc, const ObjectEntry *e, const char *key, const char *name) {
    const uint8_t *buf;
    int64_t end;
    const int64_t v = obj_key_value(doc, e, key, &buf, &end);
    if (v < 0) return 0;
    Lexer lx{buf, end, v};
    Token t;
    // Escapes in the value are undone too: /XR#65f equals XRef. A value that is an indirect
    // reference is not followed and gives 0.
    return lex_next(&lx, &t) && t.kind == kTokName &&
           name_is(buf, t, reinterpret_cast<const uint8_t *>(name), static_cast<int64_t>(std::strlen(name)));
}

int64_t obj_ref_value(const Document *doc, const ObjectEntry *e, const char *key) {
    const uint8_t *buf;
    int64_t end;
    int64_t pos = obj_key_value(doc, e, key, &buf, &end);
    if (pos < 0) return 0;
    // Only the first integer is read, so "12 0 R" and a plain "12" both give 12. Zero and negative
    // numbers become 0, the same answer as for a missing key.
    const int64_t v = parse_int_at(buf, end, &pos);
    return v > 0 ? v : 0;
}

int collect_refs_in_array(const Document *doc, const ObjectEntry *page, int64_t *out, int cap) {
    const uint8_t *buf = nullptr;
    int64_t start = 0;
    int64_t end = 0;
    int64_t pos = obj_key_value(doc, page, "Annots", &buf, &end);
    if (pos < 0) return 0;

    // A digit here means a reference to the array; an inline array starts with its bracket and
    // skips this block.
    if (is_digit(buf[pos])) {
        // The array is an object of its own.
        int64_t num = parse_int_at(buf, end, &pos);
        pos = skip_ws(buf, end, pos);
        // The generation is read only to get past it; the lookup goes by object number alone.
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
            // The search starts at the object's header, so the first "obj" found follows its
            // number and generation.
            int64_t kw = find_kw(doc->data, doc->len, arr->header_off, "obj");
            if (kw < 0) return 0;
            start = kw + 3;
            end = arr->endobj_off >= 0 && arr->endobj_off <= doc->len ? arr->endobj_off : doc->len;
        }
        pos = start;
        while (pos < end && buf[pos] != '[') pos++;
    }
    // Catches both an inline value that is not an array and a referenced object in which no
    // bracket was found.
    if (pos >= end || buf[pos] != '[') return 0;

    int count = 0;
    pos++;
    // References past the capacity are read and dropped, so that the walk
    // still ends at the array's close.
    for (int64_t num; (num = next_ref(buf, end, &pos, RefList::array)) > 0;)
        if (count < cap) out[count++] = num;
    // A result equal to cap does not tell whether the array held exactly that many references or
    // more.
    return count;
}

}  // namespace inkveil

namespace inkveil {

bool obj_value_range(const Document *doc, const ObjectEntry *e, const uint8_t **buf,
                     int64_t *start, int64_t *end) {
    // e must not be null: it is read without a test, unlike in obj_is_catalog.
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
    // An offset counts only when it lies past the "obj" keyword, so an unset or earlier one falls
    // through to the next choice. Stopping at "stream" keeps the stream's bytes out of the text.
    int64_t stop = e->stream_kw_off > kw   ? e->stream_kw_off
                   : e->endobj_off > kw    ? e->endobj_off
                                           : doc->len;
    if (stop > doc->len) stop = doc->len;
    *buf = doc->data;
    *start = kw + 3;
    *end = stop;
    return true;
}

int dict_find_key(const uint8_t *buf, int64_t end, int64_t dict, const uint8_t *key, int64_t klen,
                  int64_t *vstart, int64_t *vend) {
    if (buf == nullptr) return 0;
    Lexer lx{buf, end, dict < 0 ? 0 : dict};
    Token t;
    if (!lex_next(&lx, &t) || t.kind != kTokDictOpen) return 0;
    while (lex_next(&lx, &t) && t.kind != kTokDictClose) {
        if (t.kind != kTokName) {
            // Garbage where a key belongs: step over it as one value (a
            // stray delimiter alone).
            if (t.kind != kTokJunk && lex_value_end(&lx, t) < 0) return 0;
            continue;
        }
        // Worked out before the value is read, because the failure paths below need it to choose
        // between -1 and 0.
        const bool match = name_is(buf, t, key, klen);
        Token v;
        // In "<</A 1/B>>" a lookup of B meets the close at offset 8: *vstart becomes 8 and the
        // answer is -1. A lookup of C in the same text gives 0.
        if (!lex_next(&lx, &v) || v.kind == kTokDictClose) {
            if (match) *vstart = v.start;
            return match ? -1 : 0;
        }
        const int64_t ve = lex_value_end(&lx, v);
        // Without the value's end there is no sure place to find the next key, so the search stops
        // even when another key was wanted.
        if (ve < 0) {
            if (match) *vstart = v.start;
            return match ? -1 : 0;
        }
        // With duplicate keys the first one wins. *vend is written only here, so it has no meaning
        // after 0 or -1.
        if (match) {
            *vstart = v.start;
            *vend = ve;
            return 1;
        }
        // Jumping past the whole value keeps nested keys and name values from being taken for
        // keys: in "<</A <</B 1>>/B 2>>" a lookup of B finds 2.
        lx.pos = ve;
    }
    return 0;
}

bool dict_lookup(const uint8_t *buf, int64_t end, int64_t dict, const char *key, int64_t *vstart,
                 int64_t *vend) {
    // A value that cannot be delimited counts as absent here, yet *vstart may have been changed,
    // so callers should use the positions only after true.
    return dict_find_key(buf, end, dict, reinterpret_cast<const uint8_t *>(key),
                         static_cast<int64_t>(std::strlen(key)), vstart, vend) == 1;
}

int64_t ref_at(const uint8_t *buf, int64_t end, int64_t pos) {
    int64_t p = skip_ws(buf, end, pos);
    if (p >= end || !is_digit(buf[p])) return 0;
    int64_t num = 0;
    while (p < end && is_digit(buf[p])) {
        // Tested before each multiplication, so num stays near 1.1e13 at most and cannot overflow,
        // however long the run of digits.
        if (num > (int64_t{1} << 40)) return 0;
        num = num * 10 + (buf[p++] - '0');
    }
    if (p >= end || !is_pdf_ws(buf[p])) return 0;
    p = skip_ws(buf, end, p);
    int64_t g = p;
    while (p < end && is_digit(buf[p])) p++;
    // The generation must have 1 to 10 digits with white space after them; it is checked for form
    // and its value is not used.
    if (p == g || p - g > 10 || p >= end || !is_pdf_ws(buf[p])) return 0;
    p = skip_ws(buf, end, p);
    if (p >= end || buf[p] != 'R') return 0;
    // The R must end its token, so "12 0 RG" is no reference, while an R as the last byte before
    // end is accepted.
    if (p + 1 < end && !lex_is_break(buf[p + 1])) return 0;
    // "0 0 R" is well formed but gives 0, the same as no reference.
    return num > 0 ? num : 0;
}

}  // namespace inkveil
