// The decryption's token scanner, string decoding and dictionary reader.
#include "crypt/syntax.h"

#include <cstring>

#include "pdf/scan.h"

namespace inkveil {

namespace {

// Delimiters of the full syntax: the library's scanner leaves out the braces
// and the comment sign, which here must end a word too.
inline bool ends_word(uint8_t c) {
    return is_pdf_ws(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' ||
           c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

// One past the ")" that closes the literal string opened at pos, or to when
// it does not close before to (*closed tells which).
int64_t literal_end(const uint8_t *buf, int64_t pos, int64_t to, bool *closed) {
    int64_t depth = 0;
    *closed = false;
    for (int64_t i = pos; i < to; i++) {
        uint8_t c = buf[i];
        if (c == '\\') {
            i++;
        } else if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0) {
                *closed = true;
                return i + 1;
            }
        }
    }
    return to;
}

}  // namespace

void tokenize(const uint8_t *buf, int64_t from, int64_t to, std::vector<SynToken> *out) {
    int64_t p = from;
    while (p < to) {
        uint8_t c = buf[p];
        if (is_pdf_ws(c)) {
            p++;
            continue;
        }
        SynToken t{kTokWord, p, p + 1};
        if (c == '%') {
            t.kind = kTokComment;
            int64_t e = p + 1;
            while (e < to && buf[e] != '\n' && buf[e] != '\r') e++;
            t.end = e;
        } else if (c == '(') {
            t.kind = kTokLiteral;
            bool closed;
            t.end = literal_end(buf, p, to, &closed);
        } else if (c == '<' && p + 1 < to && buf[p + 1] == '<') {
            t.kind = kTokDictOpen;
            t.end = p + 2;
        } else if (c == '>' && p + 1 < to && buf[p + 1] == '>') {
            t.kind = kTokDictClose;
            t.end = p + 2;
        } else if (c == '<') {
            t.kind = kTokHex;
            const void *close = std::memchr(buf + p + 1, '>', static_cast<size_t>(to - p - 1));
            t.end = close ? static_cast<const uint8_t *>(close) - buf + 1 : to;
        } else if (c == '[') {
            t.kind = kTokArrayOpen;
        } else if (c == ']') {
            t.kind = kTokArrayClose;
        } else if (c == '/') {
            t.kind = kTokName;
            int64_t e = p + 1;
            while (e < to && !ends_word(buf[e])) e++;
            t.end = e;
        } else if (c == ')' || c == '>' || c == '{' || c == '}') {
            // A stray delimiter is a word of its own.
        } else {
            int64_t e = p + 1;
            while (e < to && !ends_word(buf[e])) e++;
            t.end = e;
        }
        out->push_back(t);
        p = t.end;
    }
}

std::string string_bytes(const uint8_t *buf, const SynToken &t) {
    std::string s;
    if (t.kind == kTokHex) {
        int high = -1;
        for (int64_t i = t.start + 1; i < t.end; i++) {
            int v = hex_value(buf[i]);
            if (v < 0) continue;  // white space, the closing ">", or damage
            if (high < 0) {
                high = v;
            } else {
                s.push_back(static_cast<char>(high * 16 + v));
                high = -1;
            }
        }
        if (high >= 0) s.push_back(static_cast<char>(high * 16));
        return s;
    }
    if (t.kind != kTokLiteral) return s;
    // The content lies between the opening "(" and the closing ")", which is
    // missing when the string runs to the end of the range.
    bool closed;
    int64_t stop = literal_end(buf, t.start, t.end, &closed);
    if (closed) stop--;
    for (int64_t i = t.start + 1; i < stop; i++) {
        uint8_t c = buf[i];
        if (c == '\r') {
            // An end of line in the string is a line feed, whatever its form.
            if (i + 1 < stop && buf[i + 1] == '\n') i++;
            s.push_back('\n');
            continue;
        }
        if (c != '\\') {
            s.push_back(static_cast<char>(c));
            continue;
        }
        if (++i >= stop) break;
        c = buf[i];
        switch (c) {
            case 'n': s.push_back('\n'); break;
            case 'r': s.push_back('\r'); break;
            case 't': s.push_back('\t'); break;
            case 'b': s.push_back('\b'); break;
            case 'f': s.push_back('\f'); break;
            case '\r':  // a backslash before a line end joins the lines
                if (i + 1 < stop && buf[i + 1] == '\n') i++;
                break;
            case '\n': break;
            default:
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int k = 0; k < 2 && i + 1 < stop && buf[i + 1] >= '0' && buf[i + 1] <= '7'; k++)
                        v = v * 8 + (buf[++i] - '0');
                    s.push_back(static_cast<char>(v & 0xff));
                } else {
                    s.push_back(static_cast<char>(c));  // \( \) \\ and unknown escapes
                }
        }
    }
    return s;
}

