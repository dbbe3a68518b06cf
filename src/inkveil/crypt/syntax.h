// PDF syntax as the decryption needs it: a token scanner that knows literal
// strings (escapes, nesting), hexadecimal strings, names and comments, so
// that every string of an object is found and nothing inside a string or a
// comment is taken for one; the decoding of both string forms; and a
// dictionary reader over the tokens.
//
// Everything here works on byte ranges of one buffer and never reads
// outside [from, to). Memory is taken through the standard containers, so a
// shortage throws std::bad_alloc; the callers turn it into a message.
#ifndef INKVEIL_CRYPT_SYNTAX_H
#define INKVEIL_CRYPT_SYNTAX_H

#include <cstdint>
#include <string>
#include <vector>

namespace inkveil {

enum SynTokenKind : uint8_t {
    kTokDictOpen,    // <<
    kTokDictClose,   // >>
    kTokArrayOpen,   // [
    kTokArrayClose,  // ]
    kTokLiteral,     // ( ... ), to the end of the range when it is not closed
    kTokHex,         // < ... >, likewise
    kTokName,        // /name
    kTokWord,        // a run of regular bytes (numbers, keywords), or one stray delimiter
    kTokComment,     // % up to the line end
};

struct SynToken {
    SynTokenKind kind;
    int64_t start;  // first byte
    int64_t end;    // one past the last byte
};

// Appends the tokens of buf[from, to) to out, in order; white space between
// them is not a token.
void tokenize(const uint8_t *buf, int64_t from, int64_t to, std::vector<SynToken> *out);

// The bytes a literal or hexadecimal string token stands for.
std::string string_bytes(const uint8_t *buf, const SynToken &t);

// Appends bytes to out as a literal string that any reader decodes back to
// exactly them: printable ASCII as it is (parentheses and backslashes
// escaped), everything else as an octal escape.
void append_literal(std::string *out, const std::string &bytes);

// True when the token's bytes are exactly text.
bool token_is(const uint8_t *buf, const SynToken &t, const char *text);

// The integer a word token spells (optional sign, decimal digits); false for
// anything else or a value beyond 64 bits.
bool token_int(const uint8_t *buf, const SynToken &t, int64_t *value);

// One dictionary entry: its key token and the tokens of its value,
// [value, value_end).
struct DictEntry {
    size_t key;
    size_t value;
    size_t value_end;
};

// Index one past the value that starts at token i: a dictionary or array to
// its matching close (or the end), an indirect reference "N G R" whole, any
// other token alone. Comments must have been left out of toks.
size_t value_end(const uint8_t *buf, const std::vector<SynToken> &toks, size_t i);

// Reads the dictionary whose "<<" is toks[open]: appends its entries to out
// and returns the index just past its ">>" (toks.size() when it does not
// close). A token where a key should stand that is no name is stepped over.
size_t dict_entries(const uint8_t *buf, const std::vector<SynToken> &toks, size_t open,
                    std::vector<DictEntry> *out);

// The first entry of entries whose key is /key, or null.
const DictEntry *dict_find(const uint8_t *buf, const std::vector<SynToken> &toks,
                           const std::vector<DictEntry> &entries, const char *key);

}  // namespace inkveil

#endif
