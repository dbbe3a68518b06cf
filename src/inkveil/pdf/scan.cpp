// Lexical scanning primitives. Each one is a bounded forward scan over a
// byte range; see scan.h for the contracts. The rules are deliberately
// small and exact, because the loader, the object queries and the rewriter
// all rely on them to find the same things in the same places.
#include "pdf/scan.h"

#include "pdf/lexer.h"

#include <array>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkveil {

namespace {

inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// A name or bare token ends at class white space or a delimiter.
inline bool ends_token(uint8_t c) { return is_class_ws(c) || is_delim(c); }

// Position of the first byte c in [from, end), or -1.
inline int64_t find_byte(const uint8_t *buf, int64_t from, int64_t end, uint8_t c) {
    if (from >= end) return -1;
    const void *hit = std::memchr(buf + from, c, static_cast<size_t>(end - from));
    return hit ? static_cast<const uint8_t *>(hit) - buf : -1;
}

// How far back find_name looks for the "%" of a comment holding a name.
constexpr int64_t kCommentLookBack = 256;

// Whether the name whose slash is at p plainly stands in a comment: a "%"
// before it on its line (within the look-back, and not before from), and no
// "(", ")" or backslash between the line's start and p that could put that
// "%" inside a string. Anything less clear counts as no comment.
bool in_comment(const uint8_t *buf, int64_t from, int64_t p) {
    const int64_t lo = p - kCommentLookBack > from ? p - kCommentLookBack : from;
    if (p <= lo) return false;
    const void *hit = memrchr(buf + lo, '%', static_cast<size_t>(p - lo));
    if (hit == nullptr) return false;
    int64_t line = static_cast<const uint8_t *>(hit) - buf;
    while (line > lo && buf[line - 1] != '\r' && buf[line - 1] != '\n') line--;
    if (line == lo && lo > from) return false;  // the line starts beyond the look-back
    bool comment = false;
    for (int64_t i = line; i < p; i++) {
        const uint8_t c = buf[i];
        if (c == '(' || c == ')' || c == '\\') return false;
        if (c == '\r' || c == '\n') comment = false;
        if (c == '%') comment = true;
    }
    return comment;
}

// The first position from i whose byte is one of Stops, found sixteen
// bytes at a time while at least sixteen remain before limit; where fewer
// remain (or without SSE2), the position reached, for the caller's byte
// loop to read on from. Only bytes before limit are read.
template <char... Stops>
int64_t skip_ordinary(const uint8_t *buf, int64_t i, int64_t limit) {
#if defined(__SSE2__)
    while (limit - i >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + i));
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(Stops)))), ...);
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
        i += 16;
    }
#else
    (void)buf;
    (void)limit;
#endif
    return i;
}

}  // namespace

int64_t hex_string_end(const uint8_t *buf, int64_t end, int64_t pos) {
    const int64_t close = find_byte(buf, pos + 1, end, '>');
    return close < 0 ? end : close + 1;
}

int64_t comment_end(const uint8_t *buf, int64_t end, int64_t pos) {
    while (pos < end && buf[pos] != '\r' && buf[pos] != '\n') pos++;
    return pos;
}

int64_t find_byte_pair(const uint8_t *buf, int64_t from, int64_t last, uint8_t a, uint8_t b,
                       int64_t gap, uint8_t fold) {
    int64_t p = from;
#if defined(__SSE2__)
    const __m128i vf = _mm_set1_epi8(static_cast<char>(fold));
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    // Sixteen candidates at a time; the second load ends at
    // p + 15 + gap <= last + gap, inside the buffer.
    while (p <= last - 15) {
        const __m128i x =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + p)), vf);
        const __m128i y =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + p + gap)), vf);
        const int mask =
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb)));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p <= last; p++)
        if ((buf[p] | fold) == a && (buf[p + gap] | fold) == b) return p;
    return -1;
}

