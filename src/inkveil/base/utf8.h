// UTF-8 as the library reads it: strict, so that a search text is either
// characters or, when it is not valid UTF-8, the bytes it is.
#ifndef INKVEIL_BASE_UTF8_H
#define INKVEIL_BASE_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inkveil {

// The length of the UTF-8 sequence at s[i] (of n bytes in all), with its
// code point in *cp; 0 when none stands there: a stray or cut-off byte, an
// overlong form, a surrogate or a value past U+10FFFF.
inline int utf8_at(const uint8_t *s, size_t n, size_t i, uint32_t *cp) {
    uint32_t c = s[i];
    int extra;
    uint32_t min;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1, c &= 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, c &= 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, c &= 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (n - i <= static_cast<size_t>(extra)) return 0;
    for (int k = 1; k <= extra; k++) {
        if ((s[i + static_cast<size_t>(k)] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i + static_cast<size_t>(k)] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *cp = c;
    return extra + 1;
}

// Appends the code points of s[0, n) to out; false (out holding what came
// before the fault) when s is not valid UTF-8.
template <typename C>
bool utf8_decode(const uint8_t *s, size_t n, std::vector<C> *out) {
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0;
        const int len = utf8_at(s, n, i, &cp);
        if (len == 0) return false;
        out->push_back(static_cast<C>(cp));
        i += static_cast<size_t>(len);
    }
    return true;
}

// Appends code point c to out as UTF-8; what is no character (a surrogate,
// a value past U+10FFFF, the text layer's mark of a glyph without text)
// is written as U+FFFD, so the bytes are always valid UTF-8.
inline void utf8_append(std::string *out, uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace inkveil

#endif
