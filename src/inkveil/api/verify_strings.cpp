// The decoded-strings check of the leak verification: every string of the
// output file, outside stream data, matched in every reading.
//
// The walk reads the file's syntax token by token: "N G obj" starts an
// object (and resets the nesting, as a reader that jumps to the object
// would), "trailer" starts the trailer, and "stream" after a dictionary at
// the top of an object starts stream data, which runs to the first
// "endstream" or "endobj" that follows. Taking the first one, not the
// stream's /Length, means a wrong or hostile length can never hide the
// objects after it: at worst some stream data is read as syntax.
#include "api/verify_strings.h"

#include <cstring>

#include "pdf/scan.h"

namespace inkveil {

namespace {

// What the walk remembers of one level of nesting.
struct Frame {
    bool dict = false;
    bool expect_key = false;
    int64_t key_off = -1;
    int32_t key_len = 0;
};

inline bool is_regular(uint8_t c) {
    return !is_pdf_ws(c) && !is_delim(c) && c != '%' && c != '{' && c != '}';
}

bool token_is(const uint8_t *d, int64_t at, int64_t n, const char *kw) {
    return static_cast<int64_t>(std::strlen(kw)) == n && std::memcmp(d + at, kw, static_cast<size_t>(n)) == 0;
}

// The first "endstream" or "endobj" at or after pos, or len.
int64_t stream_data_end(const uint8_t *d, int64_t len, int64_t pos) {
    while (pos < len) {
        const void *f = memmem(d + pos, static_cast<size_t>(len - pos), "end", 3);
        if (f == nullptr) return len;
        int64_t e = static_cast<const uint8_t *>(f) - d;
        if ((len - e >= 9 && std::memcmp(d + e, "endstream", 9) == 0) ||
            (len - e >= 6 && std::memcmp(d + e, "endobj", 6) == 0))
            return e;
        pos = e + 1;
    }
    return len;
}

}  // namespace

int find_string_hit(const uint8_t *d, int64_t len, const TextPattern &pattern, StringHit *hit) {
    if (d == nullptr || len <= 0 || text_pattern_empty(pattern)) return 0;
    Frame frames[kTrackedDepth];
    int64_t depth = 0;
    int64_t object = -1;
    bool in_trailer = false;
    int64_t ints[2] = {-1, -1};  // the last two integer tokens, the newer second
    bool dict_closed_at_top = false;  // the last token closed a dictionary at depth 0
    TextMatcher ms(pattern);

    auto top = [&]() -> Frame * {
        return depth > 0 && depth <= kTrackedDepth ? &frames[depth - 1] : nullptr;
    };
    // A value was read: a dictionary now expects its next key.
    auto value_done = [&]() {
        Frame *f = top();
        if (f != nullptr && f->dict) f->expect_key = true;
    };

    int64_t i = 0;
    while (i < len) {
        const uint8_t c = d[i];
        if (is_pdf_ws(c)) {
            i++;
            continue;
        }
        const bool closed_before = dict_closed_at_top;
        dict_closed_at_top = false;
        if (c == '%') {
            while (i < len && d[i] != '\n' && d[i] != '\r') i++;
            dict_closed_at_top = closed_before;  // a comment changes nothing
            continue;
        }
        if (c == '(' || (c == '<' && !(i + 1 < len && d[i + 1] == '<'))) {
            const int64_t open = i;
            PdfStringReader r(d, len, open);
            ms.reset();
            uint8_t b;
            int64_t k = 0;
            while (r.next(&b)) {
                int kind = ms.feed(b);
                if (kind >= 0) {
                    hit->offset = open;
                    hit->object = object;
                    hit->in_trailer = in_trailer;
                    hit->key[0] = '\0';
                    // The key is the one of the nearest dictionary: a
                    // string in an array belongs to the array's key.
                    const Frame *f = nullptr;
                    for (int64_t k2 = depth < kTrackedDepth ? depth : kTrackedDepth; k2 > 0; k2--) {
                        if (frames[k2 - 1].dict) {
                            f = &frames[k2 - 1];
                            break;
                        }
                    }
                    if (f != nullptr && !f->expect_key && f->key_off >= 0) {
                        int kl = f->key_len < static_cast<int32_t>(sizeof hit->key) - 1
                                     ? f->key_len
                                     : static_cast<int32_t>(sizeof hit->key) - 1;
                        std::memcpy(hit->key, d + f->key_off, static_cast<size_t>(kl));
                        hit->key[kl] = '\0';
                    }
                    describe_string_match(d, len, open, kind, k, pattern, hit->context,
                                          static_cast<int>(sizeof hit->context));
                    return 1;
                }
                k++;
            }
            i = r.end();
            value_done();
            continue;
        }
        if (c == '<' || c == '[') {  // "<<" or "["
            depth++;
            if (Frame *f = top()) *f = Frame{c == '<', c == '<', -1, 0};
            i += c == '<' ? 2 : 1;
            continue;
        }
        if (c == '>' || c == ']') {
            if (c == '>' && !(i + 1 < len && d[i + 1] == '>')) {
                i++;  // a stray ">"
                continue;
            }
            if (depth > 0) {
                depth--;
                value_done();
                if (depth == 0 && c == '>') dict_closed_at_top = true;
            }
            i += c == '>' ? 2 : 1;
            continue;
        }
        if (c == '/') {
            int64_t s = i + 1;
            int64_t e = s;
            while (e < len && is_regular(d[e])) e++;
            Frame *f = top();
            if (f != nullptr && f->dict && f->expect_key) {
                // The key is kept with its slash, as a message shows it.
                f->key_off = i;
                f->key_len = static_cast<int32_t>(e - i < 1 << 20 ? e - i : 1 << 20);
                f->expect_key = false;
            } else {
                value_done();
            }
            i = e;
            continue;
        }
        if (!is_regular(c)) {  // ")", "{", "}"
            i++;
            continue;
        }
        int64_t e = i;
        while (e < len && is_regular(d[e])) e++;
        const int64_t n = e - i;
        if (token_is(d, i, n, "obj")) {
            object = ints[0];
            in_trailer = false;
            depth = 0;
        } else if (token_is(d, i, n, "endobj")) {
            object = -1;
            depth = 0;
        } else if (token_is(d, i, n, "trailer")) {
            object = -1;
            in_trailer = true;
            depth = 0;
        } else if (token_is(d, i, n, "startxref") || token_is(d, i, n, "xref")) {
            in_trailer = false;
            depth = 0;
        } else if (token_is(d, i, n, "stream") && closed_before && depth == 0) {
            e = stream_data_end(d, len, e);
        } else if (token_is(d, i, n, "R")) {
            // "N G R" is one value; its numbers were counted as values
            // already, so nothing changes.
        } else {
            // A number or another keyword: a value.
            int64_t p = i;
            int64_t v = parse_int_at(d, e, &p);
            if (p == e && v >= 0) {
                ints[0] = ints[1];
                ints[1] = v;
            } else {
                ints[0] = ints[1] = -1;
            }
            value_done();
            i = e;
            continue;
        }
        ints[0] = ints[1] = -1;
        i = e;
    }
    return 0;
}

}  // namespace inkveil
