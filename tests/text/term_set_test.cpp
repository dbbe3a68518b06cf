// A set of terms: one pass finds every term, overlapping occurrences join,
// whole words and case-sensitivity, the automaton against a plain search of
// each term, and the limits a hostile list meets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/search.h"

using namespace inkveil;

namespace {

std::vector<char32_t> u32(const std::u32string &s) { return {s.begin(), s.end()}; }

// The matches of terms in text as "start-end:term" items.
std::string spans(const std::vector<std::string> &terms, const std::u32string &text, SearchOptions o = {}) {
    SearchText st;
    size_t which = 0;
    EXPECT_EQ(search_prepare_set(terms, o, &st, &which), SetError::none);
    std::vector<char32_t> seq;
    for (char32_t c : text) {
        char32_t m[3];
        const int k = search_chars(st, c, m);
        seq.insert(seq.end(), m, m + k);
    }
    std::vector<MatchSpan> out;
    EXPECT_EQ(find_matches(st, seq.data(), static_cast<int64_t>(seq.size()), &out), 0);
    std::string r;
    for (const MatchSpan &m : out)
        r += (r.empty() ? "" : " ") + std::to_string(m.start) + "-" + std::to_string(m.end) + ":" +
             std::to_string(m.term);
    return r;
}

}  // namespace

TEST(TermSet, MatchesJoinsAndAttributes) {
    struct Case {
        std::vector<std::string> terms;
        std::u32string text;
        SearchOptions opt;
        std::string want;
    };
    const SearchOptions ww{true, false}, cs{false, true};
    const Case cases[] = {
        {{"alice", "bob"}, U"Bob met ALICE and bob", {}, "0-3:1 8-13:0 18-21:1"},
        // Overlaps join; the term of the first occurrence (longest at that start) counts.
        {{"ab", "bc"}, U"xabcx", {}, "1-4:0"},
        {{"bc", "abcd"}, U"abcde", {}, "0-4:1"},
        {{"aa"}, U"aaaa b aa", {}, "0-4:0 7-9:0"},
        {{"John", "John Smith"}, U"John Smith", {}, "0-10:1"},
        // Whole words: the partial words stay, ends that are no letter need nothing.
        {{"confidential"}, U"Confidentiality confidential.", ww, "16-28:0"},
        {{"art"}, U"Quarterly art", ww, "10-13:0"},
        {{"$100"}, U"x$100 $1000", ww, "1-5:0"},
        {{"x smith", "smith"}, U"ax smith", ww, "3-8:1"},
        {{"Łódź"}, U"ŁÓDŹ łódźa", ww, "0-4:0"},
        {{"42"}, U"x42 ٤42 42", ww, "8-10:0"},
        // Case: exact code points when asked, else the text layer's folding.
        {{"US"}, U"us US Us", cs, "3-5:0"},
        {{"Σ"}, U"σς", {}, "0-1:0 1-2:0"},
        // Ligatures read as their letters in both modes; the empty term list finds nothing.
        {{"fit"}, U"\uFB01t", cs, "0-3:0"},
        {{}, U"anything", {}, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(spans(c.terms, c.text, c.opt), c.want) << c.want;
}

TEST(TermSet, AgreesWithSearchingEachTermAlone) {
    // Random terms and texts over a small alphabet, where overlaps abound:
    // the joined matches are exactly the union of every term's occurrences.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        std::vector<std::string> terms;
        const int nt = 1 + static_cast<int>(rng() % 6);
        for (int t = 0; t < nt; t++) {
            std::string s;
            for (int k = 1 + static_cast<int>(rng() % 4); k > 0; k--) s.push_back(static_cast<char>('a' + rng() % 3));
            terms.push_back(s);
        }
        std::u32string text;
        for (int k = static_cast<int>(rng() % 40); k > 0; k--) text.push_back(U'a' + rng() % 3);
        std::vector<int> want(text.size(), 0);
        for (const std::string &t : terms)
            for (size_t i = 0; i + t.size() <= text.size(); i++)
                if (std::equal(t.begin(), t.end(), text.begin() + static_cast<long>(i),
                               [](char a, char32_t b) { return static_cast<char32_t>(a) == b; }))
                    for (size_t k = 0; k < t.size(); k++) want[i + k] = 1;
        SearchText st;
        size_t which = 0;
        ASSERT_EQ(search_prepare_set(terms, {}, &st, &which), SetError::none);
        std::vector<char32_t> seq = u32(text);
        std::vector<MatchSpan> out;
        ASSERT_EQ(find_matches(st, seq.data(), static_cast<int64_t>(seq.size()), &out), 0);
        std::vector<int> got(text.size(), 0);
        int64_t prev_end = -1;
        for (const MatchSpan &m : out) {
            EXPECT_GT(m.start, prev_end - 1);  // in order, never overlapping
            prev_end = m.end;
            for (int64_t k = m.start; k < m.end; k++) got[static_cast<size_t>(k)] = 1;
        }
        EXPECT_EQ(got, want);
    }
}

TEST(TermSet, HostileListsAreRefusedOrBounded) {
    size_t which = 0;
    SearchText st;
    EXPECT_EQ(search_prepare_set({"ok", ""}, {}, &st, &which), SetError::empty_term);
    EXPECT_EQ(which, 1u);
    EXPECT_EQ(search_prepare_set({"\xC3\x28"}, {}, &st, &which), SetError::invalid_utf8);
    EXPECT_EQ(search_prepare_set({"a", std::string(1 << 20, 'a')}, {}, &st, &which), SetError::term_too_long);
    EXPECT_EQ(which, 1u);
    // 100,000 terms that are suffixes and prefixes of each other: built and
    // matched in one pass.
    std::vector<std::string> many;
    for (int i = 0; i < 100000; i++) many.push_back("t" + std::to_string(i));
    ASSERT_EQ(search_prepare_set(many, {}, &st, &which), SetError::none);
    std::vector<char32_t> text;
    for (char c : std::string("x t99999 t5 t12345y")) text.push_back(static_cast<char32_t>(c));
    std::vector<MatchSpan> out;
    ASSERT_EQ(find_matches(st, text.data(), static_cast<int64_t>(text.size()), &out), 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].term, 99999);
    EXPECT_EQ(out[1].term, 5);
    EXPECT_EQ(out[2].term, 12345);
}
