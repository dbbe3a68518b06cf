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
//
// A set of terms (search_prepare_set, what a job searches for) is matched
// in one pass whatever the number of terms, by an automaton over the
// characters of all of them. Its rules differ from the one search text's
// where they must: every occurrence of every term is found, and
// occurrences that overlap (of one term or of several: "ab" and "bc" in
// "abc") join into one match, so that no part of any occurrence is left
// behind; the joined match counts once, for the term of its first
// occurrence (the longest of those that start there). Whole words: an end
// of an occurrence that is a letter or a digit (in Unicode terms) must not
// have a letter or digit beside it outside ("art" is not found in
// "Quarterly"); an end that is neither needs nothing. Case-sensitive: the
// characters are compared as they are, without folding (ligatures and the
// no-break space still read as their letters and a space).
#ifndef INKVEIL_TEXT_SEARCH_H
#define INKVEIL_TEXT_SEARCH_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace inkveil {

// A character that matches nothing: stands for a glyph without text.
constexpr char32_t kNoChar = 0xFFFFFFFFu;

// Aho-Corasick over sequences of units (characters, bytes, UTF-16 code
// units): every state has its edges (sorted by unit), its fall-back state,
// the longest term that ends there and the next state down the fall-back
// chain that ends a term. Built with automaton_build.
struct Automaton {
    std::vector<int32_t> begin;      // per state: its edges are [begin[s], begin[s + 1])
    std::vector<uint32_t> edge_unit;
    std::vector<int32_t> edge_to;
    std::vector<int32_t> fail;
    std::vector<int32_t> term;       // per state: the term it spells in full, or -1
    std::vector<int32_t> longest;    // per state: the longest term ending here, or -1
    std::vector<int32_t> dict;       // per state: the next state down the chain with a term, or -1
    std::vector<int32_t> term_len;   // per term: its length in units
    int32_t max_len = 0;
    // Per state, the next state for each unit below 128, so that stepping
    // through ASCII text is one lookup; built for automata of at most
    // kDenseStates states (empty otherwise).
    std::vector<int32_t> ascii;
    static constexpr size_t kDenseStates = 1 << 14;

    int32_t step(int32_t s, uint32_t u) const;
    bool empty() const { return term_len.empty(); }
};

// Where the first occurrence of a term of a ends in text[0, n) (the index
// of its last byte), or -1; bytes are read as units below 128, ASCII
// letters folded to lower case when fold. Only for an automaton with its
// ASCII table and text without bytes past 127.
int64_t automaton_first_end(const Automaton &a, const uint8_t *text, int64_t n, bool fold);

// Builds the automaton of terms (each non-empty). Terms equal to an earlier
// one end in the earlier one's state. Throws std::bad_alloc.
void automaton_build(const std::vector<std::vector<uint32_t>> &terms, Automaton *a);

struct SearchOptions {
    bool whole_word = false;
    bool case_sensitive = false;
};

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

    // A set of terms (search_prepare_set). The sequences it is matched in
    // hold the characters unfolded (search_chars); chars and fail are
    // unused. When every term is printable ASCII, ascii and printable are
    // set and lower lists the characters a string's bytes must show as
    // themselves for the set to be matched over the bytes (the terms'
    // characters; every printable one when whole words or patterns read
    // around a match, and the text must then be nothing but them).
    bool set = false;
    SearchOptions options;
    std::vector<std::string> sources;  // the terms as given, in order
    Automaton terms;                   // their characters (folded unless case-sensitive)
    // The patterns (text/patterns.h), numbered after the terms.
    std::vector<std::shared_ptr<const struct CompiledPattern>> patterns;
};

// How many terms and patterns a set numbers (MatchSpan::term is below it).
inline size_t search_term_count(const SearchText &s) { return s.set ? s.sources.size() + s.patterns.size() : 1; }

// Prepares text (NUL-terminated, non-empty). Returns 0, or -1 when memory
// ran out (no message set).
int search_prepare(const char *text, SearchText *out);

// Whether s can match nothing at all.
inline bool search_empty(const SearchText &s) {
    return s.set ? s.terms.empty() && s.patterns.empty() : s.chars.empty();
}

// Limits on a set of terms, so that a hostile list costs bounded memory.
constexpr size_t kMaxTermBytes = 64 * 1024;
constexpr size_t kMaxTermsBytes = 64 * 1024 * 1024;
constexpr size_t kMaxTerms = 1000000;

// Why a set of terms was refused (search_prepare_set).
enum class SetError { none, out_of_memory, empty_term, invalid_utf8, term_too_long, terms_too_long, too_many_terms };

// Prepares a set of terms. Returns SetError::none, or why the list was
// refused with *which the index of the term at fault (no message set here:
// the caller names the job).
SetError search_prepare_set(const std::vector<std::string> &terms, SearchOptions options,
                            SearchText *out, size_t *which);

// Sets what a set's byte matching needs (see SearchText::lower) from the
// terms' units; search_set_patterns_added once patterns join the set.
void search_set_bytes(SearchText *s, const std::vector<std::vector<uint32_t>> &units);
void search_set_patterns_added(SearchText *s);

// Whether a set, matched over bytes, needs every byte of the text to be a
// printable ASCII character (whole words and patterns read what surrounds a
// match, which another byte does not say).
inline bool search_bytes_all_known(const SearchText &s) {
    return s.set && (s.options.whole_word || !s.patterns.empty());
}

// Whether s was given invalid UTF-8 (strict: no overlong forms or
// surrogates).
bool valid_utf8(const char *s, size_t n);

// Simple case folding (see above).
char32_t fold_char(char32_t c);

// The characters one character of shown text stands for when matching:
// writes 1 to 3 of them (folded) into out and returns how many.
int match_chars(char32_t c, char32_t out[3]);

// The characters one character of shown text is matched as by s: those of
// match_chars for one search text, the same unfolded for a set (whose
// matcher folds them itself when the set is not case-sensitive).
int search_chars(const SearchText &s, char32_t c, char32_t out[3]);

// One match: characters [start, end) of the searched sequence.
struct MatchSpan {
    int64_t start, end;
    int32_t term = 0;  // for a set: the index of the term matched
};

// The matches in a character sequence (already passed through search_chars),
// in order.
// Returns 0, or -1 when memory ran out.
int find_matches(const SearchText &s, const char32_t *text, int64_t n, std::vector<MatchSpan> *out);

// The same over bytes, each its own (ASCII-folded) character; only for an
// ASCII search text.
int find_matches_bytes(const SearchText &s, const uint8_t *text, int64_t n,
                       std::vector<MatchSpan> *out);

}  // namespace inkveil

#endif
