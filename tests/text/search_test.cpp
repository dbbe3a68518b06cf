// Matching: the search text (UTF-8 or bytes), case folding, the linear
// matcher against a plain one, and what a text object reads as: strings
// joined across TJ elements and show operators, word gaps, line breaks,
// and the byte path giving the same matches as placing every glyph.
#include "text/search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/textscan.h"
#include "text_fixture.h"

using namespace inkveil;

namespace {

std::vector<MatchSpan> naive(const std::vector<char32_t> &pat, const std::vector<char32_t> &text) {
    std::vector<MatchSpan> out;
    const size_t m = pat.size();
    for (size_t i = 0; m > 0 && i + m <= text.size();) {
        if (std::equal(pat.begin(), pat.end(), text.begin() + static_cast<long>(i))) {
            out.push_back({static_cast<int64_t>(i), static_cast<int64_t>(i + m)});
            i += m;
        } else {
            i++;
        }
    }
    return out;
}

// Matches of search in content read with the fixture's fonts, once as the
// scan chooses and once with every glyph placed; both must agree.
int g_byte_paths = 0;  // text objects the byte path read

int64_t count_in(const std::string &content, const char *search, bool *paths_agree = nullptr) {
    static textfix::FontDoc fd;
    SearchText st;
    EXPECT_EQ(search_prepare(search, &st), 0);
    TextCache cache;
    const uint8_t *d = reinterpret_cast<const uint8_t *>(content.data());
    const int64_t len = static_cast<int64_t>(content.size());
    ContentWalker w;
    EXPECT_EQ(walker_init(&w, &fd.doc, &cache, d, len, fd.res, Matrix{}), 0);
    TextScan ts;
    textscan_begin(&ts, &st, d, len);
    int64_t n = 0;
    bool agree = true;
    auto flush = [&]() {
        if (ts.shows.empty()) return;
        EXPECT_EQ(textscan_match(&ts), 0);
        g_byte_paths += ts.bytes_ok && st.ascii && st.printable;
        std::vector<GlyphRange> a = ts.matches;
        ts.bytes_ok = false;
        EXPECT_EQ(textscan_match(&ts), 0);
        if (a.size() != ts.matches.size()) agree = false;
        for (size_t i = 0; agree && i < a.size(); i++)
            agree = a[i].first == ts.matches[i].first && a[i].last == ts.matches[i].last;
        n += static_cast<int64_t>(a.size());
        textscan_reset(&ts);
    };
    WalkOp op;
    while (walker_next(&w, &op) > 0) {
        if ((op.op == Op::BT || op.op == Op::ET) && textscan_object_ends(&ts)) flush();
        if (op.op == Op::Tj || op.op == Op::TJ || op.op == Op::Quote || op.op == Op::DQuote) {
            if (textscan_breaks(&ts, op)) flush();
            EXPECT_GE(textscan_add(&ts, op, walker_bytes(&w)), 0);
        }
    }
    flush();
    if (paths_agree) *paths_agree = agree;
    int64_t direct = -1;
    EXPECT_EQ(text_count_matches(&fd.doc, &cache, d, len, fd.res, st, &direct), 0);
    EXPECT_EQ(direct, n);
    return n;
}

}  // namespace

