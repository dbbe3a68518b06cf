// PDF syntax as the decryption needs it: the tokens of an object, comments
// included (read by the library's one tokenizer, so that every string of an
// object is found and nothing inside a string or a comment is taken for
// one), and a dictionary reader over them.
//
// Everything here works on byte ranges of one buffer and never reads
// outside [from, to). Memory is taken through the standard containers, so a
// shortage throws std::bad_alloc; the callers turn it into a message.
#ifndef INKVEIL_CRYPT_SYNTAX_H
#define INKVEIL_CRYPT_SYNTAX_H

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/lexer.h"

namespace inkveil {

// The tokens of buf[from, to), comments included, in order, as the one
// tokenizer reads them (white space between them is no token). A string
// that does not close runs to the end of the range.
void tokenize(const uint8_t *buf, int64_t from, int64_t to, std::vector<Token> *out);

// Appends bytes to out as a literal string that any reader decodes back to
// exactly them: printable ASCII as it is (parentheses and backslashes
// escaped), everything else as an octal escape.
void append_literal(std::string *out, const std::string &bytes);

// True when the token's bytes are exactly text, whatever its kind.
bool token_is(const uint8_t *buf, const Token &t, const char *text);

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
size_t value_end(const uint8_t *buf, const std::vector<Token> &toks, size_t i);

// Reads the dictionary whose "<<" is toks[open]: appends its entries to out
// and returns the index just past its ">>" (toks.size() when it does not
// close). A token where a key should stand that is no name is stepped over.
size_t dict_entries(const uint8_t *buf, const std::vector<Token> &toks, size_t open,
                    std::vector<DictEntry> *out);

// The first entry of entries whose key is /key, or null.
const DictEntry *dict_find(const uint8_t *buf, const std::vector<Token> &toks,
                           const std::vector<DictEntry> &entries, const char *key);

}  // namespace inkveil

#endif
