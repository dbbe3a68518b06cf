// Letters and digits in Unicode terms: what a word is made of when a
// search asks for whole words.
#ifndef INKVEIL_TEXT_WORD_CHARS_H
#define INKVEIL_TEXT_WORD_CHARS_H

namespace inkveil {

struct WordRange {
    char32_t first, last;
};

// Generated (word_chars.cpp, by gen_word_chars.py).
extern const WordRange kWordRanges[];
extern const int kWordRangeCount;

// Whether c is a letter or a digit (general category L* or N*).
bool is_word_char(char32_t c);

}  // namespace inkveil

#endif
