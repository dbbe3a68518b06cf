// The search text and the matcher: case folding, ligatures, and a linear
// search (a fallback table over the folded text, so a hostile text costs
// no more than its length) with a byte-pair candidate search for ASCII
// text in bytes.
#include "text/search.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "base/utf8.h"
#include "pdf/scan.h"
#include "text/patterns.h"
#include "text/word_chars.h"

namespace inkveil {

// Walks from one character to the next by the length utf8_at gives, where 0 marks a malformed
// sequence. An empty string is valid.
bool valid_utf8(const char *s, size_t n) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(s);
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0;
        const int len = utf8_at(b, n, i, &cp);
        if (len == 0) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

bool is_word_char(char32_t c) {
    // Setting bit 5 maps capitals onto small letters, so one range test does for both: "A" 0x41
    // becomes 0x61. Neighbours stay out: "@" becomes 0x60, just below "a", and "_" becomes 0x7F,
    // above "z". An underscore therefore ends a word.
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    const WordRange *end = kWordRanges + kWordRangeCount;
    // Finds the first range that starts after c, so the one before it is the last that can hold c.
    // This needs kWordRanges sorted and without overlaps. When r is the first range, c lies before
    // them all.
    const WordRange *r = std::upper_bound(kWordRanges, end, c,
                                          [](char32_t v, const WordRange &w) { return v < w.first; });
    return r != kWordRanges && c <= (r - 1)->last;
}

int32_t Automaton::step(int32_t s, uint32_t u) const {
    // The table already has the fall-backs worked in, so one lookup gives the final state. It
    // covers units below 128; larger ones, and automatons too big for a table, take the loop.
    if (u < 128 && !ascii.empty()) return ascii[static_cast<size_t>(s) * 128 + u];
    for (;;) {
        // The edges of state s lie in edge_unit from begin[s] up to begin[s + 1], sorted by unit,
        // which is what the binary search needs.
        const uint32_t *b = edge_unit.data() + begin[static_cast<size_t>(s)];
        const uint32_t *e = edge_unit.data() + begin[static_cast<size_t>(s) + 1];
        const uint32_t *at = std::lower_bound(b, e, u);
        if (at != e && *at == u) return edge_to[static_cast<size_t>(at - edge_unit.data())];
        // The root has nowhere to fall back to, so a unit that starts no term stays there. Any
        // other state's fall-back is shallower, so the loop ends.
        if (s == 0) return 0;
        s = fail[static_cast<size_t>(s)];
    }
}

// Stops at the first place where some term ends and returns the offset of its last byte, not one
// past it: for the term "he" in "she" that is 2. The automaton must have its dense table, and each
// byte must be below 128, since a higher one would index into another state's row.
int64_t automaton_first_end(const Automaton &a, const uint8_t *text, int64_t n, bool fold) {
    const int32_t *next = a.ascii.data();
    const int32_t *ends = a.longest.data();
    int32_t st = 0;
    for (int64_t i = 0; i < n; i++) {
        uint32_t c = text[i];
        // The subtraction is unsigned, so bytes below "A" wrap to large values and one comparison
        // tests both ends of the range.
        if (fold && c - 'A' < 26u) c += 32;
        st = next[static_cast<size_t>(st) * 128 + c];
        // longest is set wherever a term ends, be it the state's own or a shorter one down its
        // fall-backs, so no chain is walked here.
        if (ends[st] >= 0) return i;
    }
    return -1;
}

// Builds in three passes: a tree of the terms, then its edges packed into flat arrays, then the
// fall-backs breadth first, with a dense ASCII table if the states are few enough. For "he" and
// "she" the states are 0 the root, 1 "h", 2 "he", 3 "s", 4 "sh" and 5 "she"; state 4 falls back to
// 1 and state 5 to 2.
void automaton_build(const std::vector<std::vector<uint32_t>> &terms, Automaton *a) {
    // Inserted in sorted order, every state's children arrive sorted and a
    // child already made is always the last one: no search while building.
    std::vector<int32_t> order(terms.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) { return terms[x] < terms[y]; });
    std::vector<std::vector<std::pair<uint32_t, int32_t>>> kids(1);
    std::vector<int32_t> term(1, -1);
    a->term_len.assign(terms.size(), 0);
    a->max_len = 0;
    for (int32_t t : order) {
        int32_t s = 0;
        for (uint32_t u : terms[static_cast<size_t>(t)]) {
            auto &k = kids[static_cast<size_t>(s)];
            if (!k.empty() && k.back().first == u) {
                s = k.back().second;
                continue;
            }
            const int32_t n = static_cast<int32_t>(kids.size());
            k.emplace_back(u, n);
            kids.emplace_back();
            term.push_back(-1);
            s = n;
        }
        const int32_t len = static_cast<int32_t>(terms[static_cast<size_t>(t)].size());
        a->term_len[static_cast<size_t>(t)] = len;
        a->max_len = std::max(a->max_len, len);
        // Of equal terms the lowest index is kept, so a duplicate never gets a match of its own.
        // term_len is still filled in for both.
        if (term[static_cast<size_t>(s)] < 0 || t < term[static_cast<size_t>(s)]) term[static_cast<size_t>(s)] = t;
    }
    const size_t states = kids.size();
    a->begin.assign(states + 1, 0);
    // Running sums of the child counts: a root with 2 children and a state 1 with 1 give begin 0,
    // 2, 3. The extra last entry lets begin[s + 1] be read for the last state too.
    for (size_t s = 0; s < states; s++) a->begin[s + 1] = a->begin[s] + static_cast<int32_t>(kids[s].size());
    a->edge_unit.resize(static_cast<size_t>(a->begin[states]));
    a->edge_to.resize(a->edge_unit.size());
    for (size_t s = 0; s < states; s++)
        for (size_t k = 0; k < kids[s].size(); k++) {
            a->edge_unit[static_cast<size_t>(a->begin[s]) + k] = kids[s][k].first;
            a->edge_to[static_cast<size_t>(a->begin[s]) + k] = kids[s][k].second;
        }
    // The tree is now held in the flat arrays, so its memory is given back before the dense table
    // may need much more.
    kids.clear();
    kids.shrink_to_fit();
    a->term = std::move(term);
    a->fail.assign(states, 0);
    a->longest.assign(states, -1);
    a->dict.assign(states, -1);
    // Breadth first: a state's fall-back is shallower, so it is done.
    std::vector<int32_t> queue;
    queue.reserve(states);
    queue.push_back(0);
    for (size_t qi = 0; qi < queue.size(); qi++) {
        const int32_t s = queue[qi];
        for (int32_t e = a->begin[static_cast<size_t>(s)]; e < a->begin[static_cast<size_t>(s) + 1]; e++) {
            const int32_t c = a->edge_to[static_cast<size_t>(e)];
            // A child of the root must fall back to the root: step from 0 by its own unit would
            // lead to the child itself and make a loop. For a deeper child, the parent's fall-back
            // is stepped by the same unit.
            const int32_t f = s == 0 ? 0 : a->step(a->fail[static_cast<size_t>(s)], a->edge_unit[static_cast<size_t>(e)]);
            a->fail[static_cast<size_t>(c)] = f;
            // dict links to the nearest state down the fall-backs at which a term ends, skipping
            // those without one. In the example state 5 links to 2, so "he" can be reached from
            // "she".
            a->dict[static_cast<size_t>(c)] = a->term[static_cast<size_t>(f)] >= 0 ? f : a->dict[static_cast<size_t>(f)];
            // A state's own term is as long as the state is deep, so it is longer than one
            // inherited from the fall-back.
            a->longest[static_cast<size_t>(c)] =
                a->term[static_cast<size_t>(c)] >= 0 ? a->term[static_cast<size_t>(c)] : a->longest[static_cast<size_t>(f)];
            queue.push_back(c);
        }
    }
    // Past this bound step does all the work by binary search, since a table costs 128 entries a
    // state. Readers must therefore test ascii for empty.
    if (states > Automaton::kDenseStates) return;
    // In breadth-first order a state's fall-back row is filled before its own.
    std::vector<int32_t> dense(states * 128, 0);
    for (const int32_t s : queue) {
        int32_t *row = dense.data() + static_cast<size_t>(s) * 128;
        // A state does what its fall-back does except where it has an edge of its own. State 4,
        // "sh", copies the row of "h", where "e" leads to 2, and then overwrites that entry with
        // 5. The root's row keeps its zeros for units without an edge.
        if (s != 0) std::memcpy(row, dense.data() + static_cast<size_t>(a->fail[static_cast<size_t>(s)]) * 128, 128 * sizeof(int32_t));
        for (int32_t e = a->begin[static_cast<size_t>(s)]; e < a->begin[static_cast<size_t>(s) + 1]; e++)
            if (a->edge_unit[static_cast<size_t>(e)] < 128) row[a->edge_unit[static_cast<size_t>(e)]] = a->edge_to[static_cast<size_t>(e)];
    }
    a->ascii = std::move(dense);
}