int64_t skip_literal_string(const uint8_t *buf, int64_t end, int64_t pos) {
    int64_t depth = 1;
    int64_t i = pos + 1;
    while (i < end) {
        // Only a backslash or a parenthesis changes anything: sixteen other
        // bytes are passed at a time.
        i = skip_ordinary<'\\', '(', ')'>(buf, i, end);
        if (i >= end) break;
        uint8_t c = buf[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0) return i + 1;
        }
        i++;
    }
    return end;
}

int kw_at(const uint8_t *buf, int64_t pos, int64_t len, const char *kw) {
    int64_t k = static_cast<int64_t>(std::strlen(kw));
    if (pos < 0 || k > len - pos) return 0;
    if (std::memcmp(buf + pos, kw, static_cast<size_t>(k)) != 0) return 0;
    if (pos > 0 && is_alnum(buf[pos - 1])) return 0;
    if (pos + k < len && is_alnum(buf[pos + k])) return 0;
    return 1;
}

int64_t find_kw(const uint8_t *buf, int64_t len, int64_t start, const char *kw) {
    int64_t k = static_cast<int64_t>(std::strlen(kw));
    if (k == 0) return -1;
    if (start < 0) start = 0;
    int64_t last = len - k;  // the last position at which kw still fits
    int64_t p = start;
    while (p <= last) {
        // Candidates by the first and the last byte (the loader runs this
        // over whole files), then the full comparison.
        p = k == 1 ? find_byte(buf, p, last + 1, static_cast<uint8_t>(kw[0]))
                   : find_byte_pair(buf, p, last, static_cast<uint8_t>(kw[0]),
                                    static_cast<uint8_t>(kw[k - 1]), k - 1, 0);
        if (p < 0) return -1;
        if (std::memcmp(buf + p, kw, static_cast<size_t>(k)) == 0 &&
            (p == 0 || !is_alnum(buf[p - 1])) && (p + k == len || !is_alnum(buf[p + k])))
            return p;
        p++;
    }
    return -1;
}

int64_t find_name(const uint8_t *buf, int64_t len, int64_t start, int64_t limit,
                  const char *name) {
    int64_t end = min64(len, limit);
    int64_t k = static_cast<int64_t>(std::strlen(name));
    if (start < 0) start = 0;
    int64_t p = start;
    while (p < end) {
        // A name of at least one byte can only follow a slash that is
        // followed by its first byte: candidates by that pair.
        p = k == 0 ? find_byte(buf, p, end, '/')
                   : find_byte_pair(buf, p, end - 2, '/', static_cast<uint8_t>(name[0]), 1, 0);
        if (p < 0) return -1;
        if (k <= end - p - 1 && std::memcmp(buf + p + 1, name, static_cast<size_t>(k)) == 0) {
            int64_t after = p + 1 + k;
            if ((after == end || ends_token(buf[after])) && !in_comment(buf, start, p)) return p;
        }
        p++;
    }
    return -1;
}

int64_t after_key(const uint8_t *buf, int64_t len, int64_t start, int64_t limit, const char *key) {
    int64_t p = find_name(buf, len, start, limit, key);
    return p < 0 ? -1 : p + 1 + static_cast<int64_t>(std::strlen(key));
}