void append_literal(std::string *out, const std::string &bytes) {
    out->reserve(out->size() + bytes.size() + 2);
    out->push_back('(');
    for (unsigned char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c >= 32 && c < 127) {
            out->push_back(static_cast<char>(c));
        } else {
            char oct[4] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                           static_cast<char>('0' + (c & 7))};
            out->append(oct, 4);
        }
    }
    out->push_back(')');
}

bool token_is(const uint8_t *buf, const SynToken &t, const char *text) {
    size_t n = std::strlen(text);
    return static_cast<size_t>(t.end - t.start) == n && std::memcmp(buf + t.start, text, n) == 0;
}

bool token_int(const uint8_t *buf, const SynToken &t, int64_t *value) {
    if (t.kind != kTokWord) return false;
    int64_t i = t.start;
    bool neg = false;
    if (i < t.end && (buf[i] == '+' || buf[i] == '-')) neg = buf[i++] == '-';
    if (i >= t.end) return false;
    int64_t v = 0;
    for (; i < t.end; i++) {
        if (!is_digit(buf[i])) return false;
        int d = buf[i] - '0';
        if (v > (INT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *value = neg ? -v : v;
    return true;
}

size_t value_end(const uint8_t *buf, const std::vector<SynToken> &toks, size_t i) {
    size_t n = toks.size();
    if (i >= n) return n;
    SynTokenKind k = toks[i].kind;
    if (k == kTokDictOpen || k == kTokArrayOpen) {
        int64_t depth = 0;
        for (size_t j = i; j < n; j++) {
            SynTokenKind kj = toks[j].kind;
            if (kj == kTokDictOpen || kj == kTokArrayOpen) depth++;
            if (kj == kTokDictClose || kj == kTokArrayClose) {
                if (--depth == 0) return j + 1;
            }
        }
        return n;
    }
    int64_t v;
    if (token_int(buf, toks[i], &v) && v >= 0 && i + 2 < n && token_int(buf, toks[i + 1], &v) && v >= 0 &&
        token_is(buf, toks[i + 2], "R"))
        return i + 3;
    return i + 1;
}

size_t dict_entries(const uint8_t *buf, const std::vector<SynToken> &toks, size_t open,
                    std::vector<DictEntry> *out) {
    size_t n = toks.size();
    size_t i = open + 1;
    while (i < n) {
        SynTokenKind k = toks[i].kind;
        if (k == kTokDictClose) return i + 1;
        if (k != kTokName) {
            // Damage where a key should be: step over one whole value.
            i = value_end(buf, toks, i);
            continue;
        }
        size_t v = i + 1;
        if (v >= n || toks[v].kind == kTokDictClose) {
            out->push_back({i, v, v});
            i = v;
            continue;
        }
        size_t e = value_end(buf, toks, v);
        out->push_back({i, v, e});
        i = e;
    }
    return n;
}

const DictEntry *dict_find(const uint8_t *buf, const std::vector<SynToken> &toks,
                           const std::vector<DictEntry> &entries, const char *key) {
    size_t n = std::strlen(key);
    for (const DictEntry &e : entries) {
        const SynToken &t = toks[e.key];
        if (static_cast<size_t>(t.end - t.start) == n + 1 && std::memcmp(buf + t.start + 1, key, n) == 0)
            return &e;
    }
    return nullptr;
}

}  // namespace inkveil
