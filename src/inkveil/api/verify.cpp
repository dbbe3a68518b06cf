// Leak verification over the finished output of a text redaction: the
// byte search, the last of the leak check's ways (api/readback.h reads the
// strings and streams first).
//
// Every case-insensitive occurrence of the search text is looked at in
// order. Some occurrences are harmless and are excused, tested in this
// order:
//   1. its first byte lies in stream data the other ways read instead
//      (opaque data copied unchanged, where a match means nothing, and
//      content, which the content reader judges);
//   2. it is part of a PDF name (/Type /Page for the text "Page"), which
//      runs to the next white space or delimiter;
//   3. its line starts with "%" after blanks (the file header, comments);
//   4. it lies in the literal-string value of one of the keys T, TU, TM,
//      Msg, ID, Note, Title (labels once kept on purpose; the decoded-
//      strings check now reads every string, these included, so the rule
//      only keeps the byte search from naming them a second time).
// A match at the very start of the output that is not a comment fails at
// once. The first occurrence that nothing excuses fails the redaction, and
// the message says which kind of object holds it.
//
// The rules 2 to 4 are stated as walks backwards from the match. Done
// literally, every excused match repeats its walk, which costs time
// quadratic in the output for long names, lines or strings full of matches.
// Here each rule is kept as a forward scan that has read the output up to
// the current match; the matches come in increasing order, so the output is
// read once per rule. The answers are exactly those of the backward walks
// (the tests compare the two on random data).
#include "api/verify.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

// The keys whose literal-string value may hold the search text. Compared
// exactly; none is longer than kMaxKeyLen bytes.
const char *const kKeys[] = {"T", "TU", "TM", "Msg", "ID", "Note", "Title"};
constexpr int64_t kMaxKeyLen = 5;

// How far the location description looks forward from an object header,
// so that a huge object cannot make the report slow.
constexpr int64_t kDictScan = 65536;
constexpr int64_t kStreamScan = 65535;

// A name runs from its slash to the next white space or delimiter: every
// other byte (a comma or an apostrophe as in /Arial,Italic) is part of it.
inline bool is_name_char(uint8_t c) {
    return !is_pdf_ws(c) && !is_delim(c) && c != '{' && c != '}' && c != '%';
}

inline bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

