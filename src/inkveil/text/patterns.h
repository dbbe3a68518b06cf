// Patterns: regular expressions over the text a page shows, matched in
// time linear in the text whatever the expression (an automaton engine, no
// backtracking), and the named patterns with their checks (a card number's
// Luhn digit, an IBAN's mod-97 remainder, an address's ranges).
//
// An expression is matched over the same characters as the terms (a text
// object's characters in reading order, word gaps as spaces, ligatures as
// their letters), unfolded: case is as the page shows it, and (?i) asks for
// either case. The syntax is that of RE2 (see docs/jobs.md).
#ifndef INKVEIL_TEXT_PATTERNS_H
#define INKVEIL_TEXT_PATTERNS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace inkveil {

// Limits, so that a hostile expression costs bounded memory.
constexpr size_t kMaxPatternBytes = 16 * 1024;
constexpr int64_t kPatternMemory = 32 << 20;

enum class PatternCheck { none, email, phone, ssn, card, iban, ipv4, ipv6 };

struct CompiledPattern;  // patterns.cpp

// One occurrence: characters [start, end) of the searched sequence.
struct PatternHit {
    int64_t start, end;
};

// Compiles a named pattern ("email", ...). Returns null when the name is
// unknown.
std::shared_ptr<const CompiledPattern> pattern_named(const std::string &name);

// The names, for messages: "email, phone, ssn, card, iban, ipv4, ipv6".
const char *pattern_names();

// Compiles a regular expression. Returns null with *why set ("missing )",
// "it matches the empty text", "it is longer than 16384 bytes", "it needs
// more memory than allowed") when it cannot be used. Throws std::bad_alloc.
std::shared_ptr<const CompiledPattern> pattern_compile(const std::string &expr, std::string *why);

// Whether text (UTF-8) holds a match of p that passes its check.
bool pattern_in_utf8(const CompiledPattern &p, const std::string &text);

// The characters of one text object as the patterns read them: UTF-8 with
// the character each byte belongs to, and what a named pattern needs to
// find anything at all (a digit, an "@", a ":"), so that text without it
// is passed over.
struct PatternText {
    std::string utf8;
    std::vector<int64_t> char_of;  // empty when every character is ASCII (byte i is character i)
    int64_t ats = 0, colons = 0, dots = 0;
    // The most digits in one stretch where digits stand at most two of
    // " .-()" apart (what a number pattern can span), and whether two
    // capitals are followed by two digits (an IBAN's start).
    int64_t digit_run = 0;
    bool iban_start = false;
};

// Writes text[0, n) (kNoChar is a character that matches nothing) into
// out. Throws std::bad_alloc.
void pattern_text(const char32_t *text, int64_t n, PatternText *out);

// Appends the occurrences of p in t, in order, non-overlapping. Throws
// std::bad_alloc.
void pattern_find(const CompiledPattern &p, const PatternText &t, std::vector<PatternHit> *out);

}  // namespace inkveil

#endif
