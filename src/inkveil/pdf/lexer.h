// The tokenizer of content streams: numbers, literal and hexadecimal
// strings, names, the brackets of arrays and dictionaries, and operator
// keywords, with comments stepped over (a "%" inside a string is part of the
// string). It is the only reader of content syntax: the interpreter, the
// rewriter and everything built on them read content through it.
//
// Nothing here allocates or keeps state beyond the Lexer record. Every
// token is a byte range of the content; strings are decoded on request.
#ifndef INKVEIL_PDF_LEXER_H
#define INKVEIL_PDF_LEXER_H

#include <cstdint>

namespace inkveil {

enum TokKind : uint8_t {
    kTokEnd,          // no more tokens
    kTokNumber,       // value in num
    kTokString,       // "(" ... ")" (start at the "(")
    kTokHexString,    // "<" ... ">"
    kTokName,         // "/" and the name's bytes
    kTokArrayOpen,    // "["
    kTokArrayClose,   // "]"
    kTokDictOpen,     // "<<"
    kTokDictClose,    // ">>"
    kTokKeyword,      // an operator or true/false/null: a run of regular bytes
    kTokJunk,         // a byte that starts nothing (a stray ")" or ">")
};

struct Token {
    int64_t start = 0;  // first byte
    int64_t end = 0;    // one past the last byte
    double num = 0;     // numbers only
    TokKind kind = kTokEnd;
    uint8_t plain = 0;  // literal strings: no escape and no inner parenthesis,
                        // so the decoded bytes are those between the delimiters
};

struct Lexer {
    const uint8_t *data = nullptr;
    int64_t len = 0;
    int64_t pos = 0;
};

// The next token at or after lx->pos; lx->pos moves past it. An unclosed
// string runs to the end of the data. Returns false at the end (kind
// kTokEnd).
bool lex_next(Lexer *lx, Token *t);

// True for the bytes that end a regular run (white space, NUL, delimiters
// and "%").
bool lex_is_break(uint8_t c);

// Decodes a string token into out (room for t.end - t.start bytes is always
// enough) and returns the number of bytes written. With src given, src[k]
// receives the offset of the first source byte of decoded byte k (an
// escape's backslash, a hex pair's first digit), and src[k + 1] the end of
// the last one, so the source range of decoded bytes [a, b) is
// [src[a], src[b]).
int64_t string_decode(const uint8_t *data, const Token &t, uint8_t *out, int64_t *src);

// Compares a keyword token with a NUL-terminated word.
bool tok_is(const uint8_t *data, const Token &t, const char *word);

}  // namespace inkveil

#endif