// The blanks allowed between a key and its string: no VT or FF.
inline bool is_key_gap(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Finds the matches in increasing order. Most of the output cannot start a
// match, so candidates are found by the first and the last byte of the
// search text alone (find_byte_pair, with bit 5 set on both sides as a
// loose form of the case folding that misses no match), and only those are
// compared in full.
struct MatchFinder {
    const uint8_t *b;
    int64_t len;
    const uint8_t *s;
    int64_t n;
    uint8_t head, tail;  // first and last search byte with bit 5 set

    MatchFinder(const uint8_t *b_, int64_t len_, const uint8_t *s_, int64_t n_)
        : b(b_), len(len_), s(s_), n(n_), head(s_[0] | 0x20), tail(s_[n_ - 1] | 0x20) {}

    // The first offset from m on (up to len - n) whose first and last bytes
    // may start a match, or -1.
    int64_t candidate(int64_t m) const {
        return find_byte_pair(b, m, len - n, head, tail, n - 1, 0x20);
    }

    // The first match at or after pos, or -1.
    int64_t next_match(int64_t pos) const {
        for (int64_t m = pos;; m++) {
            m = candidate(m);
            if (m < 0) return -1;
            int64_t k = 0;
            while (k < n && ascii_lower(b[m + k]) == ascii_lower(s[k])) k++;
            if (k == n) return m;
        }
    }
};

bool range_holds(int64_t start, int64_t length, int64_t m) {
    // m - start computed without overflow: both are in int64 and start <= m.
    return start <= m && length > 0 &&
           static_cast<uint64_t>(m) - static_cast<uint64_t>(start) < static_cast<uint64_t>(length);
}

// Whether the ranges follow one another without overlapping, which is what
// the writer produces and what the binary search needs.
bool ranges_ordered(const RawRanges &r) {
    for (int i = 1; i < r.count; i++) {
        if (r.start[i] < r.start[i - 1]) return false;
        if (r.length[i - 1] > 0 && static_cast<uint64_t>(r.start[i]) -
                                           static_cast<uint64_t>(r.start[i - 1]) <
                                       static_cast<uint64_t>(r.length[i - 1]))
            return false;
    }
    return true;
}

bool in_raw_range(const RawRanges &r, bool ordered, int64_t m) {
    if (r.count <= 0) return false;
    if (!ordered) {
        for (int i = 0; i < r.count; i++)
            if (range_holds(r.start[i], r.length[i], m)) return true;
        return false;
    }
    // The last range starting at or before m is the only one that can hold it.
    int lo = 0, hi = r.count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (r.start[mid] <= m)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 && range_holds(r.start[lo - 1], r.length[lo - 1], m);
}

// The key test of a string opened at o: the name just before the
// parenthesis (blanks allowed between) must be one of kKeys. A key longer
// than the longest listed one cannot match, so the walk back is bounded.
bool key_excuses(const uint8_t *b, int64_t o) {
    int64_t q = o;
    while (q > 0 && is_key_gap(b[q - 1])) q--;
    if (q == 0) return false;
    int64_t j = q - 1;
    while (j >= 0 && !is_class_ws(b[j]) && b[j] != '/') {
        if (q - j > kMaxKeyLen) return false;
        j--;
    }
    if (j < 0 || b[j] != '/') return false;
    int64_t klen = q - j - 1;
    for (const char *key : kKeys) {
        if (static_cast<int64_t>(std::strlen(key)) == klen &&
            std::memcmp(b + j + 1, key, static_cast<size_t>(klen)) == 0)
            return true;
    }
    return false;
}

// The literal walk back from m - 1 for the "(" that opens the string
// holding m: a backslash is passed over with the byte before it, ")" and
// "(" nest. Returns o, or -1 when the walk runs off the start.
int64_t open_paren_walk(const uint8_t *b, int64_t m) {
    int64_t d = 0;
    int64_t i = m - 1;
    while (i >= 0) {
        uint8_t c = b[i];
        if (c == '\\') {
            i -= 2;
            continue;
        }
        if (c == ')') {
            d++;
        } else if (c == '(') {
            if (d == 0) return i;
            d--;
        }
        i--;
    }
    return -1;
}

// The string rule as a forward scan. Let g(i) be the "(" that the walk
// started at i finds. Then g(i) = i at "(", g(i) = g(i - 1) at an ordinary
// byte, g(i) = g(i - 2) at a backslash, and at ")" the walk skips the pair
// it closes: g(i) = g(g(i - 1) - 1). So the chain g(i), g(g(i) - 1), ... is
// a stack of open parentheses, S(i), with push at "(", pop at ")" (an empty
// stack stays empty: nothing is found past an unmatched ")"), and
// S(i) = S(i - 2) at a backslash. S(i - 1) and S(i - 2) always differ by at
// most one push or pop, so the scanner keeps S of the last position read
// and how the one before differs from it; a backslash swaps the two.
struct OpenParen {
    int64_t pos;
    int8_t excused;  // -1 not yet known, else the key test's answer
};

struct ParenScan {
    OpenParen *stack = nullptr;
    int64_t depth = 0;
    int64_t cap = 0;
    int64_t upto = 0;  // the stack is S(upto - 1)
    // How S(upto - 1) came from S(upto - 2).
    enum { kSame, kPushed, kPopped } diff = kSame;
    OpenParen popped{-1, -1};
    bool broken = false;  // out of memory: the literal walk takes over

    ParenScan() = default;
    ParenScan(const ParenScan &) = delete;
    ParenScan &operator=(const ParenScan &) = delete;
    ~ParenScan() { std::free(stack); }

    bool push(OpenParen p) {
        if (depth == cap) {
            int64_t ncap = cap == 0 ? 64 : cap * 2;
            if (static_cast<uint64_t>(ncap) > SIZE_MAX / sizeof(OpenParen)) return false;
            void *s = std::realloc(stack, static_cast<size_t>(ncap) * sizeof(OpenParen));
            if (s == nullptr) return false;
            stack = static_cast<OpenParen *>(s);
            cap = ncap;
        }
        stack[depth++] = p;
        return true;
    }

    void step(uint8_t c, int64_t i) {
        if (c == '\\') {
            // S(i) = S(i - 2): undo the last difference and remember how to redo it.
            if (diff == kPushed) {
                popped = stack[--depth];
                diff = kPopped;
            } else if (diff == kPopped) {
                stack[depth++] = popped;  // its slot is still allocated
                diff = kPushed;
            }
        } else if (c == '(') {
            if (!push(OpenParen{i, -1})) {
                broken = true;
                return;
            }
            diff = kPushed;
        } else if (c == ')' && depth > 0) {
            popped = stack[--depth];
            diff = kPopped;
        } else {
            diff = kSame;
        }
    }

    // Whether the string rule excuses a match at m (m >= 1, increasing).
    bool excuses(const uint8_t *b, int64_t m) {
        while (!broken && upto < m) {
            step(b[upto], upto);
            upto++;
        }
        if (broken) {
            int64_t o = open_paren_walk(b, m);
            return o >= 0 && key_excuses(b, o);
        }
        if (depth == 0) return false;
        OpenParen &top = stack[depth - 1];
        if (top.excused < 0) top.excused = key_excuses(b, top.pos) ? 1 : 0;
        return top.excused == 1;
    }
};

// The name rule: the nearest byte before m that is not a name character
// must be "/". Kept as the last such byte seen while reading forward.
struct NameScan {
    int64_t upto = 0;
    int64_t last_other = -1;

    bool excuses(const uint8_t *b, int64_t m) {
        for (; upto < m; upto++)
            if (!is_name_char(b[upto])) last_other = upto;
        return last_other >= 0 && b[last_other] == '/';
    }
};

// The comment rule: the line holding m starts with "%" after blanks, the
// blanks not reaching past m. Kept as the start of the current line and its
// first non-blank byte (found once per line).
struct LineScan {
    int64_t upto = 0;
    int64_t line_start = 0;
    int64_t first = -1;  // first non-blank at or after line_start; -1 unknown

    bool excuses(const uint8_t *b, int64_t len, int64_t m) {
        for (; upto < m; upto++) {
            if (b[upto] == '\n' || b[upto] == '\r') {
                line_start = upto + 1;
                first = -1;
            }
        }
        if (first < 0) {
            first = line_start;
            while (first < len && is_blank(b[first])) first++;
        }
        // When the blanks run past m, the byte reached is m itself, a blank.
        return first <= m && b[first] == '%';
    }
};

bool bytes_at(const uint8_t *b, int64_t len, int64_t i, const char *w, int64_t n) {
    return i >= 0 && n <= len - i && std::memcmp(b + i, w, static_cast<size_t>(n)) == 0;
}

}  // namespace

