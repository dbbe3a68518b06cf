// PDF strings as text: decoding, matching in every reading, and removing
// the matches (see the header for the readings and the decoding rules).
#include "text/text_string.h"

#include <cstring>
#include <new>

#include "base/error.h"
#include "base/utf8.h"
#include "pdf/scan.h"
#include "text/search.h"

namespace inkveil {

namespace {

// Bytes fold ASCII letters only (a byte of UTF-8 is no character); the
// characters and UTF-16 units of the other readings fold as the text layer
// folds shown text.
inline uint32_t fold(uint32_t u) { return u < 0x80 ? ascii_lower(static_cast<uint8_t>(u)) : u; }
// The text layer folds ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic (below U+0500); everything else is itself, without the call.
inline uint32_t fold_unit(uint32_t u) {
    if (u < 0x80) return fold(u);
    if (u >= 0x500) return u;
    return static_cast<uint32_t>(fold_char(static_cast<char32_t>(u)));
}

// PDFDocEncoding where it differs from Latin-1: 0x18-0x1F hold spacing
// accents, 0x80-0xA0 punctuation and a few letters. 0x9F and 0xAD are
// undefined; they are kept as themselves, which matches no search text
// that a reader could type for them.
const uint16_t kPdfDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
const uint16_t kPdfDoc80[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

inline uint32_t pdfdoc(uint8_t b) {
    if (b >= 0x18 && b <= 0x1F) return kPdfDoc18[b - 0x18];
    if (b >= 0x80 && b <= 0xA0) return kPdfDoc80[b - 0x80];
    return b;
}

// The fall-back table of the Knuth-Morris-Pratt matcher over a pattern
// already folded.
void build_fail(const std::vector<uint32_t> &pat, std::vector<int32_t> *fail) {
    fail->assign(pat.size() + 1, 0);
    int32_t k = 0;
    for (size_t i = 1; i < pat.size(); i++) {
        while (k > 0 && pat[i] != pat[static_cast<size_t>(k)]) k = (*fail)[static_cast<size_t>(k)];
        if (pat[i] == pat[static_cast<size_t>(k)]) k++;
        (*fail)[i + 1] = k;
    }
}

// Appends one character to a context text, as UTF-8, a control character
// or an unpaired surrogate as ".".
void put_char(char *out, int size, int *at, uint32_t c) {
    char tmp[4];
    int n = 0;
    if (c == 0xFEFF || c == 0xFFFE) return;  // a byte-order mark shows nothing
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF)) {
        tmp[n++] = '.';
    } else if (c < 0x80) {
        tmp[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        tmp[n++] = static_cast<char>(0xC0 | (c >> 6));
        tmp[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        tmp[n++] = static_cast<char>(0xE0 | (c >> 12));
        tmp[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        tmp[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (*at + n >= size) return;
    std::memcpy(out + *at, tmp, static_cast<size_t>(n));
    *at += n;
    out[*at] = '\0';
}

// How many characters of context go on either side of a match, and how
// much of a long match itself is shown.
constexpr int64_t kContextChars = 12;
constexpr int64_t kMatchChars = 32;

// Writes the text around a match that ended at decoded byte end (the byte
// completing the match) in the given interpretation. next_byte(i) yields
// decoded byte i, in increasing order of i.
template <typename Next>
void describe_match(int kind, int64_t end, int32_t units, Next next_byte, char *out, int size) {
    if (out == nullptr || size <= 0) return;
    out[0] = '\0';
    const int64_t w = kind >= TextMatcher::kBeEven ? 2 : 1;
    const int64_t match_first = end + 1 - units * w;
    int64_t first = match_first - kContextChars * w;
    if (first < 0) first = w == 2 ? (match_first & 1) : 0;
    const int64_t last = end + kContextChars * w;  // inclusive
    const int64_t shown_match_end = match_first + kMatchChars * w;
    int at = 0;
    int64_t i = 0;
    uint8_t b = 0, prev = 0;
    bool cut = false;
    while (i <= last && next_byte(&b)) {
        if (i >= first) {
            const bool inside_cut = i >= shown_match_end && i <= end;
            if (inside_cut && !cut) {
                put_char(out, size, &at, 0x2026);
                cut = true;
            }
            if (!inside_cut) {
                if (w == 1) {
                    put_char(out, size, &at, kind == TextMatcher::kChars ? pdfdoc(b) : b);
                } else if (((i - first) & 1) == 1) {
                    const bool le = kind >= TextMatcher::kLeEven;
                    put_char(out, size, &at, le ? (static_cast<uint32_t>(b) << 8) | prev
                                                : (static_cast<uint32_t>(prev) << 8) | b);
                }
            }
        }
        prev = b;
        i++;
    }
}

}  // namespace

TextMatcher::TextMatcher(const TextPattern &p) {
    if (p.set) {
        auto unit = [](const Automaton &a, bool wide) {
            UnitMatcher u;
            u.set = &a;
            u.n = a.empty() ? 0 : 1;
            u.wide = wide;
            return u;
        };
        m[kBytes] = unit(p.set_bytes, false);
        use_chars = !p.set_chars.empty();
        if (use_chars) m[kChars] = unit(p.set_chars, true);
        for (int k = kBeEven; k <= kLeOdd; k++) m[k] = unit(p.set_units16, true);
        return;
    }
    m[kBytes] = UnitMatcher{p.bytes.data(), p.fail_bytes.data(),
                            static_cast<int32_t>(p.bytes.size()), 0, false};
    use_chars = !p.chars.empty();
    if (use_chars)
        m[kChars] = UnitMatcher{p.chars.data(), p.fail_chars.data(),
                                static_cast<int32_t>(p.chars.size()), 0, true};
    for (int k = kBeEven; k <= kLeOdd; k++)
        m[k] = UnitMatcher{p.units16.data(), p.fail_units16.data(),
                           static_cast<int32_t>(p.units16.size()), 0, true};
}

void TextMatcher::reset() {
    for (UnitMatcher &u : m) u.reset();
    have_prev = false;
    count = 0;
}

int TextMatcher::feed(uint8_t b) {
    hits = 0;
    if (m[kBytes].feed(b)) hits |= 1u << kBytes;
    if (use_chars && m[kChars].feed(pdfdoc(b))) hits |= 1u << kChars;
    if (have_prev) {
        // The pair (prev, b) starts at an even byte when b's index is odd.
        const bool odd_end = (count & 1) != 0;
        const uint32_t be = (static_cast<uint32_t>(prev) << 8) | b;
        const uint32_t le = (static_cast<uint32_t>(b) << 8) | prev;
        const int be_k = odd_end ? kBeEven : kBeOdd;
        const int le_k = odd_end ? kLeEven : kLeOdd;
        if (m[be_k].feed(be)) hits |= 1u << be_k;
        if (m[le_k].feed(le)) hits |= 1u << le_k;
    }
    prev = b;
    have_prev = true;
    count++;
    for (int r = 0; r < 6; r++)
        if (hits & (1u << r)) return r;
    return -1;
}

int64_t TextMatcher::match_start(int reading, int64_t end) const {
    const int64_t w = reading >= kBeEven ? 2 : 1;
    return end + 1 - static_cast<int64_t>(m[reading].last) * w;
}

bool UnitMatcher::feed(uint32_t unit) {
    if (n <= 0) return false;
    const uint32_t u = wide ? fold_unit(unit) : fold(unit);
    if (set != nullptr) {
        state = set->step(state, u);
        const int32_t t = set->longest[static_cast<size_t>(state)];
        if (t < 0) return false;
        last = set->term_len[static_cast<size_t>(t)];
        return true;
    }
    while (state > 0 && pat[state] != u) state = fail[state];
    if (pat[state] == u) state++;
    if (state == n) {
        state = fail[n];
        last = n;
        return true;
    }
    return false;
}

int text_pattern_init(TextPattern *p, const char *search) {
    try {
        const auto *s = reinterpret_cast<const uint8_t *>(search);
        const size_t n = std::strlen(search);
        p->bytes.assign(s, s + n);
        std::vector<uint32_t> chars;
        if (!utf8_decode(s, n, &chars)) chars.assign(s, s + n);  // bytes, each a character
        bool ascii = true;
        for (uint32_t c : chars) ascii = ascii && c < 0x80;
        p->chars.clear();
        if (!ascii) p->chars = chars;
        p->units16.clear();
        for (uint32_t c : chars) {
            if (c >= 0x10000) {
                p->units16.push_back(0xD800 + ((c - 0x10000) >> 10));
                p->units16.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                p->units16.push_back(c);
            }
        }
        for (uint32_t &u : p->bytes) u = fold(u);
        for (uint32_t &u : p->chars) u = fold_unit(u);
        for (uint32_t &u : p->units16) u = fold_unit(u);
        build_fail(p->bytes, &p->fail_bytes);
        build_fail(p->chars, &p->fail_chars);
        build_fail(p->units16, &p->fail_units16);
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
    return 0;
}

int text_pattern_init_set(TextPattern *p, const std::vector<std::string> &terms) {
    try {
        std::vector<std::vector<uint32_t>> bytes, chars, units;
        p->pairs_in_ascii = false;
        for (const std::string &t : terms) {
            const auto *s = reinterpret_cast<const uint8_t *>(t.data());
            std::vector<uint32_t> c;
            if (!utf8_decode(s, t.size(), &c)) c.assign(s, s + t.size());
            bytes.emplace_back(s, s + t.size());
            for (uint32_t &u : bytes.back()) u = fold(u);
            bool ascii = true;
            for (uint32_t u : c) ascii = ascii && u < 0x80;
            if (!ascii) {
                chars.push_back(c);
                for (uint32_t &u : chars.back()) u = fold_unit(u);
            }
            units.emplace_back();
            for (uint32_t u : c) {
                if (u >= 0x10000) {
                    units.back().push_back(0xD800 + ((u - 0x10000) >> 10));
                    units.back().push_back(0xDC00 + ((u - 0x10000) & 0x3FF));
                } else {
                    units.back().push_back(fold_unit(u));
                }
            }
            for (uint32_t u : units.back())
                if ((u >> 8) != 0 && (u >> 8) < 0x80 && (u & 0xFF) != 0 && (u & 0xFF) < 0x80) p->pairs_in_ascii = true;
        }
        p->set = true;
        automaton_build(bytes, &p->set_bytes);
        automaton_build(chars, &p->set_chars);
        automaton_build(units, &p->set_units16);
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        return -1;
    }
    return 0;
}

int text_pattern_of(TextPattern *p, const SearchText &s) {
    return s.set ? text_pattern_init_set(p, s.sources) : text_pattern_init(p, s.source.c_str());
}

int64_t decode_pdf_string(const uint8_t *data, int64_t len, int64_t pos, uint8_t *out, int64_t cap,
                          int64_t *out_len) {
    PdfStringReader r(data, len, pos);
    int64_t n = 0;
    uint8_t b;
    while (r.next(&b)) {
        if (n < cap) out[n] = b;
        n++;
    }
    *out_len = n;
    return r.end();
}

bool bytes_hold_pattern(const uint8_t *s, int64_t n, const TextPattern &pattern, char *where,
                        int where_size) {
    TextMatcher tm(pattern);
    for (int64_t i = 0; i < n; i++) {
        int reading = tm.feed(s[i]);
        if (reading < 0) continue;
        int64_t k = 0;
        describe_match(reading, i, tm.m[reading].last,
                       [&](uint8_t *b) {
                           if (k >= n) return false;
                           *b = s[k++];
                           return true;
                       },
                       where, where_size);
        return true;
    }
    return false;
}

bool bytes_may_hold_pattern(const uint8_t *s, int64_t n, const TextPattern &pattern) {
    if (pattern.set) {
        if (s == nullptr || n <= 0 || pattern.set_bytes.empty()) return false;
        uint8_t seen = 0;
        for (int64_t i = 0; i < n; i++) seen |= s[i];
        if ((seen & 0x80) != 0 || pattern.pairs_in_ascii || std::memchr(s, 0, static_cast<size_t>(n)) != nullptr)
            return true;
        // ASCII bytes match only as themselves: one pass of the automaton.
        if (!pattern.set_bytes.ascii.empty()) return automaton_first_end(pattern.set_bytes, s, n, true) >= 0;
        UnitMatcher u;
        u.set = &pattern.set_bytes;
        u.n = 1;
        for (int64_t i = 0; i < n; i++)
            if (u.feed(s[i])) return true;
        return false;
    }
    if (s == nullptr || n <= 0 || pattern.bytes.empty()) return false;
    // Bytes past ASCII, or NUL, open the other readings (PDFDocEncoding,
    // UTF-16): then only the full search can tell.
    uint8_t seen = 0;
    for (int64_t i = 0; i < n; i++) seen |= s[i];  // one pass the compiler widens
    if ((seen & 0x80) != 0 || std::memchr(s, 0, static_cast<size_t>(n)) != nullptr) return true;
    // UTF-16 units whose two bytes are both ASCII and not NUL (CJK, say)
    // can be spelt by ASCII bytes.
    for (uint32_t u : pattern.units16)
        if ((u >> 8) != 0 && (u >> 8) < 0x80 && (u & 0xFF) != 0 && (u & 0xFF) < 0x80) return true;
    // Otherwise only the bytes themselves can match: candidates by the
    // first and last byte (bit 5 set, a loose folding that misses no
    // match), then compared in full.
    const int64_t m = static_cast<int64_t>(pattern.bytes.size());
    if (m > n) return false;
    const uint8_t first = static_cast<uint8_t>(pattern.bytes[0] | 0x20);
    const uint8_t last = static_cast<uint8_t>(pattern.bytes[static_cast<size_t>(m - 1)] | 0x20);
    for (int64_t at = 0; at <= n - m;) {
        at = find_byte_pair(s, at, n - m, first, last, m - 1, 0x20);
        if (at < 0) return false;
        int64_t k = 0;
        while (k < m && fold(s[at + k]) == pattern.bytes[static_cast<size_t>(k)]) k++;
        if (k == m) return true;
        at++;
    }
    return false;
}

void describe_string_match(const uint8_t *d, int64_t len, int64_t open, int reading, int64_t end,
                           const TextPattern &pattern, char *where, int where_size) {
    TextMatcher tm(pattern);
    PdfStringReader r(d, len, open);
    // Fed again up to end, so that the matcher knows the match's length.
    int64_t k = 0;
    PdfStringReader again(d, len, open);
    uint8_t b;
    tm.reset();
    while (k <= end && again.next(&b)) {
        tm.feed(b);
        k++;
    }
    describe_match(reading, end, tm.m[reading].last, [&](uint8_t *b) { return r.next(b); }, where,
                   where_size);
}

int64_t scrub_decoded(uint8_t *s, int64_t n, const TextPattern &pattern) {
    std::vector<uint8_t> cut;
    try {
        cut.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    TextMatcher tm(pattern);
    for (int pass = 0; pass < kScrubPasses; pass++) {
        // Which readings match at all.
        tm.reset();
        unsigned found = 0;
        for (int64_t i = 0; i < n; i++) {
            tm.feed(s[i]);
            found |= tm.hits;
        }
        if (found == 0) return n;
        // One reading's matches go per pass, the string's own first (the
        // one its byte-order mark declares, else its bytes), so that a
        // UTF-16 string loses whole characters and keeps its alignment.
        // A match another reading saw in the same bytes is gone with them,
        // and the next pass finds any that are left.
        int order[6] = {TextMatcher::kBytes, TextMatcher::kChars, TextMatcher::kBeEven,
                        TextMatcher::kLeEven, TextMatcher::kBeOdd, TextMatcher::kLeOdd};
        if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) order[0] = TextMatcher::kBeEven, order[2] = TextMatcher::kBytes;
        if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) order[0] = TextMatcher::kLeEven, order[3] = TextMatcher::kBytes;
        int reading = -1;
        for (int r : order) {
            if (found & (1u << r)) {
                reading = r;
                break;
            }
        }
        tm.reset();
        for (int64_t i = 0; i < n; i++) {
            tm.feed(s[i]);
            if (!(tm.hits & (1u << reading))) continue;
            int64_t from = tm.match_start(reading, i);
            if (from < 0) from = 0;
            std::memset(cut.data() + from, 1, static_cast<size_t>(i + 1 - from));
        }
        int64_t w = 0;
        for (int64_t i = 0; i < n; i++) {
            if (!cut[static_cast<size_t>(i)]) s[w++] = s[i];
            cut[static_cast<size_t>(i)] = 0;
        }
        n = w;
    }
    return bytes_hold_pattern(s, n, pattern) ? 0 : n;
}

namespace {

// Appends the bytes as a hexadecimal string.
void put_hex(GrowBuf *out, const uint8_t *s, int64_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    buf_reserve(out, 2 * n + 2);
    if (out->data == nullptr) return;
    uint8_t *o = out->data + out->length;
    *o++ = '<';
    for (int64_t i = 0; i < n; i++) {
        *o++ = static_cast<uint8_t>(kDigits[s[i] >> 4]);
        *o++ = static_cast<uint8_t>(kDigits[s[i] & 15]);
    }
    *o++ = '>';
    out->length = o - out->data;
    out->data[out->length] = 0;
}

// Whether the string that opens at t[open] holds the pattern; *end is set
// past it either way.
bool string_holds(const uint8_t *t, int64_t n, int64_t open, const TextPattern &pattern,
                  int64_t *end) {
    TextMatcher tm(pattern);
    PdfStringReader r(t, n, open);
    uint8_t b;
    bool found = false;
    while (r.next(&b))
        if (tm.feed(b) >= 0) found = true;
    *end = r.end();
    return found;
}


}  // namespace

namespace {

// The next string or comment token of the object text that holds the
// pattern, as the tokenizer delimits them; false at the end.
bool next_holding(Lexer *lx, const TextPattern &pattern, Token *k) {
    int64_t end;
    while (lex_next(lx, k)) {
        if (k->kind == kTokString || k->kind == kTokHexString) {
            if (string_holds(lx->data, lx->len, k->start, pattern, &end)) return true;
        } else if (k->kind == kTokComment) {
            if (bytes_hold_pattern(lx->data + k->start, k->end - k->start, pattern)) return true;
        }
    }
    return false;
}

}  // namespace

bool text_strings_hold(const uint8_t *t, int64_t n, const TextPattern &pattern) {
    Lexer lx{t, n, 0, true};
    Token k;
    return next_holding(&lx, pattern, &k);
}

int64_t blank_text_strings(uint8_t *t, int64_t n, const TextPattern &pattern) {
    int64_t blanked = 0;
    Lexer lx{t, n, 0, true};
    Token k;
    while (next_holding(&lx, pattern, &k)) {
        // A string's closing delimiter stays when there is one.
        int64_t last = k.end;
        if (k.kind != kTokComment && k.end > k.start + 1 && (t[k.end - 1] == ')' || t[k.end - 1] == '>')) last--;
        std::memset(t + k.start + 1, ' ', static_cast<size_t>(last - (k.start + 1)));
        blanked++;
    }
    return blanked;
}

int scrub_text_strings(const uint8_t *t, int64_t n, const TextPattern &pattern, GrowBuf *out) {
    if (!text_strings_hold(t, n, pattern)) return 0;
    std::vector<uint8_t> s;
    int64_t copied = 0;  // t[0, copied) is in out
    // A buffer that lost its storage starts again empty on the next append,
    // so every append is checked before going on.
    auto copy_to = [&](int64_t upto) {
        buf_bytes(out, t + copied, upto - copied);
        return out->data != nullptr;
    };
    Lexer lx{t, n, 0, true};
    Token k;
    while (next_holding(&lx, pattern, &k)) {
        if (k.kind != kTokComment) {
            if (!copy_to(k.start)) return -1;
            int64_t len = 0;
            decode_pdf_string(t, n, k.start, nullptr, 0, &len);
            try {
                s.resize(static_cast<size_t>(len));
            } catch (const std::bad_alloc &) {
                return -1;
            }
            decode_pdf_string(t, n, k.start, s.data(), len, &len);
            int64_t kept = scrub_decoded(s.data(), len, pattern);
            if (kept < 0) return -1;
            put_hex(out, s.data(), kept);
            if (out->data == nullptr) return -1;
            copied = k.end;
        } else {
            // The comment goes; a blank keeps the tokens on either side apart.
            if (!copy_to(k.start)) return -1;
            buf_str(out, " ");
            if (out->data == nullptr) return -1;
            copied = k.end;
        }
    }
    return copy_to(n) ? 1 : -1;
}

}  // namespace inkveil
