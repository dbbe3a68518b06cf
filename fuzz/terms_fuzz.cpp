// libFuzzer target for the matcher of a job: the input is a list of terms,
// one a line, then a NUL and the text to search; the first byte chooses
// the options (bit 0 whole words, bit 1 exact case, bit 2: the first line
// is a regular expression, not a term). The matches must lie in the text,
// in order, without overlaps, and (without options) cover exactly the
// characters that some term's occurrence covers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/patterns.h"
#include "text/search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const uint8_t opt = data[0];
    const std::string in(reinterpret_cast<const char *>(data) + 1, size - 1);
    const size_t nul = in.find('\0');
    const std::string list = in.substr(0, nul), text = nul == std::string::npos ? "" : in.substr(nul + 1);
    std::vector<std::string> terms;
    for (size_t at = 0; at <= list.size();) {
        size_t e = list.find('\n', at);
        if (e == std::string::npos) e = list.size();
        if (e > at) terms.push_back(list.substr(at, e - at));
        at = e + 1;
    }
    inkveil::SearchText st;
    std::string regex;
    if ((opt & 4) && !terms.empty()) {
        regex = terms.front();
        terms.erase(terms.begin());
    }
    size_t which = 0;
    inkveil::SearchOptions o;
    o.whole_word = opt & 1;
    o.case_sensitive = opt & 2;
    if (inkveil::search_prepare_set(terms, o, &st, &which) != inkveil::SetError::none) return 0;
    if (!regex.empty()) {
        std::string why;
        auto p = inkveil::pattern_compile(regex, &why);
        if (p == nullptr) return 0;
        st.patterns.push_back(p);
    }
    std::vector<char32_t> chars;
    for (unsigned char c : text) {
        char32_t m[3];
        const int k = inkveil::search_chars(st, c, m);
        chars.insert(chars.end(), m, m + k);
    }
    std::vector<inkveil::MatchSpan> out;
    const int64_t n = static_cast<int64_t>(chars.size());
    fuzz::check(inkveil::find_matches(st, chars.data(), n, &out) == 0, "matching failed");
    int64_t prev = 0;
    for (const inkveil::MatchSpan &m : out) {
        fuzz::check(m.start >= prev && m.start < m.end && m.end <= n, "a match out of order or range");
        fuzz::check(m.term >= 0 && static_cast<size_t>(m.term) < inkveil::search_term_count(st), "a match of no term");
        prev = m.end;
    }
    if (opt & 7) return 0;
    // Without options every character some term covers is matched, and no
    // other (the plain search below reads ASCII terms only).
    for (const std::string &t : terms)
        for (unsigned char c : t)
            if (c >= 0x80) return 0;
    std::vector<uint8_t> want(chars.size(), 0), got(chars.size(), 0);
    for (const std::string &t : terms) {
        std::vector<char32_t> tc;
        for (unsigned char c : t) {
            char32_t m[3];
            const int k = inkveil::match_chars(c, m);
            tc.insert(tc.end(), m, m + k);
        }
        for (size_t i = 0; i + tc.size() <= chars.size(); i++) {
            bool eq = true;
            for (size_t k = 0; eq && k < tc.size(); k++) eq = inkveil::fold_char(chars[i + k]) == tc[k];
            if (eq)
                for (size_t k = 0; k < tc.size(); k++) want[i + k] = 1;
        }
    }
    for (const inkveil::MatchSpan &m : out)
        for (int64_t k = m.start; k < m.end; k++) got[static_cast<size_t>(k)] = 1;
    fuzz::check(got == want, "the matches are not the union of the terms' occurrences");
    return 0;
}