// Whether the rule excuses the occurrence of s (n bytes) at m.
static bool rule_excuses(const LeakRule *rule, const uint8_t *b, int64_t len, int64_t m, const uint8_t *s, int64_t n) {
    if (rule == nullptr) return false;
    if (rule->case_sensitive && std::memcmp(b + m, s, static_cast<size_t>(n)) != 0) return true;
    if (!rule->whole_word) return false;
    auto alnum = [](uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); };
    return (alnum(s[0]) && m > 0 && alnum(b[m - 1])) || (alnum(s[n - 1]) && m + n < len && alnum(b[m + n]));
}

int64_t leak_position(const uint8_t *data, int64_t len, const char *search,
                      const RawRanges &ranges, const LeakRule *rule) {
    assert(len >= 0 && (ranges.count == 0 || (ranges.start != nullptr && ranges.length != nullptr)));
    if (data == nullptr || search == nullptr || search[0] == '\0') return -1;
    const auto *s = reinterpret_cast<const uint8_t *>(search);
    const int64_t n = static_cast<int64_t>(std::strlen(search));
    const bool ordered = ranges_ordered(ranges);
    NameScan names;
    LineScan lines;
    ParenScan parens;
    MatchFinder finder(data, len, s, n);
    for (int64_t pos = 0;;) {
        int64_t m = finder.next_match(pos);
        if (m < 0) return -1;
        pos = m + 1;
        if (rule_excuses(rule, data, len, m, s, n)) continue;
        if (in_raw_range(ranges, ordered, m)) continue;
        if (names.excuses(data, m)) continue;
        if (lines.excuses(data, len, m)) continue;
        if (m == 0) return 0;
        if (parens.excuses(data, m)) continue;
        return m;
    }
}

