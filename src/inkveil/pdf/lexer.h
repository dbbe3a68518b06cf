// The tokenizer of PDF syntax: numbers, literal and hexadecimal strings,
// names, the brackets of arrays and dictionaries, keywords and, when asked
// for, comments (a "%" inside a string is part of the string). It is the
// one reader of the syntax's tokens: content streams, object bodies for the
// decryption, image dictionaries and reference lists all read through it,
// so that a string, a comment or an inline image ends at the same byte for
// every part of the library.
//
// Nothing here allocates or keeps state beyond the Lexer record, except
// string_value, which returns a std::string. Every token is a byte range of
// the data; strings are decoded on request.
#ifndef INKVEIL_PDF_LEXER_H
#define INKVEIL_PDF_LEXER_H

#include <cstdint>
#include <string>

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
    kTokJunk,         // a byte that starts nothing (a stray ")", ">", "{" or "}")
    kTokComment,      // "%" up to the end of its line (only with Lexer::comments)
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
    // Hand comments out as tokens; without it they separate tokens and are
    // none themselves.
    bool comments = false;
    // Memories of the inline-image rule (-1: not known): no ID keyword, and
    // no EI, at or after these offsets. A later image is not searched again
    // past them, so a stream of a million "BI" or "BI ID" costs one search.
    int64_t no_id_from = -1;
    int64_t no_ei_from = -1;
};

// The next token at or after lx->pos; lx->pos moves past it. An unclosed
// string runs to the end of the data. Returns false at the end (kind
// kTokEnd).
bool lex_next(Lexer *lx, Token *t);

// True for the bytes that end a regular run: PDF white space (NUL
// included), the delimiters ( ) < > [ ] { } / and "%".
bool lex_is_break(uint8_t c);

// Reads the decoded bytes of the string that opens at d[open] ("(", or a
// "<" that does not start "<<") one at a time, the one decoding of strings
// everywhere: the escapes \n \r \t \b \f \( \) \\, one to three octal
// digits (the value kept to eight bits), a backslash before an end of line
// continues the string, an unescaped end of line (CR, LF or CR LF) reads as
// LF, any other escaped byte is itself; in a hex string white space and
// other non-hex bytes are passed over, and a last odd digit is followed by
// 0. A string that does not close ends with the data. No allocation.
struct StringReader {
    const uint8_t *d;
    int64_t len;
    int64_t pos;
    bool hex;
    int64_t depth = 1;
    int64_t at = 0;           // source offset of the byte next() returned
    int64_t content_end = 0;  // after next() returned false: where the content ended

    StringReader(const uint8_t *d_, int64_t len_, int64_t open)
        : d(d_), len(len_), pos(open + 1), hex(d_[open] == '<') {}
    // The next decoded byte, or false at the end of the string.
    bool next(uint8_t *out);
    // After next() returned false: the offset just past the string.
    int64_t end() const { return hex && pos < len && d[pos] == '>' ? pos + 1 : pos; }
};

// Decodes a string token into out (room for t.end - t.start bytes is always
// enough) and returns the number of bytes written. With src given, src[k]
// receives the offset of the first source byte of decoded byte k (an
// escape's backslash, a hex pair's first digit), and src[k + 1] the end of
// the last one, so the source range of decoded bytes [a, b) is
// [src[a], src[b]).
int64_t string_decode(const uint8_t *data, const Token &t, uint8_t *out, int64_t *src);

// The bytes a string token stands for (empty for any other token).
std::string string_value(const uint8_t *data, const Token &t);

// A name's bytes (those after the "/", n of them) with its #xx escapes
// undone; name_value does the same for a name token.
std::string name_decode(const uint8_t *s, int64_t n);
std::string name_value(const uint8_t *data, const Token &t);

// Compares a keyword token with a NUL-terminated word.
bool tok_is(const uint8_t *data, const Token &t, const char *word);

// The integer a number token spells (optional sign, decimal digits only);
// false for a point, any other byte, or a value beyond 64 bits.
bool tok_int(const uint8_t *data, const Token &t, int64_t *value);

// The end of the value whose first token is t (lx just past it, and moved
// past the value): a dictionary or array with everything nested in it, a
// string, a name, an indirect reference "n g R" as one value, or a bare
// token. -1 when the value does not close before the end, a hexadecimal
// string is cut off, or t starts no value (a closing bracket, a stray
// delimiter).
int64_t lex_value_end(Lexer *lx, const Token &t);

// Offset just past the value starting at pos (after white space and
// comments) before end, by lex_value_end; -1 when none can be delimited.
int64_t pdf_value_end(const uint8_t *buf, int64_t end, int64_t pos);

// An inline image as readers delimit it: after "BI", everything up to the
// keyword "ID" is its dictionary, whatever else stands there; its data runs
// from one white-space byte after "ID" to the first "EI" that has white space
// before it and white space, a delimiter or the end of the data after it.
struct InlineImage {
    int64_t dict_start = 0;  // just past "BI"
    int64_t id = 0;          // the "ID" keyword
    int64_t data_start = 0;
    int64_t data_end = 0;    // the "EI" (data_start when there is none)
    int64_t end = 0;         // past "EI", or past "ID" when there is none
    bool closed = false;     // an EI was found
};

// Reads the inline image whose "BI" ends at lx->pos. False when no "ID"
// follows: then the BI began no image. lx->pos is left where it was either
// way (callers that read the dictionary's tokens themselves go on from
// there); only the lexer's memories change.
bool lex_inline_image(Lexer *lx, InlineImage *img);

// A walk over a content stream's tokens that passes over inline image data
// by the rule above: the tokens of an image's dictionary and its ID are
// handed out, then the walk goes on at its EI. Comments are tokens here.
struct ContentLexer {
    Lexer lx;
    int64_t id_at = -1;   // the ID of the image being read
    int64_t resume = -1;  // its EI (-1: the image has none)
};

inline ContentLexer content_lexer(const uint8_t *data, int64_t len) {
    ContentLexer c;
    c.lx = Lexer{data, len, 0, true};
    return c;
}

bool lex_content_next(ContentLexer *c, Token *t);

// Offset of the EI that ends inline image data whose ID keyword ends at i
// (-1 when none), by the test lex_inline_image uses.
int64_t find_image_end(const uint8_t *data, int64_t len, int64_t i);

}  // namespace inkveil

#endif
