// The search text and the matcher. A search text is UTF-8; one that is not
// valid UTF-8 is read byte by byte, each byte its Latin-1 character (so a
// Latin-1 search text keeps matching the bytes it matched before).
//
// Case: characters are compared after simple case folding, for ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic (É matches é, Σ matches σ
// and ς, ſ matches s); no other letters are folded. Matching characters:
// the ligatures U+FB00..U+FB06 stand for their letters, and a no-break space
// is a space. A space of the search text matches a space character or a
// word gap (see text/textscan.h). Matches are leftmost first and never
// overlap.
#ifndef INKVEIL_TEXT_SEARCH_H
#define INKVEIL_TEXT_SEARCH_H

#include <cstdint>
#include <string>
#include <vector>

namespace inkveil {

// A character that matches nothing: stands for a glyph without text.
constexpr char32_t kNoChar = 0xFFFFFFFFu;

struct SearchText {
    std::vector<char32_t> chars;  // folded
    std::vector<int64_t> fail;    // the matcher's fallback table
    // Every character is ASCII: then text shown through fonts whose codes
    // are their characters can be searched as bytes (lower holds the folded
    // bytes).
    bool ascii = false;
    bool printable = false;  // and every one of them is printable (32 to 126)
    std::string lower;
    bool edge_space = false;  // starts or ends with a space
    std::string source;       // the text as given (for the readings of strings: text/text_string.h)
};

// Prepares text (NUL-terminated, non-empty). Returns 0, or -1 when memory
// ran out (no message set).
int search_prepare(const char *text, SearchText *out);

// Simple case folding (see above).
char32_t fold_char(char32_t c);

// The characters one character of shown text stands for when matching:
// writes 1 to 3 of them (folded) into out and returns how many.
int match_chars(char32_t c, char32_t out[3]);

// One match: characters [start, end) of the searched sequence.
struct MatchSpan {
    int64_t start, end;
};

// The matches in a character sequence (already passed through match_chars).
// Returns 0, or -1 when memory ran out.
int find_matches(const SearchText &s, const char32_t *text, int64_t n, std::vector<MatchSpan> *out);

// The same over bytes, each its own (ASCII-folded) character; only for an
// ASCII search text.
int find_matches_bytes(const SearchText &s, const uint8_t *text, int64_t n,
                       std::vector<MatchSpan> *out);

}  // namespace inkveil

#endif
