// The decoded-strings check of the leak verification: walks the bytes of a
// finished output file, decodes every literal and hexadecimal string of
// every dictionary, array and indirect object (and of the trailer), and
// reports the first one whose text holds the search text. Stream data is
// never read here; the stream read-back does that.
//
// A string is searched in every way a reader or an auditor could read it:
// its bytes as they are (ASCII, UTF-8 and PDFDocEncoding agree on ASCII),
// its bytes through PDFDocEncoding (for a search text beyond ASCII), and
// as UTF-16 big- and little-endian from either byte (with or without a
// byte-order mark), so that a match is never missed because the string's
// encoding was guessed wrongly. The search text is UTF-8; a search text
// that is not valid UTF-8 stands for its bytes, each one a character.
// Letters are compared without regard to case for ASCII only, as in the
// text layer.
//
// The walk is iterative and allocates only the matcher tables of the search
// text: nesting of any depth costs no memory (keys are remembered for the
// first kTrackedDepth levels), and a string of any length is searched as it
// is decoded, in time linear in its length.
#ifndef INKVEIL_API_VERIFY_STRINGS_H
#define INKVEIL_API_VERIFY_STRINGS_H

#include <cstdint>
#include <vector>

namespace inkveil {

// How many levels of nesting the walk remembers the keys of.
constexpr int kTrackedDepth = 64;

// The search text prepared for matching in the encodings above. Built once
// per redaction; matching allocates nothing.
struct TextPattern {
    std::vector<uint32_t> bytes;     // the search text's bytes
    std::vector<uint32_t> chars;     // its Unicode characters (empty when all ASCII)
    std::vector<uint32_t> units16;   // its UTF-16 code units
    std::vector<int32_t> fail_bytes, fail_chars, fail_units16;  // the matchers' fall-back tables
};

// Prepares search (UTF-8, non-empty). Returns 0, or -1 when memory ran out
// (the message "out of memory" is set).
int text_pattern_init(TextPattern *p, const char *search);

// One matcher over a sequence of units (bytes, characters or UTF-16 code
// units), fed one unit at a time. ASCII letters are folded to lower case
// on both sides.
struct UnitMatcher {
    const uint32_t *pat = nullptr;
    const int32_t *fail = nullptr;
    int32_t n = 0;
    int32_t state = 0;
    void reset() { state = 0; }
    // True when the units fed so far end with the pattern.
    bool feed(uint32_t unit);
};

// What the string walk found: where the string opens in the data, the
// object that holds it and the key whose value it is.
struct StringHit {
    int64_t offset = -1;  // of the "(" or "<" that opens the string
    int64_t object = -1;  // the object number, or -1 in the trailer or outside any object
    bool in_trailer = false;
    char key[48] = {};     // "/Alt", or "" for a string that is no dictionary's value
    char context[96] = {};  // UTF-8 text around the match, control bytes shown as "."
};

// Walks data[0, len) as PDF file syntax. Returns 1 and fills hit at the
// first string that holds the pattern, else 0. Stream data (from the line
// after "stream" to the first "endstream") is passed over. Sets no message.
int find_string_hit(const uint8_t *data, int64_t len, const TextPattern &pattern, StringHit *hit);

// Decodes the string that opens at data[pos] ("(" or "<", not "<<") into
// out, at most cap bytes (the rest is dropped); returns the offset past its
// end and the decoded length in *out_len (which may exceed cap). The
// decoding rules are those of a reader: the escapes \n \r \t \b \f \( \) \\,
// one to three octal digits (the value kept to eight bits), a backslash
// before an end of line continues the string, an unescaped end of line
// (CR, LF or CR LF) reads as LF, any other escaped byte is itself; in a hex
// string white space and other non-hex bytes are passed over and a last odd
// digit is followed by 0.
int64_t decode_pdf_string(const uint8_t *data, int64_t len, int64_t pos, uint8_t *out, int64_t cap,
                          int64_t *out_len);

// Whether one decoded string's bytes hold the pattern in any of the ways
// listed at the top. When where is given and the string holds it, fills it
// with the text around the first match.
bool bytes_hold_pattern(const uint8_t *s, int64_t n, const TextPattern &pattern,
                        char *where = nullptr, int where_size = 0);

}  // namespace inkveil

#endif