int64_t find_name_top(const uint8_t *buf, int64_t len, int64_t start, int64_t limit) {
    int64_t end = min64(len, limit);
    if (start < 0) start = 0;
    if (start >= end) return -1;
    int64_t depth = 0;
    int64_t i = start;
    while (i < end) {
        // Only the five bytes below start anything; sixteen others are
        // passed at a time.
        i = skip_ordinary<'%', '(', '<', '>', '/'>(buf, i, end);
        if (i >= end) break;
        uint8_t c = buf[i];
        if (c == '%') {
            // A comment runs to the next CR or LF, which is then read normally.
            int64_t j = i + 1;
            while (j < end && buf[j] != '\r' && buf[j] != '\n') j++;
            if (j >= end) return -1;
            i = j;
        } else if (c == '(') {
            if (i + 1 >= end) return -1;
            int64_t nest = 1;
            int64_t j = i + 1;
            while (j < end) {
                // Strings are mostly text (link targets, titles): sixteen
                // bytes without a backslash or parenthesis at a time.
                j = skip_ordinary<'\\', '(', ')'>(buf, j, end);
                if (j >= end) break;
                uint8_t s = buf[j];
                if (s == '\\') {
                    if (j + 1 >= end) return -1;
                    j += 2;
                    continue;
                }
                j++;
                if (s == '(') {
                    nest++;
                } else if (s == ')') {
                    if (--nest == 0) break;
                }
            }
            i = j;
        } else if (c == '<') {
            if (i + 1 < end && buf[i + 1] == '<') {
                depth++;
                i += 2;
            } else {
                int64_t close = find_byte(buf, i + 1, end, '>');
                if (close < 0) return -1;
                i = close + 1;
            }
        } else if (c == '>') {
            if (i + 1 < end && buf[i + 1] == '>') {
                if (depth > 0) depth--;
                i += 2;
            } else {
                i++;
            }
        } else if (c == '/' && depth < 2 && end - i >= 5 &&
                   std::memcmp(buf + i + 1, "Type", 4) == 0) {
            if (i + 5 == end) return i;
            uint8_t n = buf[i + 5];
            if (!(is_alnum(n) || n == '+' || n == '-' || n == '_')) return i;
            i++;
        } else {
            i++;
        }
    }
    return -1;
}

int64_t dict_close_walk(const uint8_t *buf, int64_t end, int64_t pos, int64_t stop,
                        int64_t *reached) {
    // Only "<", ">", "(" and "%" can change anything; other bytes are one
    // step. A "<" that does not open a dictionary opens a hexadecimal
    // string, which runs to the next ">" (so its ">" is no half of a ">>").
    static constexpr auto special = [] {
        std::array<uint8_t, 256> t{};
        t['<'] = t['>'] = t['('] = t['%'] = 1;
        return t;
    }();
    if (stop > end - 1) stop = end - 1;
    int64_t depth = 0;
    int64_t i = pos;
    while (i < stop) {
        // Most of a dictionary is names and numbers: step over sixteen
        // ordinary bytes at a time (every byte read lies before stop).
        i = skip_ordinary<'<', '>', '(', '%'>(buf, i, stop);
        if (i >= stop) break;
        uint8_t c = buf[i];
        if (!special[c]) {
            i++;
        } else if (c == '<' && buf[i + 1] == '<') {
            depth++;
            i += 2;
        } else if (c == '<') {
            i = hex_string_end(buf, end, i);
        } else if (c == '>' && buf[i + 1] == '>') {
            if (depth == 1) return i;
            depth--;
            i += 2;
        } else if (c == '(') {
            i = skip_literal_string(buf, end, i);
        } else if (c == '%') {
            i = comment_end(buf, end, i);
        } else {
            i++;
        }
    }
    *reached = i;
    return -1;
}

int64_t rd_dict_close(const uint8_t *buf, int64_t len, int64_t pos, int64_t limit) {
    int64_t end = min64(len, limit);
    if (pos < 0) pos = 0;
    int64_t reached = 0;
    return dict_close_walk(buf, end, pos, end - 1, &reached);
}

int64_t dict_stream_kw(const uint8_t *buf, int64_t len, int64_t pos) {
    if (pos < 0 || pos + 1 >= len || buf[pos] != '<' || buf[pos + 1] != '<') return -1;
    int64_t close = rd_dict_close(buf, len, pos, len);
    if (close < 0) return -1;
    int64_t j = skip_ws(buf, len, close + 2);
    return kw_at(buf, j, len, "stream") ? j : -1;
}

int64_t parse_int_at(const uint8_t *buf, int64_t len, int64_t *pos) {
    int64_t p = *pos;
    if (p < 0 || p >= len) return -1;
    p = skip_ws(buf, len, p);
    if (p >= len) return -1;
    bool neg = false;
    if (buf[p] == '-' || buf[p] == '+') {
        neg = buf[p] == '-';
        if (p + 1 >= len) return -1;
        p++;
    }
    if (!is_digit(buf[p])) return -1;
    int64_t v = 0;
    while (p < len && is_digit(buf[p])) {
        int d = buf[p] - '0';
        // A number too long for 64 bits is not a number at all.
        if (v > (INT64_MAX - d) / 10) return -1;
        v = v * 10 + d;
        p++;
    }
    *pos = p;
    return neg ? -v : v;
}

