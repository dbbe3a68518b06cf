// The decryption's tokens and dictionary reader.
#include "crypt/syntax.h"

#include <cstring>

#include "pdf/scan.h"

namespace inkveil {

void tokenize(const uint8_t *buf, int64_t from, int64_t to, std::vector<Token> *out) {
    Lexer lx{buf, to, from, true};
    Token t;
    while (lex_next(&lx, &t)) out->push_back(t);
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

bool token_is(const uint8_t *buf, const Token &t, const char *text) {
    size_t n = std::strlen(text);
    return static_cast<size_t>(t.end - t.start) == n && std::memcmp(buf + t.start, text, n) == 0;
}

size_t value_end(const uint8_t *buf, const std::vector<Token> &toks, size_t i) {
    size_t n = toks.size();
    if (i >= n) return n;
    TokKind k = toks[i].kind;
    if (k == kTokDictOpen || k == kTokArrayOpen) {
        int64_t depth = 0;
        for (size_t j = i; j < n; j++) {
            TokKind kj = toks[j].kind;
            if (kj == kTokDictOpen || kj == kTokArrayOpen) depth++;
            if (kj == kTokDictClose || kj == kTokArrayClose) {
                if (--depth == 0) return j + 1;
            }
        }
        return n;
    }
    int64_t v;
    if (tok_int(buf, toks[i], &v) && v >= 0 && i + 2 < n && tok_int(buf, toks[i + 1], &v) && v >= 0 &&
        token_is(buf, toks[i + 2], "R"))
        return i + 3;
    return i + 1;
}

size_t dict_entries(const uint8_t *buf, const std::vector<Token> &toks, size_t open,
                    std::vector<DictEntry> *out) {
    size_t n = toks.size();
    size_t i = open + 1;
    while (i < n) {
        TokKind k = toks[i].kind;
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

const DictEntry *dict_find(const uint8_t *buf, const std::vector<Token> &toks,
                           const std::vector<DictEntry> &entries, const char *key) {
    size_t n = std::strlen(key);
    for (const DictEntry &e : entries) {
        const Token &t = toks[e.key];
        if (static_cast<size_t>(t.end - t.start) == n + 1 && std::memcmp(buf + t.start + 1, key, n) == 0)
            return &e;
    }
    return nullptr;
}

}  // namespace inkveil
