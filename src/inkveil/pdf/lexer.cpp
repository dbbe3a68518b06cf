// The content tokenizer. Strings are delimited here once, sixteen bytes at
// a time where the vector instructions are there, because the bytes of
// strings are nearly all of a text page.
#include "pdf/lexer.h"

#include <cstring>

#include "pdf/scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkveil {

namespace {

// Byte classes: 1 white space (NUL included), 2 delimiter or "%".
constexpr uint8_t kWs = 1, kBreak = 2;
struct Classes {
    uint8_t c[256];
};
constexpr Classes make_classes() {
    Classes k{};
    const int ws[] = {0, 9, 10, 12, 13, 32};
    const int br[] = {'(', ')', '<', '>', '[', ']', '/', '%'};
    for (int b : ws) k.c[b] = kWs;
    for (int b : br) k.c[b] = kBreak;
    return k;
}
constexpr Classes kClass = make_classes();

// The first offset from i on (or len) whose byte is "(", ")", "\" or CR
// (an end of line in a string reads as one LF, so a CR is no plain byte).
int64_t find_literal_special(const uint8_t *data, int64_t i, int64_t len) {
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('('), close = _mm_set1_epi8(')');
    const __m128i escape = _mm_set1_epi8('\\'), cr = _mm_set1_epi8('\r');
    while (len - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, escape), _mm_cmpeq_epi8(v, cr)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
        i += 16;
    }
#endif
    while (i < len && data[i] != '(' && data[i] != ')' && data[i] != '\\' && data[i] != '\r') i++;
    return i;
}

int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool lex_is_break(uint8_t c) { return kClass.c[c] != 0; }

bool lex_next(Lexer *lx, Token *t) {
    const uint8_t *d = lx->data;
    const int64_t len = lx->len;
    int64_t i = lx->pos;
    for (;;) {
        while (i < len && kClass.c[d[i]] == kWs) i++;
        if (i < len && d[i] == '%') {
            while (i < len && d[i] != '\r' && d[i] != '\n') i++;
            continue;
        }
        break;
    }
    t->start = i;
    t->plain = 0;
    if (i >= len) {
        t->kind = kTokEnd;
        t->end = len;
        lx->pos = len;
        return false;
    }
    const uint8_t c = d[i];
    switch (c) {
        case '(': {
            int64_t depth = 1;
            int64_t j = i + 1;
            bool plain = true;
            while (j < len) {
                j = find_literal_special(d, j, len);
                if (j >= len) break;
                const uint8_t s = d[j];
                if (s == '\\') {
                    plain = false;
                    j += 2;
                    continue;
                }
                if (s == '\r') {
                    plain = false;
                    j++;
                    continue;
                }
                if (s == '(') {
                    plain = false;
                    depth++;
                } else if (--depth == 0) {
                    j++;
                    break;
                }
                j++;
            }
            if (j > len) j = len;
            t->kind = kTokString;
            t->plain = plain && depth == 0;
            t->end = j;
            break;
        }
        case '<':
            if (i + 1 < len && d[i + 1] == '<') {
                t->kind = kTokDictOpen;
                t->end = i + 2;
            } else {
                const void *close = std::memchr(d + i + 1, '>', static_cast<size_t>(len - i - 1));
                t->kind = kTokHexString;
                t->end = close ? static_cast<const uint8_t *>(close) - d + 1 : len;
            }
            break;
        case '>':
            if (i + 1 < len && d[i + 1] == '>') {
                t->kind = kTokDictClose;
                t->end = i + 2;
            } else {
                t->kind = kTokJunk;
                t->end = i + 1;
            }
            break;
        case '[':
            t->kind = kTokArrayOpen;
            t->end = i + 1;
            break;
        case ']':
            t->kind = kTokArrayClose;
            t->end = i + 1;
            break;
        case ')':
            t->kind = kTokJunk;
            t->end = i + 1;
            break;
        case '/': {
            int64_t j = i + 1;
            while (j < len && kClass.c[d[j]] == 0) j++;
            t->kind = kTokName;
            t->end = j;
            break;
        }
        default: {
            int64_t j = i;
            while (j < len && kClass.c[d[j]] == 0) j++;
            t->end = j;
            if (is_digit(c) || c == '-' || c == '+' || c == '.') {
                // A number; a malformed one ("1.2.3", "--5") keeps what
                // reads as a number from its start, and a lone sign is 0.
                int64_t p = i;
                const double v = parse_double_at(d, j, &p);
                t->kind = kTokNumber;
                t->num = p > i ? v : 0.0;
            } else {
                t->kind = kTokKeyword;
            }
            break;
        }
    }
    lx->pos = t->end;
    return true;
}

