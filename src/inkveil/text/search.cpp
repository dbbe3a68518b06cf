// The search text and the matcher: case folding, ligatures, and a linear
// search (a fallback table over the folded text, so a hostile text costs
// no more than its length) with a byte-pair candidate search for ASCII
// text in bytes.
#include "text/search.h"

#include <cstring>
#include <new>

#include "base/utf8.h"
#include "pdf/scan.h"

namespace inkveil {

char32_t fold_char(char32_t c) {
    if (c < 0x80) return ascii_lower(static_cast<uint8_t>(c));
    if (c < 0x100) {
        if (c == 0xB5) return 0x3BC;  // micro sign: Greek mu
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
        return c;
    }
    if (c < 0x180) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
        if (c == 0x178) return 0xFF;
        if (c == 0x17F) return 's';
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x370 && c < 0x400) {
        if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return c + 37;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 63;
        if (c == 0x3C2) return 0x3C3;  // final sigma
        return c;
    }
    if (c >= 0x400 && c < 0x530) {
        if (c < 0x410) return c + 80;
        if (c < 0x430) return c + 32;
        if (c < 0x460) return c;
        if (c < 0x482 || (c >= 0x48A && c < 0x4C0) || (c >= 0x4D0 && c < 0x530)) return (c & 1) ? c : c + 1;
        if (c == 0x4C0) return 0x4CF;
        if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
        return c;
    }
    if (c == 0x212A) return 'k';     // Kelvin sign
    if (c == 0x2126) return 0x3C9;   // Ohm sign
    return c;
}

int match_chars(char32_t c, char32_t out[3]) {
    if (c >= 0xFB00 && c <= 0xFB06) {
        static const char kLig[7][4] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
        const char *l = kLig[c - 0xFB00];
        int n = 0;
        for (; l[n]; n++) out[n] = static_cast<char32_t>(l[n]);
        return n;
    }
    out[0] = c == 0xA0 ? U' ' : fold_char(c);
    return 1;
}

int search_prepare(const char *text, SearchText *out) {
    try {
        const size_t n = std::strlen(text);
        out->source.assign(text, n);
        const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
        std::vector<char32_t> raw;
        if (!utf8_decode(s, n, &raw)) {
            raw.clear();
            for (size_t i = 0; i < n; i++) raw.push_back(s[i]);
        }
        out->chars.clear();
        for (char32_t c : raw) {
            char32_t m[3];
            const int k = match_chars(c, m);
            for (int j = 0; j < k; j++) out->chars.push_back(m[j]);
        }
        const int64_t m = static_cast<int64_t>(out->chars.size());
        out->ascii = true;
        out->printable = true;
        out->lower.clear();
        for (char32_t c : out->chars) {
            if (c < 0x20 || c >= 0x7F) out->printable = false;
            if (c >= 0x80) out->ascii = false;
            else out->lower.push_back(static_cast<char>(c));
        }
        out->edge_space = m > 0 && (out->chars[0] == U' ' || out->chars[static_cast<size_t>(m - 1)] == U' ');
        // The fallback table: fail[i] is the length of the longest proper
        // border of chars[0, i].
        out->fail.assign(static_cast<size_t>(m), 0);
        for (int64_t i = 1, k = 0; i < m; i++) {
            while (k > 0 && out->chars[static_cast<size_t>(i)] != out->chars[static_cast<size_t>(k)])
                k = out->fail[static_cast<size_t>(k - 1)];
            if (out->chars[static_cast<size_t>(i)] == out->chars[static_cast<size_t>(k)]) k++;
            out->fail[static_cast<size_t>(i)] = k;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int find_matches(const SearchText &s, const char32_t *text, int64_t n, std::vector<MatchSpan> *out) {
    const int64_t m = static_cast<int64_t>(s.chars.size());
    if (m == 0) return 0;
    try {
        int64_t k = 0;
        for (int64_t i = 0; i < n; i++) {
            const char32_t c = text[i];
            while (k > 0 && c != s.chars[static_cast<size_t>(k)]) k = s.fail[static_cast<size_t>(k - 1)];
            if (c == s.chars[static_cast<size_t>(k)]) k++;
            if (k == m) {
                out->push_back(MatchSpan{i + 1 - m, i + 1});
                k = 0;  // matches never overlap
            }
        }
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int find_matches_bytes(const SearchText &s, const uint8_t *text, int64_t n,
                       std::vector<MatchSpan> *out) {
    const int64_t m = static_cast<int64_t>(s.lower.size());
    if (m == 0 || n < m) return 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s.lower.data());
    // Long texts, where candidates could cost their length each, go the
    // linear way.
    if (m > 64) {
        try {
            std::vector<char32_t> wide(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; i++) wide[static_cast<size_t>(i)] = fold_char(text[i]);
            return find_matches(s, wide.data(), n, out);
        } catch (const std::bad_alloc &) {
            return -1;
        }
    }
    // Candidates by both ends with bit 5 folded away: a superset of the
    // places a match can start (every candidate is compared in full).
    const uint8_t a = p[0] | 0x20, b = p[m - 1] | 0x20;
    try {
        int64_t i = 0;
        const int64_t last = n - m;
        while (i <= last) {
            i = find_byte_pair(text, i, last, a, b, m - 1, 0x20);
            if (i < 0) break;
            int64_t k = 0;
            while (k < m && ascii_lower(text[i + k]) == p[k]) k++;
            if (k == m) {
                out->push_back(MatchSpan{i, i + m});
                i += m;
            } else {
                i++;
            }
        }
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

}  // namespace inkveil