// Folds one character to one character, so offsets do not shift. Characters without a rule here
// come back unchanged.
char32_t fold_char(char32_t c) {
    if (c < 0x80) return ascii_lower(static_cast<uint8_t>(c));
    if (c < 0x100) {
        if (c == 0xB5) return 0x3BC;  // micro sign: Greek mu
        // 0xD7 is the multiplication sign in the middle of the capitals and has no small form.
        // 0xC9 becomes 0xE9.
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
        return c;
    }
    if (c < 0x180) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
        if (c == 0x178) return 0xFF;
        // The long s, like the Kelvin sign below, is a character above ASCII that folds to an
        // ASCII letter. Neither fits in one byte, which the search over bytes relies on.
        if (c == 0x17F) return 's';
        // Capitals and small letters alternate, but in these two stretches the capitals are the
        // odd ones: 0x139 becomes 0x13A. Elsewhere in the block they are even: 0x100 becomes
        // 0x101.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x370 && c < 0x400) {
        // 0x3A2 is a gap in the block, where a capital final sigma would stand. The accented
        // capitals below lie at other distances from their small forms: 0x388 + 37 is 0x3AD.
        if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return c + 37;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 63;
        if (c == 0x3C2) return 0x3C3;  // final sigma
        return c;
    }
    if (c >= 0x400 && c < 0x530) {
        // The first 16 capitals lie 80 below their small forms, 0x401 to 0x451, and the basic
        // alphabet after them 32 below, 0x410 to 0x430.
        if (c < 0x410) return c + 80;
        if (c < 0x430) return c + 32;
        if (c < 0x460) return c;
        if (c < 0x482 || (c >= 0x48A && c < 0x4C0) || (c >= 0x4D0 && c < 0x530)) return (c & 1) ? c : c + 1;
        if (c == 0x4C0) return 0x4CF;
        // 0x4C0 shifts the pairs after it by one, so here the odd ones are the capitals: 0x4C1
        // becomes 0x4C2.
        if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
        return c;
    }
    if (c == 0x212A) return 'k';     // Kelvin sign
    if (c == 0x2126) return 0x3C9;   // Ohm sign
    return c;
}