TEST(Search, PreparedTextAndCaseFolding) {
    SearchText s;
    ASSERT_EQ(search_prepare("M\xC3\xBCller", &s), 0);  // UTF-8
    EXPECT_TRUE(s.chars == (std::vector<char32_t>{'m', 0xFC, 'l', 'l', 'e', 'r'}));
    EXPECT_FALSE(s.ascii);
    ASSERT_EQ(search_prepare("M\xFCller", &s), 0);  // not UTF-8: Latin-1 bytes
    EXPECT_TRUE(s.chars == (std::vector<char32_t>{'m', 0xFC, 'l', 'l', 'e', 'r'}));
    ASSERT_EQ(search_prepare("\xC0\x80x", &s), 0);  // an overlong form is no UTF-8
    EXPECT_EQ(s.chars.size(), 3u);
    ASSERT_EQ(search_prepare("Pro\xEF\xAC\x81t", &s), 0);  // a ligature stands for its letters
    EXPECT_TRUE(s.chars == (std::vector<char32_t>{'p', 'r', 'o', 'f', 'i', 't'}));
    EXPECT_TRUE(s.ascii);

    struct Fold {
        char32_t in, out;
    } folds[] = {{'A', 'a'}, {'z', 'z'}, {0xC9, 0xE9}, {0xD7, 0xD7}, {0xDF, 0xDF}, {0x178, 0xFF},
                 {0x100, 0x101}, {0x139, 0x13A}, {0x17F, 's'}, {0x130, 0x130}, {0x3A3, 0x3C3},
                 {0x3C2, 0x3C3}, {0x386, 0x3AC}, {0x38F, 0x3CE}, {0x401, 0x451}, {0x416, 0x436},
                 {0x460, 0x461}, {0x4C1, 0x4C2}, {0xB5, 0x3BC}, {0x212A, 'k'}, {0x4E00, 0x4E00}};
    for (const Fold &f : folds)
        EXPECT_EQ(static_cast<uint32_t>(fold_char(f.in)), static_cast<uint32_t>(f.out))
            << std::hex << static_cast<uint32_t>(f.in);
}

TEST(Search, LinearMatcherAgreesWithPlainSearch) {
    std::mt19937 rng(3);
    for (int iter = 0; iter < 3000; iter++) {
        std::string pat;
        const int m = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < m; k++) pat.push_back("abA "[rng() % 4]);
        std::string text;
        const int n = static_cast<int>(rng() % 60);
        for (int k = 0; k < n; k++) text.push_back("abAB "[rng() % 5]);
        SearchText s;
        ASSERT_EQ(search_prepare(pat.c_str(), &s), 0);
        std::vector<char32_t> wide;
        for (char c : text) wide.push_back(fold_char(static_cast<uint8_t>(c)));
        std::vector<MatchSpan> a, b;
        ASSERT_EQ(find_matches(s, wide.data(), static_cast<int64_t>(wide.size()), &a), 0);
        ASSERT_EQ(find_matches_bytes(s, reinterpret_cast<const uint8_t *>(text.data()),
                                     static_cast<int64_t>(text.size()), &b),
                  0);
        const std::vector<MatchSpan> want = naive(s.chars, wide);
        ASSERT_EQ(a.size(), want.size()) << pat << " in " << text;
        ASSERT_EQ(b.size(), want.size()) << pat << " in " << text;
        for (size_t k = 0; k < want.size(); k++) {
            EXPECT_EQ(a[k].start, want[k].start);
            EXPECT_EQ(b[k].start, want[k].start);
        }
    }
}

