// The decoded-strings check: every string of the output, decoded as a
// reader would and matched in every encoding it could be read in.
//
// Format notes. A literal string is "(" ... ")" with balanced parentheses
// and backslash escapes; a hexadecimal string is "<" ... ">" with two hex
// digits a byte. A text string (one meant for people: titles, /Alt,
// /ActualText, field values) is either PDFDocEncoding, one byte a
// character, or UTF-16BE after the byte-order mark FE FF; writers also put
// UTF-16LE after FF FE, and PDF 2.0 adds UTF-8 after EF BB BF. Which
// strings are text strings depends on the key, and hostile files need not
// follow the rule, so every string is matched in every encoding.
//
// The walk reads the file's syntax token by token: "N G obj" starts an
// object (and resets the nesting, as a reader that jumps to the object
// would), "trailer" starts the trailer, and "stream" after a dictionary at
// the top of an object starts stream data, which runs to the first
// "endstream" or "endobj" that follows. Taking the first one, not the
// stream's /Length, means a wrong or hostile length can never hide the
// objects after it: at worst some stream data is read as syntax.
#include "api/verify_strings.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/error.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

inline uint32_t fold(uint32_t u) { return u >= 'A' && u <= 'Z' ? u + 32 : u; }

// PDFDocEncoding where it differs from Latin-1: 0x18-0x1F hold spacing
// accents, 0x80-0xA0 punctuation and a few letters. 0x9F and 0xAD are
// undefined; they are kept as themselves, which matches no search text
// that a reader could type for them.
const uint16_t kPdfDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
const uint16_t kPdfDoc80[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

inline uint32_t pdfdoc(uint8_t b) {
    if (b >= 0x18 && b <= 0x1F) return kPdfDoc18[b - 0x18];
    if (b >= 0x80 && b <= 0xA0) return kPdfDoc80[b - 0x80];
    return b;
}

// Decodes UTF-8; false when s is not valid UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included).
bool utf8_chars(const uint8_t *s, size_t n, std::vector<uint32_t> *out) {
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        int extra = 0;
        uint32_t min = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, c &= 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, c &= 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, c &= 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (n - i <= static_cast<size_t>(extra)) return false;
        for (int k = 1; k <= extra; k++) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out->push_back(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// The fall-back table of the Knuth-Morris-Pratt matcher over folded units.
void build_fail(const std::vector<uint32_t> &pat, std::vector<int32_t> *fail) {
    fail->assign(pat.size() + 1, 0);
    int32_t k = 0;
    for (size_t i = 1; i < pat.size(); i++) {
        while (k > 0 && fold(pat[i]) != fold(pat[static_cast<size_t>(k)])) k = (*fail)[static_cast<size_t>(k)];
        if (fold(pat[i]) == fold(pat[static_cast<size_t>(k)])) k++;
        (*fail)[i + 1] = k;
    }
}

// Six matchers fed one decoded byte at a time: the bytes, the bytes through
// PDFDocEncoding (when the search text is not all ASCII), and UTF-16
// big- and little-endian pairs starting at even and at odd bytes.
struct MatchSet {
    UnitMatcher m[6];
    bool use_chars = false;
    int have_prev = 0;  // whether prev holds a byte
    uint8_t prev = 0;
    int64_t count = 0;  // bytes fed

    enum Kind { kBytes = 0, kChars = 1, kBeEven = 2, kBeOdd = 3, kLeEven = 4, kLeOdd = 5 };

    explicit MatchSet(const TextPattern &p) {
        m[kBytes] = UnitMatcher{p.bytes.data(), p.fail_bytes.data(),
                                static_cast<int32_t>(p.bytes.size()), 0};
        use_chars = !p.chars.empty();
        if (use_chars)
            m[kChars] = UnitMatcher{p.chars.data(), p.fail_chars.data(),
                                    static_cast<int32_t>(p.chars.size()), 0};
        for (int k = kBeEven; k <= kLeOdd; k++)
            m[k] = UnitMatcher{p.units16.data(), p.fail_units16.data(),
                               static_cast<int32_t>(p.units16.size()), 0};
    }

    void reset() {
        for (UnitMatcher &u : m) u.reset();
        have_prev = 0;
        count = 0;
    }

    // Feeds one byte; returns the kind of the matcher that completed a
    // match with it, or -1.
    int feed(uint8_t b) {
        int hit = -1;
        if (m[kBytes].feed(b)) hit = kBytes;
        if (use_chars && m[kChars].feed(pdfdoc(b)) && hit < 0) hit = kChars;
        if (have_prev) {
            // The pair (prev, b) ends at an odd index when count is odd.
            const bool odd_end = (count & 1) != 0;
            const uint32_t be = (static_cast<uint32_t>(prev) << 8) | b;
            const uint32_t le = (static_cast<uint32_t>(b) << 8) | prev;
            const int be_k = odd_end ? kBeEven : kBeOdd;
            const int le_k = odd_end ? kLeEven : kLeOdd;
            if (m[be_k].feed(be) && hit < 0) hit = be_k;
            if (m[le_k].feed(le) && hit < 0) hit = le_k;
        }
        prev = b;
        have_prev = 1;
        count++;
        return hit;
    }
};

// One step of the string decoder: the next decoded byte of the string whose
// content continues at *pos. Returns false at the end of the string (*pos
// is then past its closing delimiter, or len).
struct StringReader {
    const uint8_t *d;
    int64_t len;
    int64_t pos;
    bool hex;
    int depth = 1;

    StringReader(const uint8_t *d_, int64_t len_, int64_t open)
        : d(d_), len(len_), pos(open + 1), hex(d_[open] == '<') {}

    static int hexval(uint8_t c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool next(uint8_t *out) {
        if (hex) {
            int hi = -1;
            while (pos < len) {
                uint8_t c = d[pos++];
                if (c == '>') {
                    if (hi >= 0) {
                        *out = static_cast<uint8_t>(hi << 4);
                        pos--;  // the ">" is read again and ends the string
                        return true;
                    }
                    return false;
                }
                int v = hexval(c);
                if (v < 0) continue;
                if (hi < 0) {
                    hi = v;
                } else {
                    *out = static_cast<uint8_t>((hi << 4) | v);
                    return true;
                }
            }
            if (hi >= 0) {  // cut off by the end of the data
                *out = static_cast<uint8_t>(hi << 4);
                return true;
            }
            return false;
        }
        while (pos < len) {
            uint8_t c = d[pos++];
            if (c == '\\') {
                if (pos >= len) return false;
                uint8_t e = d[pos++];
                switch (e) {
                    case 'n': *out = '\n'; return true;
                    case 'r': *out = '\r'; return true;
                    case 't': *out = '\t'; return true;
                    case 'b': *out = '\b'; return true;
                    case 'f': *out = '\f'; return true;
                    case '\r':
                        if (pos < len && d[pos] == '\n') pos++;
                        continue;  // a continued line
                    case '\n': continue;
                    default: break;
                }
                if (e >= '0' && e <= '7') {
                    uint32_t v = e - '0';
                    for (int k = 0; k < 2 && pos < len && d[pos] >= '0' && d[pos] <= '7'; k++)
                        v = v * 8 + (d[pos++] - '0');
                    *out = static_cast<uint8_t>(v & 0xFF);
                    return true;
                }
                *out = e;
                return true;
            }
            if (c == '(') {
                depth++;
            } else if (c == ')') {
                if (--depth == 0) return false;
            } else if (c == '\r') {
                if (pos < len && d[pos] == '\n') pos++;
                *out = '\n';
                return true;
            }
            *out = c;
            return true;
        }
        return false;
    }
};

// Appends one character to a context text, as UTF-8, a control character
// or an unpaired surrogate as ".".
void put_char(char *out, int size, int *at, uint32_t c) {
    char tmp[4];
    int n = 0;
    if (c == 0xFEFF || c == 0xFFFE) return;  // a byte-order mark shows nothing
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF)) {
        tmp[n++] = '.';
    } else if (c < 0x80) {
        tmp[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        tmp[n++] = static_cast<char>(0xC0 | (c >> 6));
        tmp[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        tmp[n++] = static_cast<char>(0xE0 | (c >> 12));
        tmp[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        tmp[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (*at + n >= size) return;
    std::memcpy(out + *at, tmp, static_cast<size_t>(n));
    *at += n;
    out[*at] = '\0';
}

// How many characters of context go on either side of a match, and how
// much of a long match itself is shown.
constexpr int64_t kContextChars = 12;
constexpr int64_t kMatchChars = 32;

// Writes the text around a match that ended at decoded byte end (the byte
// completing the match) in the given interpretation. next_byte(i) yields
// decoded byte i, in increasing order of i.
template <typename Next>
void describe_match(int kind, int64_t end, int32_t units, Next next_byte, char *out, int size) {
    if (out == nullptr || size <= 0) return;
    out[0] = '\0';
    const int64_t w = kind >= MatchSet::kBeEven ? 2 : 1;
    const int64_t match_first = end + 1 - units * w;
    int64_t first = match_first - kContextChars * w;
    if (first < 0) first = w == 2 ? (match_first & 1) : 0;
    const int64_t last = end + kContextChars * w;  // inclusive
    const int64_t shown_match_end = match_first + kMatchChars * w;
    int at = 0;
    int64_t i = 0;
    uint8_t b = 0, prev = 0;
    bool cut = false;
    while (i <= last && next_byte(&b)) {
        if (i >= first) {
            const bool inside_cut = i >= shown_match_end && i <= end;
            if (inside_cut && !cut) {
                put_char(out, size, &at, 0x2026);
                cut = true;
            }
            if (!inside_cut) {
                if (w == 1) {
                    put_char(out, size, &at, kind == MatchSet::kChars ? pdfdoc(b) : b);
                } else if (((i - first) & 1) == 1) {
                    const bool le = kind >= MatchSet::kLeEven;
                    put_char(out, size, &at, le ? (static_cast<uint32_t>(b) << 8) | prev
                                                : (static_cast<uint32_t>(prev) << 8) | b);
                }
            }
        }
        prev = b;
        i++;
    }
}

}  // namespace

bool UnitMatcher::feed(uint32_t unit) {
    if (n <= 0) return false;
    const uint32_t u = fold(unit);
    while (state > 0 && fold(pat[state]) != u) state = fail[state];
    if (fold(pat[state]) == u) state++;
    if (state == n) {
        state = fail[n];
        return true;
    }
    return false;
}

int text_pattern_init(TextPattern *p, const char *search) {
    try {
        const auto *s = reinterpret_cast<const uint8_t *>(search);
        const size_t n = std::strlen(search);
        p->bytes.assign(s, s + n);
        std::vector<uint32_t> chars;
        if (!utf8_chars(s, n, &chars)) chars.assign(s, s + n);  // bytes, each a character
        bool ascii = true;
        for (uint32_t c : chars) ascii = ascii && c < 0x80;
        p->chars.clear();
        if (!ascii) p->chars = chars;
        p->units16.clear();
        for (uint32_t c : chars) {
            if (c >= 0x10000) {
                p->units16.push_back(0xD800 + ((c - 0x10000) >> 10));
                p->units16.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                p->units16.push_back(c);
            }
        }
        build_fail(p->bytes, &p->fail_bytes);
        build_fail(p->chars, &p->fail_chars);
        build_fail(p->units16, &p->fail_units16);
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
    return 0;
}

int64_t decode_pdf_string(const uint8_t *data, int64_t len, int64_t pos, uint8_t *out, int64_t cap,
                          int64_t *out_len) {
    StringReader r(data, len, pos);
    int64_t n = 0;
    uint8_t b;
    while (r.next(&b)) {
        if (n < cap) out[n] = b;
        n++;
    }
    *out_len = n;
    if (r.hex && r.pos < len && data[r.pos] == '>') r.pos++;
    return r.pos;
}

bool bytes_hold_pattern(const uint8_t *s, int64_t n, const TextPattern &pattern, char *where,
                        int where_size) {
    MatchSet ms(pattern);
    for (int64_t i = 0; i < n; i++) {
        int kind = ms.feed(s[i]);
        if (kind < 0) continue;
        int64_t k = 0;
        describe_match(kind, i, ms.m[kind].n,
                       [&](uint8_t *b) {
                           if (k >= n) return false;
                           *b = s[k++];
                           return true;
                       },
                       where, where_size);
        return true;
    }
    return false;
}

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
    if (d == nullptr || len <= 0 || pattern.bytes.empty()) return 0;
    Frame frames[kTrackedDepth];
    int64_t depth = 0;
    int64_t object = -1;
    bool in_trailer = false;
    int64_t ints[2] = {-1, -1};  // the last two integer tokens, the newer second
    bool dict_closed_at_top = false;  // the last token closed a dictionary at depth 0
    MatchSet ms(pattern);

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
            StringReader r(d, len, open);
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
                    StringReader again(d, len, open);
                    describe_match(kind, k, ms.m[kind].n,
                                   [&](uint8_t *o) { return again.next(o); }, hit->context,
                                   static_cast<int>(sizeof hit->context));
                    return 1;
                }
                k++;
            }
            i = r.pos;
            if (r.hex && i < len && d[i] == '>') i++;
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
