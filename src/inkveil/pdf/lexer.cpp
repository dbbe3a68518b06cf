// The tokenizer. Strings are delimited here once, sixteen bytes at a time
// where the vector instructions are there, because the bytes of strings are
// nearly all of a text page.
#include "pdf/lexer.h"

#include <cstdint>
#include <cstring>

#include "pdf/scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkveil {

namespace {

// Byte classes: 1 white space (NUL included), 2 delimiter or "%", taken
// from the scanner's own byte tests so that both read one set.
constexpr uint8_t kWs = 1, kBreak = 2;
// The table sits in a struct because a constexpr function can return a struct by value but not a
// bare array.
struct Classes {
    uint8_t c[256];
};
constexpr Classes make_classes() {
    Classes k{};
    for (int b = 0; b < 256; b++) {
        const uint8_t c = static_cast<uint8_t>(b);
        // White space is tested first; a byte in neither set stays 0, a regular byte, so "/" and
        // "%" give 2 and "A" gives 0.
        k.c[b] = is_pdf_ws(c) ? kWs : (is_delim(c) || c == '%') ? kBreak : 0;
    }
    return k;
}
constexpr Classes kClass = make_classes();

// The first offset from i on (or len) whose byte is "(", ")", "\" or CR
// (an end of line in a string reads as one LF, so a CR is no plain byte).
int64_t find_literal_special(const uint8_t *data, int64_t i, int64_t len) {
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('('), close = _mm_set1_epi8(')');
    const __m128i escape = _mm_set1_epi8('\\'), cr = _mm_set1_epi8('\r');
    // A load reads sixteen bytes, so it runs only while that many are left; the byte loop below
    // takes the remainder.
    while (len - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, escape), _mm_cmpeq_epi8(v, cr)));
        // Bit k of the mask stands for byte i + k, so the lowest set bit is the earliest hit: a
        // ")" at i + 5 as the first hit gives 5 trailing zeros and the result i + 5.
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
        i += 16;
    }
#endif
    while (i < len && data[i] != '(' && data[i] != ')' && data[i] != '\\' && data[i] != '\r') i++;
    return i;
}

// One past the ")" that closes the literal string opened at i, or len when
// it does not close; *plain is 1 for a closed string with no escape, inner
// parenthesis or CR, whose decoded bytes are those between its delimiters.
int64_t literal_end(const uint8_t *d, int64_t i, int64_t len, uint8_t *plain) {
    int64_t depth = 1;
    int64_t j = i + 1;
    bool simple = true;
    while (j < len) {
        j = find_literal_special(d, j, len);
        if (j >= len) break;
        const uint8_t s = d[j];
        if (s == '\\') {
            simple = false;
            // The escaped byte is stepped over unseen, so "\(" and "\)" leave the depth alone. A
            // backslash as the last byte takes j to len + 1, which the clamp after the loop
            // undoes.
            j += 2;
            continue;
        }
        if (s == '\r') {
            // The decoder folds CR and CR LF into one LF, so a string holding a CR cannot be
            // copied byte for byte as a plain one is.
            simple = false;
            j++;
            continue;
        }
        if (s == '(') {
            simple = false;
            depth++;
        } else if (--depth == 0) {
            j++;
            break;
        }
        j++;
    }
    if (j > len) j = len;
    *plain = simple && depth == 0;
    return j;
}

}  // namespace

bool lex_is_break(uint8_t c) { return kClass.c[c] != 0; }

