// Glyph names to Unicode, through the generated glyph list (font_tables.cpp)
// and the spelled-out uni and u forms.
#include "text/glyph_names.h"

#include <cstring>

#include "pdf/scan.h"
#include "text/font_tables.h"

namespace inkveil {

namespace {

// Gives the order strcmp would for the table name a against the blen bytes at b. The terminator
// check makes a shorter a the smaller one and also keeps the loop from reading past its end. Bytes
// left in a after blen matches make it the larger: "ab" against "a" matches one byte, then a[1]
// gives 1.
int compare_name(const char *a, const char *b, int64_t blen) {
    // a is NUL-terminated; b has blen bytes. Byte order, as the tables are
    // sorted.
    for (int64_t i = 0; i < blen; i++) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca == 0) return -1;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a[blen] == 0 ? 0 : 1;
}

// Leaves v alone unless the whole run parses. Callers pass four to six digits, so the 32-bit shift
// loses nothing.
bool hex_run(const char *s, int64_t n, uint32_t *v) {
    uint32_t x = 0;
    for (int64_t i = 0; i < n; i++) {
        int d = hex_value(static_cast<uint8_t>(s[i]));
        if (d < 0) return false;
        x = x << 4 | static_cast<uint32_t>(d);
    }
    *v = x;
    return true;
}

bool is_scalar(uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// One component (no period, no underscore).
int component_unicode(const char *s, int64_t n, char32_t *out, int cap) {
    if (n <= 0 || cap <= 0) return 0;
    int lo = 0;
    int hi = kAglCount - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = compare_name(kAglNames + kAgl[mid].name, s, n);
        if (c == 0) {
            uint32_t v = kAgl[mid].value;
            if ((v & 0x80000000u) == 0) {
                out[0] = static_cast<char32_t>(v);
                return 1;
            }
            // A set top bit marks a sequence: the low 8 bits count its code points and the bits
            // above them give its offset in kAglSequences. 0x80000502 is two code points from
            // offset 5.
            int count = static_cast<int>(v & 0xFF);
            uint32_t off = (v & 0x7FFFFFFFu) >> 8;
            int k = 0;
            for (; k < count && k < cap; k++) out[k] = static_cast<char32_t>(kAglSequences[off + k]);
            return k;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    // uniXXXX[XXXX...]: groups of four hex digits, no surrogates.
    if (n >= 7 && (n - 3) % 4 == 0 && std::memcmp(s, "uni", 3) == 0) {
        int k = 0;
        for (int64_t p = 3; p < n; p += 4) {
            uint32_t v;
            // One bad group voids the whole name, even a group past cap; what already went into
            // out then counts for nothing, as 0 is returned.
            if (!hex_run(s + p, 4, &v) || !is_scalar(v)) return 0;
            if (k < cap) out[k++] = static_cast<char32_t>(v);
        }
        return k;
    }
    // uXXXX to uXXXXXX: one code point.
    if (n >= 5 && n <= 7 && s[0] == 'u') {
        uint32_t v;
        if (hex_run(s + 1, n - 1, &v) && is_scalar(v)) {
            out[0] = static_cast<char32_t>(v);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int glyph_name_unicode(const char *name, int64_t len, char32_t *out, int cap) {
    if (len <= 0 || len > kMaxGlyphName || cap <= 0) return 0;
    int64_t n = 0;
    while (n < len && name[n] != '.') n++;
    int k = 0;
    int64_t p = 0;
    while (p < n && k < cap) {
        int64_t q = p;
        while (q < n && name[q] != '_') q++;
        // A part without a meaning adds nothing, while its neighbours still count. "f_f_i.alt" is
        // first cut to "f_f_i" and then read as three parts.
        k += component_unicode(name + p, q - p, out + k, cap - k);
        p = q + 1;
    }
    return k;
}

int std_glyph_index(const char *name, int64_t len) {
    if (len <= 0 || len > kMaxGlyphName) return -1;
    int lo = 0;
    int hi = kStdGlyphCount - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        // The whole name is compared here: unlike glyph_name_unicode, no suffix is dropped first.
        int c = compare_name(kStdGlyphNames[mid], name, len);
        if (c == 0) return mid;
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

}  // namespace inkveil