void leak_location(const uint8_t *data, int64_t len, int64_t m, char *out) {
    const uint8_t *b = data;
    std::snprintf(out, kLeakLocationSize, "the output file");
    if (m >= len) m = len - 1;
    // The nearest object header at or before the match: "obj" after white space.
    int64_t k = m;
    while (k >= 5 && !(b[k - 3] == 'o' && b[k - 2] == 'b' && b[k - 1] == 'j' &&
                       is_class_ws(b[k - 4])))
        k--;
    if (k < 5) return;

    // Its object number: back over the generation, the gap, the number.
    int64_t h = k - 4;
    while (h > 0 && is_digit(b[h - 1])) h--;
    while (h > 0 && is_class_ws(b[h - 1])) h--;
    while (h > 0 && is_digit(b[h - 1])) h--;
    int64_t after_num = h;  // the dictionary scan below starts at h itself
    int64_t num = parse_int_at(b, len, &after_num);

    // A dictionary must open before any "stream" within the scan.
    int64_t d = -1;
    for (int64_t i = h; i - h < kDictScan && i <= len - 2; i++) {
        if (bytes_at(b, len, i, "stream", 6)) break;
        if (b[i] == '<' && b[i + 1] == '<') {
            d = i;
            break;
        }
    }
    if (d < 0) {
        if (num > 0) std::snprintf(out, kLeakLocationSize, "object %ld", static_cast<long>(num));
        return;
    }

    int64_t e = m;
    bool has_stream = false;
    for (int64_t i = d + 1; i - (d + 1) < kStreamScan && i <= len - 6; i++) {
        if (bytes_at(b, len, i, "endobj", 6)) break;  // a plain object: no stream of its own
        if (bytes_at(b, len, i, "stream", 6)) {
            e = i;
            has_stream = true;
            break;
        }
    }
    const char *what = nullptr;
    if (find_name(b, len, d, e, "Image") >= 0)
        what = "image stream";
    else if (find_name(b, len, d, e, "Form") >= 0)
        what = "Form XObject";
    else if (find_name(b, len, d, e, "Metadata") >= 0)
        what = "metadata stream";
    else if (find_name(b, len, d, e, "Widget") >= 0 || find_name(b, len, d, e, "FT") >= 0)
        what = "form field";
    else if (has_stream)
        what = "stream";
    if (num > 0)
        std::snprintf(out, kLeakLocationSize, "%s %ld", what != nullptr ? what : "object",
                      static_cast<long>(num));
    else
        std::snprintf(out, kLeakLocationSize, "an object that was not redacted");
}

namespace {

// The bytes around a match of n bytes at m, as a message shows them:
// printable ASCII as it is, anything else as ".", a long match cut short.
void byte_context(const uint8_t *b, int64_t len, int64_t m, int64_t n, char *out, int size) {
    constexpr int64_t kAround = 12, kMatchShown = 32;
    int at = 0;
    const int64_t from = m > kAround ? m - kAround : 0;
    const int64_t to = m + n + kAround < len ? m + n + kAround : len;
    for (int64_t i = from; i < to && at < size - 4; i++) {
        if (i == m + kMatchShown && i < m + n) {
            std::memcpy(out + at, "...", 3);
            at += 3;
            i = m + n - 1;
            continue;
        }
        out[at++] = b[i] >= 0x20 && b[i] < 0x7F && b[i] != '"' ? static_cast<char>(b[i]) : '.';
    }
    out[at] = '\0';
}

}  // namespace

int verify_no_leak(const uint8_t *data, int64_t len, const char *search,
                   const RawRanges &ranges, const LeakRule *rule) {
    int64_t m = leak_position(data, len, search, ranges, rule);
    if (m < 0) return 0;
    char where[kLeakLocationSize];
    leak_location(data, len, m, where);
    char context[96];
    byte_context(data, len, m, static_cast<int64_t>(std::strlen(search)), context, sizeof context);
    set_error("redaction incomplete: the search text still appears in %s (\"%s\") " INKVEIL_DASH
              " no output written",
              where[0] != '\0' ? where : "the output file", context);
    return -1;
}

}  // namespace inkveil