int64_t parse_int_or_skip(const uint8_t *buf, int64_t len, int64_t *pos) {
    int64_t before = *pos;
    int64_t v = parse_int_at(buf, len, pos);
    if (*pos != before || before < 0) return v;
    int64_t p = skip_ws(buf, len, before);
    if (p < len && (buf[p] == '+' || buf[p] == '-')) p++;
    if (p < len && is_digit(buf[p])) {
        while (p < len && is_digit(buf[p])) p++;
        *pos = p;
    }
    return -1;
}

int64_t next_ref(const uint8_t *buf, int64_t end, int64_t *pos, Flags<RefList> how) {
    assert(pos != nullptr && (buf != nullptr || end <= 0));
    // A bare word or a name runs to PDF white space or a delimiter.
    auto word_end = [&](int64_t p) {
        while (p < end && !is_pdf_ws(buf[p]) && !is_delim(buf[p])) p++;
        return p;
    };
    int64_t p = *pos < 0 ? 0 : *pos;
    for (;;) {
        p = skip_ws(buf, end, p);
        if (p >= end) {
            *pos = end;
            return kRefEnd;
        }
        const uint8_t c = buf[p];
        if (is_digit(c)) {
            int64_t after_num = p;
            const int64_t n = parse_int_or_skip(buf, end, &after_num);
            int64_t q = skip_ws(buf, end, after_num);
            bool gen_ok = true;
            if (q < end && is_digit(buf[q])) {
                gen_ok = parse_int_or_skip(buf, end, &q) >= 0;
                q = skip_ws(buf, end, q);
            }
            const bool has_r = q < end && buf[q] == 'R';
            if (how.has(RefList::loose)) {
                p = has_r ? q + 1 : q;
            } else if (has_r && gen_ok) {
                p = q + 1;
            } else {
                p = after_num;  // a number, not a reference
                continue;
            }
            if (n > 0) {
                *pos = p;
                return n;
            }
            continue;
        }
        if (c == ']' && how.has(RefList::array)) {
            *pos = p;
            return kRefEnd;
        }
        if (c == '<' && p + 1 < end && buf[p + 1] == '<' && how.has(RefList::inline_dict)) {
            *pos = p;
            return kRefInline;
        }
        if (c == '(') {
            p = skip_literal_string(buf, end, p);
        } else if (c == '<') {
            // A dictionary or a hex string; one that does not close is
            // entered instead, so that nothing after its opening is lost.
            const int64_t v = pdf_value_end(buf, end, p);
            p = v > p ? v : p + 1;
        } else if (c == '/') {
            p = word_end(p + 1);
        } else if (is_delim(c) || c == '+' || c == '-' || c == '.') {
            p++;
        } else {
            p = word_end(p);
        }
    }
}

double parse_double_at(const uint8_t *buf, int64_t end, int64_t *pos) {
    int64_t p = *pos;
    if (p < 0 || p >= end) return 0.0;
    p = skip_ws(buf, end, p);
    if (p >= end) return 0.0;
    bool neg = false;
    if (buf[p] == '-' || buf[p] == '+') {
        neg = buf[p] == '-';
        if (p + 1 >= end) return 0.0;
        p++;
    }
    double v = 0.0;
    bool digits = false;
    while (p < end && is_digit(buf[p])) {
        v = v * 10.0 + (buf[p] - '0');
        digits = true;
        p++;
    }
    if (p < end && buf[p] == '.') {
        int64_t q = p + 1;
        double factor = 1.0;
        bool frac = false;
        while (q < end && is_digit(buf[q])) {
            factor *= 0.1;
            v += (buf[q] - '0') * factor;
            frac = true;
            q++;
        }
        if (digits || frac) p = q;
        digits = digits || frac;
    }
    if (!digits) return 0.0;
    *pos = p;
    return neg ? -v : v;
}

}  // namespace inkveil