// What text objects read as, with Helvetica (/F1) unless said otherwise.
TEST(Search, TextObjectsGapsAndLines) {
    struct Case {
        const char *content;
        const char *search;
        int64_t count;
    } cases[] = {
        {"BT /F1 12 Tf 100 700 Td (Top Secret plan) Tj ET", "secret", 1},
        {"BT /F1 12 Tf 100 700 Td (Sec) Tj (ret) Tj ET", "secret", 1},
        {"BT /F1 12 Tf [(Se) -100 (cr) 40 <6574>] TJ ET", "secret", 1},
        // One glyph per text matrix, placed where the last one ended.
        {"BT /F1 10 Tf 1 0 0 1 100 700 Tm (S) Tj 1 0 0 1 106.67 700 Tm (e) Tj "
         "1 0 0 1 112.23 700 Tm (c) Tj ET",
         "sec", 1},
        // Ghostscript's word gap: 0.3 em reads as a space.
        {"BT /F1 10 Tf [(line)-302.242(number)] TJ ET", "linenumber", 0},
        {"BT /F1 10 Tf [(line)-302.242(number)] TJ ET", "line number", 1},
        {"BT /F1 10 Tf [(line)-140(number)] TJ ET", "linenumber", 1},
        {"BT /F1 10 Tf [(line)-160(number)] TJ ET", "linenumber", 0},
        // A gap next to a real space is no second space.
        {"BT /F1 10 Tf [(line ) -400 (number)] TJ ET", "line number", 1},
        {"BT /F1 10 Tf [(line ) -400 (number)] TJ ET", "line  number", 0},
        {"BT /F1 10 Tf [(line) -400 ( number)] TJ ET", "line number", 1},
        // Going back more than half an em, or to another line, is a break.
        {"BT /F1 10 Tf [(line) 600 (number)] TJ ET", "linenumber", 0},
        {"BT /F1 10 Tf 100 700 Td (Sec) Tj 0 -14 Td (ret) Tj ET", "secret", 0},
        {"BT /F1 10 Tf 14 TL 100 700 Td (line) Tj T* (number) Tj ET", "line number", 1},
        // Words hyphenated at a line end are joined (not a dash after a space,
        // nor a hyphen on the same line).
        {"BT /F1 10 Tf 14 TL (con-) Tj T* (fidential) Tj ET", "confidential", 1},
        {"BT /F1 10 Tf 14 TL (con\\255) Tj T* (fidential) Tj ET", "confidential", 1},
        {"BT /F1 10 Tf 14 TL (con-) Tj T* (fidential) Tj ET", "con-", 0},
        {"BT /F1 10 Tf 14 TL (con -) Tj T* (fidential) Tj ET", "con fidential", 0},
        {"BT /F1 10 Tf 14 TL [(con-) -400 (fidential)] TJ ET", "confidential", 0},
        // Across text objects, where the glyphs stand: a word or a phrase in
        // pieces on one baseline, and the next line below.
        {"BT /F1 12 Tf 1 0 0 1 72 700 Tm (T) Tj ET BT /F1 12 Tf 1 0 0 1 79.332 700 Tm (ext) Tj ET", "text", 1},
        {"BT /F1 12 Tf 72 700 Td (Confi) Tj ET BT /F2 12 Tf 100.01 700 Td (dential) Tj ET", "confidential", 1},
        {"BT /F2 12 Tf 72 700 Td (Jane) Tj ET BT /F1 12 Tf 100.8 700 Td ( Doe) Tj ET", "jane doe", 1},
        {"BT /F2 12 Tf 72 700 Td (Jane) Tj ET BT /F1 12 Tf 104.8 700 Td (Doe) Tj ET", "jane doe", 1},
        {"BT /F1 12 Tf 72 700 Td (meant for Jane) Tj ET BT 72 686 Td (Doe only) Tj ET", "jane doe", 1},
        {"BT /F1 12 Tf 72 700 Td (Jane) Tj ET BT 72 686 Td (Doe) Tj ET", "jane doe", 1},
        {"BT /F1 12 Tf 72 700 Td (con-) Tj ET BT 72 686 Td (fidential) Tj ET", "confidential", 1},
        {"BT /F1 12 Tf 72 700 Td (Jane) Tj ET BT 72 686 Td (Doe) Tj ET", "janedoe", 0},
        // ... and where the phrase ends: drawn back along the line, another
        // column (above, or far along the line), a cell further left on the
        // next row, a line far below, another direction, nothing at size 0.
        {"BT /F1 10 Tf (Sec) Tj ET BT (ret) Tj ET", "secret", 0},
        {"BT /F1 12 Tf 72 700 Td (Jane) Tj ET BT 320 750 Td (Doe) Tj ET", "jane doe", 0},
        {"BT /F1 12 Tf 72 700 Td (Jane) Tj ET BT 300 700 Td (Doe) Tj ET", "jane doe", 0},
        {"BT /F1 12 Tf 300 700 Td (Jane) Tj ET BT 72 686 Td (Doe) Tj ET", "jane doe", 0},
        {"BT /F1 12 Tf 72 700 Td (Jane) Tj ET BT 72 650 Td (Doe) Tj ET", "jane doe", 0},
        {"BT /F1 12 Tf 72 700 Td (Jane) Tj ET BT 0 1 -1 0 104.8 700 Tm (Doe) Tj ET", "jane doe", 0},
        {"BT /F1 12 Tf 72 700 Td (Sec) Tj ET BT /F1 0 Tf 92 700 Td (ret) Tj ET", "secret", 0},
        // Inside one text object a far jump still reads as a space.
        {"BT /F1 12 Tf 72 700 Td (Jane) Tj 228 0 Td (Doe) Tj ET", "jane doe", 1},
        // Text before any Tf (size 0): strings that stand together join.
        {"BT [<5365> (cr) <6574>] TJ ET", "secret", 1},
        {"BT (Sec) Tj ET BT (ret) Tj ET", "secret", 1},
        // A code without text, or whose text is a control character, reads
        // as nothing inside a word.
        {"BT /F1 12 Tf (Sec\\000ret) Tj ET", "secret", 1},
        {"BT /F1 12 Tf (S\\001e\\011c\\012r\\015e\\201t) Tj ET", "secret", 1},
        // A search text that is not UTF-8 matches a single-byte font's
        // codes as well as its text (code 128 shows the euro sign).
        {"BT /F1 12 Tf (\\200) Tj ET", "\x80", 1},
        {"BT /F1 12 Tf (price \\200 5) Tj ET", "\x80 5", 1},
        // Case folding beyond ASCII, and a no-break space.
        {"BT /F1 10 Tf (\\311COLE) Tj ET", "\xC3\xA9" "cole", 1},
        {"BT /F1 10 Tf (M\\374LLER) Tj ET", "m\xC3\xBCller", 1},
        {"BT /F1 10 Tf (line\\240number) Tj ET", "line number", 1},
        // Strings in comments, dictionaries and inline images are no text.
        {"% (Secret) Tj\nBT /F1 12 Tf /Span << /ActualText (Secret) >> BDC EMC ET", "secret", 0},
        {"BI /W 4 /H 1 ID (Secret) Tj EI BT /F1 12 Tf (Secret) Tj ET", "secret", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        bool agree = false;
        EXPECT_EQ(count_in(c.content, c.search, &agree), c.count) << c.search;
        EXPECT_TRUE(agree);
    }
}

// Random text objects over strings, escapes, hex, kerning, fonts and
// positioning: the byte path and the glyph path find the same glyphs.
TEST(Search, BytePathAgreesWithPlacingEveryGlyph) {
    std::mt19937 rng(11);
    const std::vector<std::string> parts = {
        "(ab", "c) Tj ", "(abc) Tj ", "(x abc) Tj ", "[(a) -300 (bc)] TJ ", "[(ab) 20 (c)] TJ ",
        "<616263> Tj ", "(a\\142c) Tj ", "(\\240) Tj ", "( ) Tj ", "0 -12 Td ", "5 0 Td ", "T* ",
        "/F2 9 Tf ", "/F1 12 Tf ", "/X 8 Tf ", "2 Tc ", "3 Tw ", "80 Tz ", "1 0 0 1 50 60 Tm ",
        "BT ", "ET ", "(abc) ' ", "1 2 (b c) \" ", "q 2 0 0 2 0 0 cm Q "};
    const char *searches[] = {"abc", "a b", "bc", "c a", "b"};
    int with = 0;
    for (int iter = 0; iter < 1500; iter++) {
        std::string c = "BT /F1 10 Tf 14 TL ";
        const int n = 1 + static_cast<int>(rng() % 30);
        for (int k = 0; k < n; k++) c += parts[rng() % parts.size()];
        bool agree = false;
        with += count_in(c, searches[rng() % 5], &agree) > 0;
        ASSERT_TRUE(agree) << c;
    }
    EXPECT_GT(with, 500);
    EXPECT_GT(g_byte_paths, 150);  // the fixture's fonts allow it
}