// Gives the one to three characters that c is matched as, and their count. U+FB03 has index 3 and
// becomes "ffi", so a search for "office" finds a word set with the ligature. The search text goes
// through this too, so both sides agree.
int match_chars(char32_t c, char32_t out[3]) {
    if (c >= 0xFB00 && c <= 0xFB06) {
        static const char kLig[7][4] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
        const char *l = kLig[c - 0xFB00];
        int n = 0;
        for (; l[n]; n++) out[n] = static_cast<char32_t>(l[n]);
        return n;
    }
    // A no-break space matches as a plain space.
    out[0] = c == 0xA0 ? U' ' : fold_char(c);
    return 1;
}

int search_chars(const SearchText &s, char32_t c, char32_t out[3]) {
    if (!s.set) return match_chars(c, out);
    const int n = match_chars(c, out);
    // Ligatures stay in small letters and spaces stay plain even when case matters, just as
    // search_prepare_set spells its terms; the two must agree or such terms would not match.
    if (n == 1 && out[0] != U' ') out[0] = c;  // unfolded: the set folds as it matches
    return n;
}

// For a set, lower is not the text but the distinct characters that a byte must stand for itself
// in, in ascending order. The terms "cat" and "tact" give "act". One unit outside 0x20 to 0x7E
// empties it and turns ascii off. Without any terms ascii stays true.
void search_set_bytes(SearchText *s, const std::vector<std::vector<uint32_t>> &units) {
    bool ascii = true;
    for (const auto &u : units)
        for (uint32_t c : u) ascii = ascii && c >= 0x20 && c < 0x7F;
    s->ascii = s->printable = ascii;
    s->lower.clear();
    if (!ascii) return;
    // Every character the matcher looks at must be the byte's own: those of
    // the terms, or all of them when word ends or patterns read the text
    // around a match.
    bool want[128] = {};
    // A word test or a pattern looks at characters that are in no term, so all 95 printable ones
    // are asked for.
    if (s->options.whole_word || !s->patterns.empty()) {
        for (int c = 0x20; c < 0x7F; c++) want[c] = true;
    } else {
        for (const auto &u : units)
            for (uint32_t c : u) want[s->options.case_sensitive ? c : fold_char(c)] = true;
    }
    for (int c = 0x20; c < 0x7F; c++)
        if (want[c]) s->lower.push_back(static_cast<char>(c));
}