int64_t string_decode(const uint8_t *data, const Token &t, uint8_t *out, int64_t *src) {
    int64_t n = 0;
    if (t.kind == kTokHexString) {
        int pending = -1;
        int64_t pending_at = 0;
        const int64_t stop = t.end > t.start + 1 && data[t.end - 1] == '>' ? t.end - 1 : t.end;
        for (int64_t i = t.start + 1; i < stop; i++) {
            const int v = hex_digit(data[i]);
            if (v < 0) continue;
            if (pending < 0) {
                pending = v;
                pending_at = i;
            } else {
                if (src) src[n] = pending_at;
                out[n++] = static_cast<uint8_t>(pending * 16 + v);
                pending = -1;
            }
        }
        // A final lone digit stands for its high nibble.
        if (pending >= 0) {
            if (src) src[n] = pending_at;
            out[n++] = static_cast<uint8_t>(pending * 16);
        }
        if (src) src[n] = stop;
        return n;
    }
    if (t.kind != kTokString) return 0;
    int64_t stop = t.end;
    if (t.plain) {
        stop = t.end - 1;
        n = stop - (t.start + 1);
        std::memcpy(out, data + t.start + 1, static_cast<size_t>(n));
        if (src)
            for (int64_t k = 0; k <= n; k++) src[k] = t.start + 1 + k;
        return n;
    }
    // Balanced inner parentheses are bytes of the string; the closing one is
    // the last byte of the token when the string was closed.
    int64_t depth = 1;
    int64_t i = t.start + 1;
    while (i < stop) {
        const uint8_t c = data[i];
        if (c == '(') depth++;
        if (c == ')' && --depth == 0) break;
        if (c != '\\') {
            if (c == '\r') {
                // An end of line inside a string reads as one LF.
                if (src) src[n] = i;
                out[n++] = '\n';
                i += (i + 1 < stop && data[i + 1] == '\n') ? 2 : 1;
                continue;
            }
            if (src) src[n] = i;
            out[n++] = c;
            i++;
            continue;
        }
        if (i + 1 >= stop) break;  // a lone final backslash
        const int64_t at = i;
        const uint8_t e = data[i + 1];
        int code;
        switch (e) {
            case 'n': code = 10; i += 2; break;
            case 'r': code = 13; i += 2; break;
            case 't': code = 9; i += 2; break;
            case 'b': code = 8; i += 2; break;
            case 'f': code = 12; i += 2; break;
            case '\n': i += 2; continue;
            case '\r':
                i += 2;
                if (i < stop && data[i] == '\n') i++;
                continue;
            default:
                if (e >= '0' && e <= '7') {
                    int v = 0;
                    int64_t j = i + 1;
                    for (int k = 0; k < 3 && j < stop && data[j] >= '0' && data[j] <= '7'; k++, j++)
                        v = v * 8 + (data[j] - '0');
                    code = v & 0xFF;
                    i = j;
                } else {
                    code = e;
                    i += 2;
                }
                break;
        }
        if (src) src[n] = at;
        out[n++] = static_cast<uint8_t>(code);
    }
    if (src) src[n] = i;
    return n;
}

bool tok_is(const uint8_t *data, const Token &t, const char *word) {
    const size_t n = std::strlen(word);
    return t.kind == kTokKeyword && static_cast<size_t>(t.end - t.start) == n &&
           std::memcmp(data + t.start, word, n) == 0;
}

}  // namespace inkveil
