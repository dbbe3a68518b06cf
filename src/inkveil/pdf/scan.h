// Lexical scanning primitives: everything the library knows about PDF syntax
// is read straight out of byte buffers with these functions. None of them
// allocates, keeps state or reports errors. Buffers are not NUL-terminated;
// positions and lengths are signed 64-bit offsets, and a search that finds
// nothing returns -1.
//
// Byte classes:
//   PDF white space    NUL HT LF FF CR SP
//   class white space  SP HT LF VT FF CR   (NUL is not in it, VT is)
//   delimiters         ( ) / < > [ ] { }
#ifndef INKVEIL_PDF_SCAN_H
#define INKVEIL_PDF_SCAN_H

#include <cstdint>

#include "base/flags.h"

namespace inkveil {

constexpr bool is_pdf_ws(uint8_t c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
inline bool is_class_ws(uint8_t c) { return c == 32 || (c >= 9 && c <= 13); }
constexpr bool is_delim(uint8_t c) {
    return c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}';
}
inline bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool is_alnum(uint8_t c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ASCII-only lower-casing, independent of the locale: every comparison that
// ignores case folds with this one rule.
inline uint8_t ascii_lower(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

// The value of a hexadecimal digit (either case), or -1.
inline int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns the first position at or after pos (and before len) that is
// neither PDF white space nor part of a comment, or len. A comment runs from
// "%" to the end of its line and counts as white space wherever PDF syntax
// is read (callers never start inside a string).
inline int64_t skip_ws(const uint8_t *buf, int64_t len, int64_t pos) {
    if (pos < 0) pos = 0;
    for (;;) {
        while (pos < len && is_pdf_ws(buf[pos])) pos++;
        if (pos >= len || buf[pos] != '%') return pos;
        while (pos < len && buf[pos] != '\r' && buf[pos] != '\n') pos++;
    }
}

// The end of the comment whose "%" is at pos: its CR or LF, or end.
int64_t comment_end(const uint8_t *buf, int64_t end, int64_t pos);

// Offset just past the ">" that closes the hexadecimal string whose "<" is
// at pos, or end when it does not close.
int64_t hex_string_end(const uint8_t *buf, int64_t end, int64_t pos);

// Position of the first p in [from, last] with (buf[p] | fold) == a and
// (buf[p + gap] | fold) == b, or -1; gap >= 0 and last + gap must lie inside
// buf. With fold 0 the bytes are compared as they are; with fold 0x20 (and
// a, b given with that bit set) it is a loose ASCII case folding that misses
// no match. Both ends of a word together are far rarer than its first byte
// alone, so this passes most of a buffer sixteen positions at a time where
// the vector instructions are there; callers compare the candidates in full.
int64_t find_byte_pair(const uint8_t *buf, int64_t from, int64_t last, uint8_t a, uint8_t b,
                       int64_t gap, uint8_t fold);

// Steps over a literal string whose "(" is at pos: nesting parentheses count,
// a backslash makes the next byte plain content. Returns the offset just past
// the closing ")", or end when the string is not closed before end.
int64_t skip_literal_string(const uint8_t *buf, int64_t end, int64_t pos);

// 1 when keyword stands at pos as a whole word (no alphanumeric byte directly
// before or after it), else 0.
int kw_at(const uint8_t *buf, int64_t pos, int64_t len, const char *kw);

// First whole-word occurrence of kw at or after start, or -1.
int64_t find_kw(const uint8_t *buf, int64_t len, int64_t start, const char *kw);

// Offset of the slash of the first "/name" at or after start, before
// min(len, limit), that ends at a token boundary (class white space, a
// delimiter, or the end of the range), or -1. Textual, except that a name
// plainly inside a comment (a "%" before it on its line, with no string
// delimiter between the line's start and the name) is passed over.
int64_t find_name(const uint8_t *buf, int64_t len, int64_t start, int64_t limit,
                  const char *name);

// Offset just past the first "/key" (as find_name finds it) at or after
// start, before min(len, limit), or -1: where the key's value begins, after
// white space. Repeated from that offset it finds the next occurrence.
int64_t after_key(const uint8_t *buf, int64_t len, int64_t start, int64_t limit, const char *key);

// Offset of the slash of the first /Type key at dictionary depth 0 or 1,
// skipping comments, literal and hexadecimal strings, or -1.
int64_t find_name_top(const uint8_t *buf, int64_t len, int64_t start, int64_t limit);

// Offset of the first ">" of the ">>" that closes the dictionary opened at
// pos, scanning before min(len, limit), or -1.
int64_t rd_dict_close(const uint8_t *buf, int64_t len, int64_t pos, int64_t limit);

// The walk rd_dict_close makes over buf[0, end) from pos, taking steps only
// while its position is below stop (at most end - 1): the offset of the
// first ">" of the closing ">>", or -1 with *reached set to where the walk
// stopped. Lets a caller bound the work of one walk and resume otherwise.
int64_t dict_close_walk(const uint8_t *buf, int64_t end, int64_t pos, int64_t stop,
                        int64_t *reached);

// Offset of the "stream" keyword that follows the dictionary opened at pos
// (after white space), or -1.
int64_t dict_stream_kw(const uint8_t *buf, int64_t len, int64_t pos);

// Reads an optionally signed decimal integer after PDF white space. On
// success advances *pos past the digits and returns the value; on failure
// returns -1 and leaves *pos unchanged. A number too long for a signed
// 64-bit value is not a number: the call fails.
int64_t parse_int_at(const uint8_t *buf, int64_t len, int64_t *pos);

// parse_int_at for walks over lists of numbers: a digit run too long to be a
// number is stepped over whole (and -1 returned), so that neither the walk
// stalls nor the run's tail is read as a number of its own. When no digit
// follows at all, *pos stays where it was, as with parse_int_at.
int64_t parse_int_or_skip(const uint8_t *buf, int64_t len, int64_t *pos);

// How next_ref reads a list.
enum class RefList : uint32_t {
    // An array: the walk ends at the first "]" (a nested "[" is entered,
    // not stepped over). Without it the walk is over a dictionary's values
    // and ends only at the end of the range.
    array = 1,
    // A number names an object on its own: the generation and the "R" are
    // taken when they follow but not required (the page tree and /Contents
    // have always been read that way). Without it only "n g R" or "n R"
    // counts, and a number that is not one is stepped over alone, so that
    // "1 5 0 R" still yields 5.
    loose = 2,
    // A nested dictionary ends the walk with kRefInline (the page tree
    // refuses inline page dictionaries); without it a nested dictionary is
    // stepped over whole.
    inline_dict = 4,
};
INKVEIL_FLAGS(RefList)

constexpr int64_t kRefEnd = -1;
constexpr int64_t kRefInline = -2;

// The next reference of the list whose items start at *pos, before end:
// returns its object number (> 0) and moves *pos past it (past the "R" when
// there is one). Anything else is stepped over as one token, which is the
// one rule for stray tokens everywhere: a bare word whole (so the digits at
// the end of "x5" are never taken for an object number), a name whole, a
// literal or hexadecimal string or a nested dictionary whole; a sign, a
// period or another delimiter alone; a reference to object 0 or a digit run
// too long to be a number whole. Returns kRefEnd at the end of the list
// (*pos on the "]", or end) or kRefInline (*pos on the "<<").
int64_t next_ref(const uint8_t *buf, int64_t end, int64_t *pos, Flags<RefList> how);

// Reads a decimal number with optional sign and fraction (no exponent). On
// failure returns 0.0 and leaves *pos unchanged.
double parse_double_at(const uint8_t *buf, int64_t end, int64_t *pos);

}  // namespace inkveil

#endif