void search_set_patterns_added(SearchText *s) {
    // Call this once the patterns are in the set. They may read any character, so lower grows to
    // the whole printable range; a set that is not ASCII has no use for lower and is left alone.
    if (!s->ascii) return;
    s->lower.clear();
    for (int c = 0x20; c < 0x7F; c++) s->lower.push_back(static_cast<char>(c));
}

SetError search_prepare_set(const std::vector<std::string> &terms, SearchOptions options,
                            SearchText *out, size_t *which) {
    *which = 0;
    try {
        // This refusal concerns the list as a whole, so *which stays 0. In the loop *which is set
        // before each test and so names the term refused.
        if (terms.size() > kMaxTerms) return SetError::too_many_terms;
        std::vector<std::vector<uint32_t>> units(terms.size());
        size_t total = 0;
        for (size_t i = 0; i < terms.size(); i++) {
            const std::string &t = terms[i];
            *which = i;
            if (t.empty()) return SetError::empty_term;
            if (t.size() > kMaxTermBytes) return SetError::term_too_long;
            total += t.size();
            // The bound is on the sum of all terms, and the term that takes it over is the one
            // reported.
            if (total > kMaxTermsBytes) return SetError::terms_too_long;
            std::vector<char32_t> raw;
            if (!utf8_decode(reinterpret_cast<const uint8_t *>(t.data()), t.size(), &raw))
                return SetError::invalid_utf8;
            for (char32_t c : raw) {
                char32_t m[3];
                const int k = match_chars(c, m);
                for (int j = 0; j < k; j++) {
                    char32_t u = m[j];
                    // Case is kept by putting c back in place of its folded form, except for
                    // ligatures, which have no single character to put back, and for spaces.
                    if (options.case_sensitive && k == 1 && u != U' ') u = c;
                    units[i].push_back(static_cast<uint32_t>(u));
                }
            }
        }
        // Nothing in *out is touched until every term has passed. The options go in before
        // search_set_bytes, which reads them, and the fields of a single text are cleared.
        out->set = true;
        out->options = options;
        out->sources = terms;
        out->source = terms.empty() ? std::string() : terms[0];
        out->chars.clear();
        out->fail.clear();
        out->edge_space = false;
        automaton_build(units, &out->terms);
        search_set_bytes(out, units);
        return SetError::none;
    } catch (const std::bad_alloc &) {
        return SetError::out_of_memory;
    }
}