// Skips white space and comments, then picks the token's kind from its first byte. Each branch
// sets an end past the start, so every true return moves pos forward and a caller's loop
// terminates.
bool lex_next(Lexer *lx, Token *t) {
    const uint8_t *d = lx->data;
    const int64_t len = lx->len;
    int64_t i = lx->pos;
    for (;;) {
        while (i < len && kClass.c[d[i]] == kWs) i++;
        if (i < len && d[i] == '%') {
            const int64_t from = i;
            while (i < len && d[i] != '\r' && d[i] != '\n') i++;
            if (lx->comments) {
                t->start = from;
                // The token stops before the end of line, which the next call skips as white
                // space.
                t->end = lx->pos = i;
                t->kind = kTokComment;
                t->plain = 0;
                return true;
            }
            // The scan stopped on a CR, an LF or the end, so going round again eats the line end
            // and any further comments.
            continue;
        }
        break;
    }
    // Only start and plain are reset here; num is written for number tokens alone and otherwise
    // keeps what a reused Token held.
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
        case '(':
            t->kind = kTokString;
            t->end = literal_end(d, i, len, &t->plain);
            break;
        case '<':
            if (i + 1 < len && d[i + 1] == '<') {
                t->kind = kTokDictOpen;
                t->end = i + 2;
            } else {
                // Without a ">" the token runs to len; lex_value_end later tells that case apart
                // by looking at the token's last byte.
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
        case '{':
        case '}':
            t->kind = kTokJunk;
            t->end = i + 1;
            break;
        case '/': {
            // Scanning starts after the slash, so "/A/B" is two names and a "/" followed by a
            // space is a name with no bytes.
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
                // Parsing is bounded by the run's end j, and p shows how far it got. The token
                // still covers the whole run, so the rest of "1.2.3" does not come back as a
                // second number.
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

// Each call resumes at pos and yields one byte. Input that yields nothing (a continued line, a
// non-hex byte) loops on instead of returning, so false means only that the content ended.
bool StringReader::next(uint8_t *out) {
    if (hex) {
        int hi = -1;
        while (pos < len) {
            const int64_t i = pos++;
            const uint8_t c = d[i];
            if (c == '>') {
                // For "<4>" the first call returns 0x40 here with the ">" unread; the next call
                // meets it again with no digit pending and returns false.
                pos--;  // left for end(), and read again by a further call
                content_end = pos;
                if (hi >= 0) {
                    *out = static_cast<uint8_t>(hi << 4);
                    return true;
                }
                return false;
            }
            const int v = hex_value(c);
            if (v < 0) continue;
            if (hi < 0) {
                hi = v;
                // The offset of a pair is that of its first digit, even when white space separates
                // the two.
                at = i;
            } else {
                *out = static_cast<uint8_t>((hi << 4) | v);
                return true;
            }
        }
        content_end = pos;
        if (hi >= 0) {  // a last odd digit, cut off by the end of the data
            *out = static_cast<uint8_t>(hi << 4);
            return true;
        }
        return false;
    }
    while (pos < len) {
        // Set anew on each round, so after a continued line the offset is that of the byte really
        // returned, not of the backslash.
        at = pos;
        const uint8_t c = d[pos++];
        if (c == '\\') {
            if (pos >= len) {  // a lone final backslash
                content_end = at;
                return false;
            }
            const uint8_t e = d[pos++];
            switch (e) {
                case 'n': *out = '\n'; return true;
                case 'r': *out = '\r'; return true;
                case 't': *out = '\t'; return true;
                case 'b': *out = '\b'; return true;
                case 'f': *out = '\f'; return true;
                case '\r':
                    // CR LF counts as one line end; left unread, the LF would come out as a
                    // content byte.
                    if (pos < len && d[pos] == '\n') pos++;
                    continue;  // a continued line
                case '\n': continue;
                default: break;
            }
            if (e >= '0' && e <= '7') {
                uint32_t v = e - '0';
                // At most two more digits are taken: "\0533" gives 5 * 8 + 3 = 43, a "+", and then
                // a plain "3". Three digits can reach 511, hence the mask below.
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
            // Depth starts at 1 for the opening parenthesis, so inner pairs are returned as
            // content and only the matching ")" ends the string. pos is already past it, which is
            // what end() reports.
            if (--depth == 0) {
                content_end = at;
                return false;
            }
        } else if (c == '\r') {
            if (pos < len && d[pos] == '\n') pos++;
            *out = '\n';
            return true;
        }
        *out = c;
        return true;
    }
    content_end = pos;
    return false;
}

// Plain strings are copied whole; others go through StringReader. The opening delimiter decodes to
// nothing and every decoded byte uses up at least one source byte, so src, which gets one entry
// more than out, also fits in t.end - t.start entries.
int64_t string_decode(const uint8_t *data, const Token &t, uint8_t *out, int64_t *src) {
    if (t.kind != kTokString && t.kind != kTokHexString) return 0;
    if (t.kind == kTokString && t.plain) {
        // The two delimiters are left out: "(abc)" at 0 to 5 gives 5 - 1 - 1 = 3 bytes.
        const int64_t n = t.end - 1 - (t.start + 1);
        std::memcpy(out, data + t.start + 1, static_cast<size_t>(n));
        if (src)
            for (int64_t k = 0; k <= n; k++) src[k] = t.start + 1 + k;
        return n;
    }
    // The reader's data ends at the token's end, so an unclosed string cannot run on past it.
    StringReader r(data, t.end, t.start);
    int64_t n = 0;
    uint8_t b;
    while (r.next(&b)) {
        if (src) src[n] = r.at;
        out[n++] = b;
    }
    if (src) src[n] = r.content_end;
    return n;
}

std::string string_value(const uint8_t *data, const Token &t) {
    std::string s;
    if (t.kind != kTokString && t.kind != kTokHexString) return s;
    // Sized to the token first, as decoding never needs more room, then cut to the count actually
    // written.
    s.resize(static_cast<size_t>(t.end - t.start));
    s.resize(static_cast<size_t>(string_decode(data, t, reinterpret_cast<uint8_t *>(s.data()), nullptr)));
    return s;
}

std::string name_decode(const uint8_t *s, int64_t n) {
    std::string out;
    out.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (int64_t j = 0; j < n;) {
        // Both digits must lie inside the name: "A#20B" becomes "A B", while a final "#4" or a
        // "#zz" keeps its "#" as an ordinary byte.
        if (s[j] == '#' && j + 2 < n && hex_value(s[j + 1]) >= 0 && hex_value(s[j + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(s[j + 1]) * 16 + hex_value(s[j + 2])));
            j += 3;
        } else {
            out.push_back(static_cast<char>(s[j++]));
        }
    }
    return out;
}

std::string name_value(const uint8_t *data, const Token &t) {
    if (t.kind != kTokName) return std::string();
    return name_decode(data + t.start + 1, t.end - t.start - 1);
}

bool tok_is(const uint8_t *data, const Token &t, const char *word) {
    const size_t n = std::strlen(word);
    // The length is compared first, so a word that merely begins the token does not match and
    // memcmp stays within the token.
    return t.kind == kTokKeyword && static_cast<size_t>(t.end - t.start) == n &&
           std::memcmp(data + t.start, word, n) == 0;
}

bool tok_int(const uint8_t *data, const Token &t, int64_t *value) {
    if (t.kind != kTokNumber) return false;
    int64_t i = t.start;
    bool neg = false;
    if (i < t.end && (data[i] == '+' || data[i] == '-')) neg = data[i++] == '-';
    // A lone sign is refused here, although lex_next gives that token the value 0.
    if (i >= t.end) return false;
    int64_t v = 0;
    for (; i < t.end; i++) {
        if (!is_digit(data[i])) return false;
        const int d = data[i] - '0';
        // Tested before multiplying so that v * 10 + d cannot overflow: after 922337203685477580 a
        // 7 is accepted and an 8 refused. The sign is applied last, so the most negative 64-bit
        // value is refused too.
        if (v > (INT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *value = neg ? -v : v;
    return true;
}

namespace {

// An object or generation number as a reference spells it: digits only, of
// a bounded length (a sign before an object number is taken along, so that
// a damaged "-7 0 R" is stepped over whole).
bool ref_number(const uint8_t *data, const Token &t, int64_t max_digits, bool sign, int64_t *v) {
    // The digit limit counts a sign as well, since it measures the whole token.
    if (t.kind != kTokNumber || t.end - t.start > max_digits) return false;
    if (!is_digit(data[t.start]) && !(sign && (data[t.start] == '-' || data[t.start] == '+'))) return false;
    return tok_int(data, t, v);
}

}  // namespace

// Works on tokens, so brackets inside strings or comments are never counted, and nesting is held
// in a counter rather than by recursion, so deep nesting uses no stack.
int64_t lex_value_end(Lexer *lx, const Token &t) {
    const uint8_t *buf = lx->data;
    switch (t.kind) {
        case kTokDictOpen:
        case kTokArrayOpen: {
            int64_t depth = 1;
            Token u;
            while (lex_next(lx, &u)) {
                if (u.kind == kTokDictOpen || u.kind == kTokArrayOpen) depth++;
                // Either kind of closing bracket lowers the one shared depth; "[ 1 >>" therefore
                // ends at the ">>".
                if ((u.kind == kTokDictClose || u.kind == kTokArrayClose) && --depth == 0) return u.end;
            }
            return -1;
        }
        case kTokHexString:
            return t.end > t.start + 1 && buf[t.end - 1] == '>' ? t.end : -1;
        case kTokArrayClose:
        case kTokDictClose:
        case kTokJunk:
        case kTokEnd:
            return -1;
        case kTokNumber: {
            // "n g R" is one value.
            Lexer peek = *lx;
            Token g, r;
            int64_t num = 0, gen = 0;
            // The lookahead runs on a copy, and lx moves only once the "R" is confirmed. In "12 0
            // R" the value ends after the "R"; in "12 0 5" it ends after 12 and the other numbers
            // stay unread. Object number 0 is never taken as a reference.
            if (ref_number(buf, t, 14, true, &num) && num != 0 && lex_next(&peek, &g) &&
                ref_number(buf, g, 10, false, &gen) &&
                lex_next(&peek, &r) && tok_is(buf, r, "R")) {
                *lx = peek;
                return r.end;
            }
            return t.end;
        }
        default:
            return t.end;
    }
}

int64_t pdf_value_end(const uint8_t *buf, int64_t end, int64_t pos) {
    // A negative pos is read as 0, and comments stays off, so a leading comment is skipped rather
    // than taken for the value.
    Lexer lx{buf, end, pos < 0 ? 0 : pos};
    Token t;
    if (!lex_next(&lx, &t)) return -1;
    return lex_value_end(&lx, t);
}

int64_t find_image_end(const uint8_t *data, int64_t len, int64_t i) {
    // Only one separator is skipped, but the test below still looks back at it, so "ID EI" is
    // found as an image with no data.
    if (i < len && is_pdf_ws(data[i])) i++;
    // Stopping at k + 1 < len keeps data[k + 1] readable; memchr is likewise denied the last byte,
    // where an "E" could have no "I" after it.
    for (int64_t k = i; k + 1 < len; k++) {
        const void *p = std::memchr(data + k, 'E', static_cast<size_t>(len - 1 - k));
        if (p == nullptr) return -1;
        k = static_cast<const uint8_t *>(p) - data;
        if (data[k + 1] != 'I') continue;
        if (k == 0 || !is_pdf_ws(data[k - 1])) continue;
        // The byte after guards against image data such as " EIx", which must not end the image.
        if (k + 2 == len || is_pdf_ws(data[k + 2]) || is_delim(data[k + 2])) return k;
    }
    return -1;
}

bool lex_inline_image(Lexer *lx, InlineImage *img) {
    const int64_t from = lx->pos;
    // An earlier search from no_id_from reached the end without an ID, so a start at or beyond it
    // can only fail too.
    if (lx->no_id_from >= 0 && from >= lx->no_id_from) return false;
    // The dictionary's tokens are read with comments stepped over, as
    // readers step over them, whatever the caller asked of its own walk.
    Lexer dict{lx->data, lx->len, from};
    Token u;
    bool found = false;
    while (lex_next(&dict, &u))
        if (tok_is(lx->data, u, "ID")) {
            found = true;
            break;
        }
    if (!found) {
        lx->no_id_from = from;
        return false;
    }
    img->dict_start = from;
    img->id = u.start;
    int64_t ds = u.end;
    if (ds < lx->len && is_pdf_ws(lx->data[ds])) ds++;
    img->data_start = ds;
    int64_t ei = -1;
    // The search for EI is skipped when one from this offset or an earlier one already failed; the
    // image then counts as unclosed.
    if (lx->no_ei_from < 0 || u.end < lx->no_ei_from) {
        ei = find_image_end(lx->data, lx->len, u.end);
        if (ei < 0) lx->no_ei_from = u.end;
    }
    img->closed = ei >= 0;
    // In "BI /W 1 ID xx EI", with "BI" at 0, id is 8, data_start 11, data_end 14 and end 16; the
    // space before "EI" belongs to the data. With no EI the data is empty and end falls just past
    // "ID".
    img->data_end = ei >= 0 ? ei : ds;
    img->end = ei >= 0 ? ei + 2 : u.end;
    return true;
}

// On a BI it looks ahead for the image's ID and EI and stores both offsets, while the dictionary's
// tokens still come out one by one. The jump over the data happens only when the walk itself
// reaches that ID.
bool lex_content_next(ContentLexer *c, Token *t) {
    if (!lex_next(&c->lx, t)) return false;
    if (t->kind != kTokKeyword) return true;
    if (t->start == c->id_at) {
        // Cleared so that the next BI is looked up again; while it is set, a BI is treated as part
        // of the dictionary.
        c->id_at = -1;
        if (c->resume >= 0) c->lx.pos = c->resume;
    } else if (c->id_at < 0 && tok_is(c->lx.data, *t, "BI")) {
        // (A BI inside an image's dictionary is part of it: its ID is known.)
        InlineImage img;
        if (lex_inline_image(&c->lx, &img)) {
            c->id_at = img.id;
            // Resuming at the "EI" rather than past it makes the EI come out as the next keyword.
            // For an unclosed image, -1 lets the walk carry on right after the ID.
            c->resume = img.closed ? img.data_end : -1;
        }
    }
    return true;
}

}  // namespace inkveil
