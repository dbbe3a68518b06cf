// PDF strings as text: decoding a literal or hexadecimal string as a reader
// does, finding a search text in it whichever way its bytes are read, and
// removing the characters that match. The leak check reads every string of
// an output with these; the sanitiser clears strings with them.
//
// A string is searched in every way a reader or an auditor could read it:
// its bytes as they are (ASCII, UTF-8 and PDFDocEncoding agree on ASCII),
// its bytes through PDFDocEncoding (for a search text beyond ASCII), and
// as UTF-16 big- and little-endian from either byte (with or without a
// byte-order mark), so that a match is never missed because the string's
// encoding was guessed wrongly. The search text is UTF-8; a search text
// that is not valid UTF-8 stands for its bytes, each one a character.
// Characters are compared after the text layer's case folding
// (text/search.h); the bytes reading folds ASCII letters only.
//
// Matching allocates nothing and reads each byte once, so a string of any
// length is searched in time linear in its length.
#ifndef INKVEIL_TEXT_TEXT_STRING_H
#define INKVEIL_TEXT_TEXT_STRING_H

#include <cstdint>
#include <vector>

#include <string>

#include "base/buf.h"
#include "text/search.h"

#include "pdf/lexer.h"

namespace inkveil {

// The search text prepared for matching in the readings above. Built once
// per operation.
struct TextPattern {
    std::vector<uint32_t> bytes;     // the search text's bytes, folded
    std::vector<uint32_t> chars;     // its Unicode characters, folded (empty when all ASCII)
    std::vector<uint32_t> units16;   // its UTF-16 code units, folded
    std::vector<int32_t> fail_bytes, fail_chars, fail_units16;  // the matchers' fall-back tables
    // A set of terms (text_pattern_init_set): one automaton per kind of
    // unit in place of the tables above (which stay empty).
    bool set = false;
    bool pairs_in_ascii = false;  // a UTF-16 unit of some term is spelt by two ASCII bytes
    Automaton set_bytes, set_chars, set_units16;
};

// Prepares search (non-empty). Returns 0, or -1 when memory ran out (the
// message "out of memory" is set).
int text_pattern_init(TextPattern *p, const char *search);

// Prepares a set of terms (valid UTF-8, non-empty: as search_prepare_set
// takes them): a string holds the pattern when it holds any of them. Case
// is folded and parts of words count, whatever the job asked: the hidden
// copies a set clears are cleared of every spelling. Returns 0, or -1 when
// memory ran out (the message "out of memory" is set).
int text_pattern_init_set(TextPattern *p, const std::vector<std::string> &terms);

// The pattern of what s searches for: its one text or its set.
int text_pattern_of(TextPattern *p, const SearchText &s);

inline bool text_pattern_empty(const TextPattern &p) { return p.set ? p.set_bytes.empty() : p.bytes.empty(); }

// One matcher over a sequence of units (bytes, characters or UTF-16 code
// units), fed one unit at a time; the pattern is folded already, each unit
// is folded as it comes (wide: as the text layer folds characters, else
// ASCII letters only).
struct UnitMatcher {
    const uint32_t *pat = nullptr;
    const int32_t *fail = nullptr;
    int32_t n = 0;
    int32_t state = 0;
    bool wide = false;
    const Automaton *set = nullptr;  // a set's automaton, in place of pat and fail
    int32_t last = 0;  // after a match: its length in units
    void reset() { state = 0; }
    // True when the units fed so far end with the pattern.
    bool feed(uint32_t unit);
};

// The readings of a byte sequence, one matcher each: the bytes, the bytes
// through PDFDocEncoding (only when the search text is not all ASCII), and
// UTF-16 big- and little-endian pairs starting at even and at odd bytes.
struct TextMatcher {
    enum Reading { kBytes = 0, kChars = 1, kBeEven = 2, kBeOdd = 3, kLeEven = 4, kLeOdd = 5 };
    UnitMatcher m[6];
    bool use_chars = false;
    bool have_prev = false;
    uint8_t prev = 0;
    int64_t count = 0;  // bytes fed since the last reset
    unsigned hits = 0;  // after feed: bit r set for each reading r that completed a match

    explicit TextMatcher(const TextPattern &p);
    void reset();
    // Feeds the next byte; returns the reading that completed a match with
    // it, or -1.
    int feed(uint8_t b);
    // The index of the first byte of the match that reading completed at
    // byte end.
    int64_t match_start(int reading, int64_t end) const;
};

// The string reader of the tokenizer (pdf/lexer.h), by its old name here.
using PdfStringReader = StringReader;

// Decodes the string that opens at data[pos] into out, at most cap bytes
// (the rest is dropped); returns the offset past its end and the decoded
// length in *out_len (which may exceed cap).
int64_t decode_pdf_string(const uint8_t *data, int64_t len, int64_t pos, uint8_t *out, int64_t cap,
                          int64_t *out_len);

// Whether bytes hold the pattern in any reading. When where is given and
// they do, fills it (where_size bytes) with the text around the first
// match: UTF-8, control bytes shown as ".", a long match cut short.
bool bytes_hold_pattern(const uint8_t *s, int64_t n, const TextPattern &pattern,
                        char *where = nullptr, int where_size = 0);

// A fast test that answers true whenever bytes_hold_pattern would (and
// sometimes when it would not): bytes that are all ASCII can only match the
// pattern as themselves, which a search by the first and last byte finds
// quickly. For large texts that rarely hold the pattern.
bool bytes_may_hold_pattern(const uint8_t *s, int64_t n, const TextPattern &pattern);

// The text around the match that reading completed at decoded byte end of
// the string opened at d[open], as bytes_hold_pattern writes it.
void describe_string_match(const uint8_t *d, int64_t len, int64_t open, int reading, int64_t end,
                           const TextPattern &pattern, char *where, int where_size);

// Removes every match from the decoded bytes s (in any reading), again and
// again until none is left, since removing one can join its neighbours
// into a new one. Returns the new length (s is edited in place), or -1
// when memory ran out. A string that still matches after kScrubPasses
// passes (only a hostile one can) is emptied.
constexpr int kScrubPasses = 64;
int64_t scrub_decoded(uint8_t *s, int64_t n, const TextPattern &pattern);

// Copies the PDF text t[0, n) to out with every string that holds the
// pattern replaced by a hexadecimal string of what is left once the
// matches are removed, and every comment that holds it left out. Everything
// else is copied as it is. Returns 1 when something changed, 0 when nothing
// did (out is then left as it was), -1 when memory ran out (out may hold a
// part).
int scrub_text_strings(const uint8_t *t, int64_t n, const TextPattern &pattern, GrowBuf *out);

// Blanks, in place and keeping every length, each string and comment of the
// PDF text t[0, n) that holds the pattern: the bytes between a string's
// delimiters become spaces (so a hex string reads as empty, a literal one
// as spaces), a comment's bytes after its "%" too. For text whose length
// must not change (content streams rewritten in place). Returns how many
// were blanked.
int64_t blank_text_strings(uint8_t *t, int64_t n, const TextPattern &pattern);

// Whether the PDF text t[0, n) holds a string or a comment that holds the
// pattern: scrub_text_strings would change it.
bool text_strings_hold(const uint8_t *t, int64_t n, const TextPattern &pattern);

}  // namespace inkveil

#endif