int search_prepare(const char *text, SearchText *out) {
    try {
        const size_t n = std::strlen(text);
        out->source.assign(text, n);
        const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
        std::vector<char32_t> raw;
        if (!utf8_decode(s, n, &raw)) {
            // Text that is not UTF-8 is taken byte by byte, each byte being the character of the
            // same number, so preparing fails just when memory runs out.
            raw.clear();
            for (size_t i = 0; i < n; i++) raw.push_back(s[i]);
        }
        out->chars.clear();
        for (char32_t c : raw) {
            char32_t m[3];
            const int k = match_chars(c, m);
            // The text is stored folded and with its ligatures spelled out, so chars can be longer
            // than what was typed. find_matches compares it as it is, with text that must have
            // been folded the same way.
            for (int j = 0; j < k; j++) out->chars.push_back(m[j]);
        }
        const int64_t m = static_cast<int64_t>(out->chars.size());
        out->ascii = true;
        out->printable = true;
        out->lower.clear();
        for (char32_t c : out->chars) {
            // The two flags differ on control characters: a tab is ASCII but not printable.
            if (c < 0x20 || c >= 0x7F) out->printable = false;
            if (c >= 0x80) out->ascii = false;
            else out->lower.push_back(static_cast<char>(c));
        }
        out->edge_space = m > 0 && (out->chars[0] == U' ' || out->chars[static_cast<size_t>(m - 1)] == U' ');
        // The fallback table: fail[i] is the length of the longest proper
        // border of chars[0, i].
        out->fail.assign(static_cast<size_t>(m), 0);
        // k is the border length of the part before i; when the next character does not extend it,
        // shorter borders are tried. "abab" gives 0, 0, 1, 2: after a mismatch past "abab", the
        // last "ab" is kept as a start.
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

namespace {

// Whether the occurrence [a, b) of text[0, n) stands as a whole word.
bool whole_word_at(const char32_t *text, int64_t n, int64_t a, int64_t b) {
    // An edge is refused when word characters stand on both sides of it. A term such as "C++" ends
    // in "+", so a letter right after it does not matter. The occurrence must not be empty, as its
    // first and last characters are read.
    if (a > 0 && is_word_char(text[a]) && is_word_char(text[a - 1])) return false;
    if (b < n && is_word_char(text[b - 1]) && is_word_char(text[b])) return false;
    return true;
}

// Adds the occurrence [a, b) of term t, joining it with the matches it
// overlaps (which all lie at the end of out: occurrences arrive by their
// end).
void add_occurrence(std::vector<MatchSpan> *out, int64_t a, int64_t b, int32_t t) {
    MatchSpan m{a, b, t};
    // Spans that just touch stay apart: [0, 3) and [3, 5) are two matches. Since the spans in out
    // are disjoint and b is no smaller than their ends, joining needs to look at the last ones
    // only.
    while (!out->empty() && out->back().end > a) {
        const MatchSpan &p = out->back();
        if (p.start <= m.start) {
            // The joined span takes the term of the part that starts first, or of the longer one
            // when both start together, the earlier winning a tie. [0, 3) of term 0 and then [2,
            // 6) of term 1 become [0, 6) of term 0. A span that starts after a is swallowed whole.
            m.term = p.start < m.start || p.end - p.start >= b - a ? p.term : m.term;
            m.start = p.start;
        }
        out->pop_back();
    }
    out->push_back(m);
}

int find_set_matches(const SearchText &s, const char32_t *text, int64_t n, std::vector<MatchSpan> *out) {
    const Automaton &a = s.terms;
    const bool fold = !s.options.case_sensitive;
    const bool whole = s.options.whole_word;
    try {
        // The terms' occurrences arrive by their end; the patterns', each
        // pattern's in order, are sorted in with them.
        std::vector<MatchSpan> occ;
        int32_t st = 0;
        for (int64_t i = 0; !a.empty() && i < n; i++) {
            const char32_t c = text[i];
            // Back to the root, so no term matches across such a place.
            if (c == kNoChar) {
                st = 0;
                continue;
            }
            st = a.step(st, static_cast<uint32_t>(fold ? fold_char(c) : c));
            // The longest term ending here holds every shorter one; under
            // whole words the first down the chain that stands as a word.
            for (int32_t q = a.term[static_cast<size_t>(st)] >= 0 ? st : a.dict[static_cast<size_t>(st)]; q >= 0;
                 q = a.dict[static_cast<size_t>(q)]) {
                const int32_t t = a.term[static_cast<size_t>(q)];
                // i is the last character of the occurrence. With "she" in "ushers", i is 3 and
                // the start is 4 - 3 = 1.
                const int64_t start = i + 1 - a.term_len[static_cast<size_t>(t)];
                // With whole words, "new york" in "renew york" is refused for the "e" before it,
                // but "york", further down the chain, stands as a word and gives [6, 10).
                if (whole && !whole_word_at(text, n, start, i + 1)) continue;
                occ.push_back(MatchSpan{start, i + 1, t});
                break;
            }
        }
        if (!s.patterns.empty()) {
            std::vector<PatternHit> hits;
            PatternText pt;
            // The text is prepared once for all the patterns. Each hit is numbered after the
            // terms: with 3 terms, pattern 0 is term 3.
            pattern_text(text, n, &pt);
            for (size_t k = 0; k < s.patterns.size(); k++) {
                hits.clear();
                pattern_find(*s.patterns[k], pt, &hits);
                for (const PatternHit &h : hits)
                    occ.push_back(MatchSpan{h.start, h.end, static_cast<int32_t>(s.sources.size() + k)});
            }
            // add_occurrence needs ascending ends. The sort is stable and the terms were put in
            // first, so where a term and a pattern cover the same span, the term's number is kept.
            std::stable_sort(occ.begin(), occ.end(), [](const MatchSpan &x, const MatchSpan &y) {
                return x.end != y.end ? x.end < y.end : x.start > y.start;
            });
        }
        for (const MatchSpan &m : occ) add_occurrence(out, m.start, m.end, m.term);
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

// find_set_matches over bytes that are their characters, for a set of
// printable ASCII terms without patterns: one table lookup a byte, folded
// as ASCII (no byte can be a character that folds to ASCII: see
// search_set_bytes).
int find_set_matches_bytes(const SearchText &s, const uint8_t *text, int64_t n, std::vector<MatchSpan> *out) {
    const Automaton &a = s.terms;
    if (a.empty()) return 0;
    const bool fold = !s.options.case_sensitive;
    const bool whole = s.options.whole_word;
    // A byte above ASCII is no word character here, so it bounds a word.
    auto word = [&](int64_t i) { return text[i] < 0x80 && is_word_char(text[i]); };
    // Bytes outside printable ASCII are no term's: unit 0, which leads every
    // state back to the root.
    uint8_t unit[256];
    for (int c = 0; c < 256; c++)
        unit[c] = c < 0x20 || c >= 0x7F ? 0 : static_cast<uint8_t>(fold && c >= 'A' && c <= 'Z' ? c + 32 : c);
    const int32_t *next = a.ascii.empty() ? nullptr : a.ascii.data();
    try {
        int32_t st = 0;
        for (int64_t i = 0; i < n; i++) {
            const uint8_t c = unit[text[i]];
            // The table is used when there is one. Otherwise unit 0, which is in no printable
            // term, goes to the root without a search.
            st = next != nullptr ? next[static_cast<size_t>(st) * 128 + c] : c == 0 ? 0 : a.step(st, c);
            const size_t su = static_cast<size_t>(st);
            // Most bytes end no term; this one test spares them the chain.
            if (a.longest[su] < 0) continue;
            for (int32_t q = a.term[su] >= 0 ? st : a.dict[su]; q >= 0; q = a.dict[static_cast<size_t>(q)]) {
                const int32_t t = a.term[static_cast<size_t>(q)];
                const int64_t start = i + 1 - a.term_len[static_cast<size_t>(t)];
                // The word test reads the text's own bytes, not the units. i is the last byte of
                // the occurrence, so i + 1 is the one after it.
                if (whole && ((start > 0 && word(start) && word(start - 1)) ||
                              (i + 1 < n && word(i) && word(i + 1))))
                    continue;
                // Without patterns the ends arrive in order, so the spans can be joined at once,
                // with no list to sort first.
                add_occurrence(out, start, i + 1, t);
                break;
            }
        }
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

}  // namespace

int find_matches(const SearchText &s, const char32_t *text, int64_t n, std::vector<MatchSpan> *out) {
    if (s.set) return find_set_matches(s, text, n, out);
    const int64_t m = static_cast<int64_t>(s.chars.size());
    // An empty search text finds nothing; going on would read chars[0], which is not there.
    if (m == 0) return 0;
    try {
        int64_t k = 0;
        for (int64_t i = 0; i < n; i++) {
            const char32_t c = text[i];
            while (k > 0 && c != s.chars[static_cast<size_t>(k)]) k = s.fail[static_cast<size_t>(k - 1)];
            if (c == s.chars[static_cast<size_t>(k)]) k++;
            if (k == m) {
                // In "aaa" the text "aa" is found once, as [0, 2). Here k starts over after a
                // match, whereas the overlapping finds of a set are joined into one span.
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
    if (s.set && s.patterns.empty()) return find_set_matches_bytes(s, text, n, out);
    // Patterns work on wide characters, so the bytes are widened one for one; offsets in the copy
    // are offsets in the bytes.
    if (s.set) {
        // The bytes are the characters (see search_set_bytes); one outside
        // printable ASCII cannot be part of a term.
        try {
            std::vector<char32_t> wide(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; i++) {
                const uint8_t c = text[i];
                wide[static_cast<size_t>(i)] = c >= 0x20 && c < 0x7F ? c : 0xFFFD;
            }
            return find_set_matches(s, wide.data(), n, out);
        } catch (const std::bad_alloc &) {
            return -1;
        }
    }
    // For a single text, lower is the folded text itself, one byte a character, so its size is the
    // length of a match.
    const int64_t m = static_cast<int64_t>(s.lower.size());
    if (m == 0 || n < m) return 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s.lower.data());
    // Long texts, where candidates could cost their length each, go the
    // linear way.
    if (m > 64) {
        try {
            std::vector<char32_t> wide(static_cast<size_t>(n));
            // Folding here matches what chars holds. The copy has one character a byte, so the
            // spans found need no conversion.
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
        // The last place where m bytes still fit, which keeps the second byte of the pair and the
        // full comparison inside the text.
        const int64_t last = n - m;
        while (i <= last) {
            // Setting bit 5 also makes pairs such as "[" and "{" look alike, which the comparison
            // below sorts out. For "cat" in "Cat scat", last is 5: the match at 0 moves i to 3,
            // and the next candidate is 5, giving [5, 8).
            i = find_byte_pair(text, i, last, a, b, m - 1, 0x20);
            if (i < 0) break;
            int64_t k = 0;
            while (k < m && ascii_lower(text[i + k]) == p[k]) k++;
            if (k == m) {
                out->push_back(MatchSpan{i, i + m});
                // Going on past the match keeps matches from overlapping, as find_matches does; a
                // failed candidate moves on by one byte, since a match may start right after it.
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
