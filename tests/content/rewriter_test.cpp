// The content-stream rewriter: exact output of whole streams (blanked
// content plus cover block), the tokenizer's tracking of font size, width
// table and text position, inline images, and robustness on junk.
#include "content/rewriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"

using namespace inkveil;

namespace {

struct Result {
    int rc;
    std::string out;
    int modified;
    int64_t count;
};

Result run(const std::string &content, const char *search, const std::vector<Region> &regions = {},
           int page = 1, int red = 0, int green = 0, int blue = 0) {
    // An exactly sized copy, so any read past the content is caught.
    std::vector<uint8_t> d(content.begin(), content.end());
    GrowBuf out;
    Result r{0, "", 0, 0};
    r.rc = redact_page_content(d.empty() ? nullptr : d.data(), (int64_t)d.size(), &out, search,
                               regions.empty() ? nullptr : regions.data(), (int)regions.size(),
                               page, red, green, blue, &r.modified, &r.count);
    if (out.data) r.out.assign(reinterpret_cast<char *>(out.data), (size_t)out.length);
    return r;
}

std::string cover(const std::string &rect_lines, const std::string &rgb = "0.0000 0.0000 0.0000") {
    return "\nq\n" + rgb + " rg\n" + rect_lines + "Q\n";
}

// The single cover rectangle line of a run, or "" when nothing was covered.
std::string rect_of(const std::string &content, const char *search) {
    Result r = run(content, search);
    size_t q = r.out.find("\nq\n", content.size() > 0 ? content.size() - 1 : 0);
    if (r.rc != 0 || q == std::string::npos) return "";
    size_t a = r.out.find("rg\n", q) + 3;
    return r.out.substr(a, r.out.find('\n', a) - a);
}

}  // namespace

TEST(Rewriter, BlanksMatchAndAppendsCoverBlock) {
    Result r = run("BT /Helvetica 12 Tf 100 700 Td (Secret) Tj ET", "secret");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "BT /Helvetica 12 Tf 100 700 Td (      ) Tj ET" +
                         cover("99.00 696.00 36.68 15.80 re f\n"));
    EXPECT_EQ(r.modified, 1);
    EXPECT_EQ(r.count, 1);

    // A null or empty search and no regions copy the content unchanged.
    for (const char *s : {(const char *)nullptr, ""}) {
        Result c = run("BT /F1 12 Tf (Secret) Tj ET", s);
        EXPECT_EQ(c.out, "BT /F1 12 Tf (Secret) Tj ET");
        EXPECT_EQ(c.modified, 0);
    }
}

// Each row: content, and the cover rectangle its match of "ab"/"secret" gets.
TEST(Rewriter, TracksFontSizeWidthTableAndPosition) {
    struct Case {
        const char *content;
        const char *search;
        const char *rect;
    } cases[] = {
        {"BT /F1 12 Tf 100 700 Td (Secret) Tj ET", "secret", "99.00 696.00 38.00 15.80 re f"},
        // Every name picks the table: /GS0 leaves none selected.
        {"BT /Helvetica 12 Tf /GS0 gs 100 700 Td (Secret) Tj ET", "secret",
         "99.00 696.00 38.00 15.80 re f"},
        // Kerning between the strings of one array moves the pen.
        {"BT /Helvetica 12 Tf 100 700 Td [(Se) -250 (cret)] TJ ET", "secret",
         "99.00 696.00 39.68 15.80 re f"},
        {"BT /F1 12 Tf 100 700 Td [(Se)<63 72>(et)] TJ ET", "secret",
         "99.00 696.00 38.00 15.80 re f"},
        {"BT /F1 0.05 Tf (ab) Tj ET", "ab", "-1.00 -3.50 12.00 13.50 re f"},
        {"BT /F1 Tf (ab) Tj ET", "ab", "-1.00 -3.50 12.00 13.50 re f"},
        {"BT /F1 12 Tf 2 0 0 2 100 700 Tm (ab) Tj ET", "ab", "99.00 696.00 14.00 15.80 re f"},
        {"BT /F1 10 Tf 0 0 100 700 Tm (ab) Tj ET", "ab", "-1.00 -3.50 12.00 13.50 re f"},
        {"BT /F1 10 Tf 100 700 Td 50 Td (ab) Tj ET", "ab", "99.00 746.50 12.00 13.50 re f"},
        {"BT /F1 10 Tf 100 700 Td 14 TL T* (ab) Tj ET", "ab", "99.00 682.50 12.00 13.50 re f"},
        {"BT /F1 10 Tf 100 700 Td 0 -20 TD T* (ab) Tj ET", "ab", "99.00 656.50 12.00 13.50 re f"},
        {"BT /F1 10 Tf 100 700 Td (zz) Tj T* (ab) Tj ET", "ab", "99.00 696.50 12.00 13.50 re f"},
        {"BT 100 700 Td ET BT /F1 10 Tf (ab) Tj ET", "ab", "-1.00 -3.50 12.00 13.50 re f"},
        // The quote operators and a lone asterisk empty the operand stack.
        {"BT /F1 10 Tf 5 6 ' Td (ab) Tj ET", "ab", "-1.00 -3.50 12.00 13.50 re f"},
        {"BT /F1 10 Tf 5 6 * Td (ab) Tj ET", "ab", "-1.00 -3.50 12.00 13.50 re f"},
        // A malformed number still counts as an operand (0).
        {"BT /F1 10 Tf 5 - Td (ab) Tj ET", "ab", "4.00 -3.50 12.00 13.50 re f"},
        // A later string continues from where the pen was left.
        {"BT /F1 10 Tf (zz) Tj (ab) Tj ET", "ab", "9.00 -3.50 12.00 13.50 re f"},
        // Names look at 63 bytes at most; the rest is scanned as a word.
        {"BT /xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxHelvetica 10 Tf (ab) Tj ET",
         "ab", "-1.00 -3.50 13.12 13.50 re f"},
        {"BT /xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxHelvetica 10 Tf (ab) Tj ET",
         "ab", "-1.00 -3.50 12.00 13.50 re f"},
        // Positions just beyond the float range round to its largest value,
        // as the hardware would; only those further out are infinite.
        {"BT /F1 10 Tf 340282350000000000000000000000000000001 0 Td (ab) Tj ET", "ab",
         "340282346638528859811704183484516925440.00 -3.50 2.00 13.50 re f"},
        {"BT /F1 10 Tf 2000000000000000000000000000000000000000 0 Td (ab) Tj ET", "ab",
         "inf -3.50 2.00 13.50 re f"},
        // Strings in comments and dictionaries are not text.
        {"% (Secret) Tj\nBT /F1 12 Tf << /ActualText (Secret) >> BDC EMC ET", "secret", ""},
        // Runs end at each string or array: no match across two operators.
        {"BT /F1 12 Tf (Sec) Tj (ret) Tj ET", "secret", ""},
        {"BT /F1 12 Tf [(Sec)] TJ [(ret)] TJ ET", "secret", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(rect_of(c.content, c.search), c.rect);
    }
}

TEST(Rewriter, OperandStackAndOperatorWordLimits) {
    auto numbers = [](int n) {
        std::string s;
        for (int k = 1; k <= n; k++) s += std::to_string(k) + " ";
        return s;
    };
    // 32 numbers fit (Td takes 31 and 32); a 33rd empties the stack.
    EXPECT_EQ(rect_of("BT /F1 10 Tf " + numbers(32) + "Td (ab) Tj ET", "ab"),
              "30.00 28.50 12.00 13.50 re f");
    EXPECT_EQ(rect_of("BT /F1 10 Tf " + numbers(33) + "Td (ab) Tj ET", "ab"),
              "-1.00 -3.50 12.00 13.50 re f");
    EXPECT_EQ(rect_of("BT /F1 10 Tf " + numbers(34) + "Td (ab) Tj ET", "ab"),
              "-1.00 30.50 12.00 13.50 re f");  // the 34th is pushed again: Td(0, 34)

    // Words stop at 15 letters. With the pen at 60 after (zz), a Td that is
    // read as its own word (after 15 letters, with the stack emptied) goes
    // back to the line start at 50; one that straddles the 15th letter is
    // no Td at all.
    const std::string pre = "BT /F1 10 Tf 50 60 Td (zz) Tj 1 1 ";
    EXPECT_EQ(rect_of(pre + "Td (ab) Tj ET", "ab"), "50.00 57.50 12.00 13.50 re f");
    EXPECT_EQ(rect_of(pre + "xxxxxxxxxxxxxxxTd (ab) Tj ET", "ab"), "49.00 56.50 12.00 13.50 re f");
    EXPECT_EQ(rect_of(pre + "xxxxxxxxxxxxxxTd (ab) Tj ET", "ab"), "59.00 56.50 12.00 13.50 re f");
}

TEST(Rewriter, RegionsColourAndCoverBlock) {
    // Empty content with a region: only the cover block.
    Result r = run("", nullptr, {{1, 10, 20, 30, 40}}, 1, 255, 128, 0);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, cover("10.00 20.00 30.00 40.00 re f\n", "1.0000 0.5020 0.0000"));
    EXPECT_EQ(r.modified, 1);

    r = run("", nullptr, {{1, 10, 20, 30, 40}}, 1, 300, -5, 255);
    EXPECT_EQ(r.out, cover("10.00 20.00 30.00 40.00 re f\n", "1.0000 0.0000 1.0000"));

    // A region for another page does nothing, and modified is never cleared.
    std::vector<uint8_t> d = {'(', 'a', ')'};
    GrowBuf out;
    Region other = {2.0f, 0, 0, 100, 100};
    int modified = 7;
    EXPECT_EQ(
        redact_page_content(d.data(), 3, &out, nullptr, &other, 1, 1, 0, 0, 0, &modified, nullptr),
        0);
    EXPECT_EQ(std::string((char *)out.data, (size_t)out.length), "(a)");
    EXPECT_EQ(modified, 7);

    // Glyph origins inside a region are blanked; text rectangles come first,
    // then every region of the page in array order, hit or not.
    r = run("BT /F1 10 Tf 100 700 Td (abcd) Tj (zz) Tj ET", "zz",
            {{1, 104, 695, 6, 10}, {3, 0, 0, 1, 1}, {1.5f, 0, 0, 5, 5}});
    EXPECT_EQ(r.out, "BT /F1 10 Tf 100 700 Td (a  d) Tj (  ) Tj ET" +
                         cover("119.00 696.50 12.00 13.50 re f\n"
                               "104.00 695.00 6.00 10.00 re f\n"
                               "0.00 0.00 5.00 5.00 re f\n"));
    EXPECT_EQ(r.count, 1);

    // The output is appended to what the buffer already holds.
    GrowBuf pre;
    buf_str(&pre, "X");
    std::vector<uint8_t> e = {'(', 'a', ')'};
    modified = 0;
    redact_page_content(e.data(), 3, &pre, "a", nullptr, 0, 1, 0, 0, 0, &modified, nullptr);
    EXPECT_EQ(std::string((char *)pre.data, (size_t)pre.length),
              "X( )" + cover("-1.00 -3.50 7.00 13.50 re f\n"));
}

TEST(Rewriter, InlineImageDataIsNotScanned) {
    // The sample data holds a string that would match and a "<<" that
    // would end the scan; both are passed over, and text after EI is found.
    static const char kImg[] = "BI /W 4 /H 1 /BPC 8 /CS /G ID \x00(Secret)<<(\xff) xEI EI\n";
    const std::string img(kImg, sizeof kImg - 1);
    Result r = run(img + "BT /F1 12 Tf (Secret) Tj ET", "secret");
    EXPECT_EQ(r.out.substr(0, img.size()), img);
    EXPECT_EQ(r.out.substr(img.size(), 27), "BT /F1 12 Tf (      ) Tj ET");
    EXPECT_EQ(r.count, 1);

    // Data right after ID, and EI at the very end of the content.
    r = run("BI ID (Secret) EI", "secret");
    EXPECT_EQ(r.out, "BI ID (Secret) EI");
    r = run("BI ID EI (Secret) Tj", "secret");
    EXPECT_EQ(r.out, "BI ID EI (      ) Tj" + cover("-1.00 -3.50 32.00 13.50 re f\n"));

    // Without a closing EI nothing is skipped: no text hides behind a broken
    // image. EI directly followed by a delimiter still closes the data.
    r = run("BI /W 1 ID (Secret) Tj", "secret");
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.out.substr(0, 22), "BI /W 1 ID (      ) Tj");
    r = run("BI /W 1 ID x EI(Secret) Tj", "secret");
    EXPECT_EQ(r.count, 1);
    // Blanking must not give such an image an end: "(SecretEI" would read
    // "      EI" and close the image, and the hex string after it would show.
    // The stream is refused instead; a match elsewhere is still blanked.
    r = run("BI /W 1 ID\n(SecretEI (x) <536563726574> Tj", "secret");
    EXPECT_EQ(r.rc, -1);
    EXPECT_STREQ(g_err, "a content stream of page 1 holds an unterminated inline image that the "
                        "redaction would end early \xE2\x80\x94 the text was not redacted");
    r = run("BI /W 1 ID\n(Secret_EI (x) <536563726574> Tj", "secret");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.substr(0, 21), "BI /W 1 ID\n(      _EI");

    // ID is an inline image only right after BI and its dictionary:
    // elsewhere, or after another operator, it is a plain word.
    r = run("ID (Secret) EI", "secret");
    EXPECT_EQ(r.count, 1);
    r = run("BI ET BT (a) Tj ID (Secret) Tj", "secret");
    EXPECT_EQ(r.count, 1);
    r = run("BI /W 1 /ImageMask true ID (Secret) EI", "secret");
    EXPECT_EQ(r.count, 0);
}

TEST(Rewriter, UndelimitableDictionaryEndsTheScan) {
    // Rectangles found before it and the regions are still painted, and the
    // rest is copied unchanged.
    Result r = run("(ab) Tj << /A (ab) Tj", "ab");
    EXPECT_EQ(r.out, "(  ) Tj << /A (ab) Tj" + cover("-1.00 -3.50 12.00 13.50 re f\n"));
    r = run("[(a) << (b)] TJ (ab)", "a");
    EXPECT_EQ(r.out, "[( ) << (b)] TJ (ab)" + cover("-1.00 -3.50 7.00 13.50 re f\n"));
}

TEST(Rewriter, OutputThatLostItsStorageIsAFailure) {
    // A buffer whose length leaves no room to grow loses its storage on the
    // next append; the rewriter must not report that as success.
    GrowBuf out;
    out.data = static_cast<uint8_t *>(malloc(16));
    out.capacity = 16;
    out.length = INT64_MAX - 10;
    std::vector<uint8_t> d(20, 'x');
    int modified = 0;
    g_err[0] = '\0';
    EXPECT_EQ(redact_page_content(d.data(), 20, &out, nullptr, nullptr, 0, 3, 0, 0, 0, &modified,
                                  nullptr),
              -1);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_STREQ(g_err, "out of memory rewriting a content stream of page 3 \xE2\x80\x94 the text was not redacted");
    EXPECT_EQ(modified, 0);
}

TEST(Rewriter, SurvivesJunkAndUnterminatedContent) {
    for (const char *s : {"(", "(abc", "(ab\\", "[", "[(a", "[(a) -", "<", "<4", "<<", "<< /A", "/",
                          "/Helv", "%", "BI ID", "BI ID ", "T", "T*", "1e999999 Td (ab)",
                          "99999999999999999999999999999999999999999999999999999999999999999999"
                          "99999999999999999999999999999999999999999999999999999999999999999999"
                          "99999999999999999999999999999999999999999999999999999999999999999999"
                          "99999999999999999999999999999999999999999999999999999999999999999999"
                          "99999999999999999999999999999999999999999999999999999999999999999999 "
                          "0 Td (ab) Tj -1 0 Td (ab) Tj"}) {
        SCOPED_TRACE(s);
        Result r = run(s, "ab", {{1, 0, 0, 10, 10}});
        EXPECT_EQ(r.rc, 0);
        EXPECT_GE(r.out.size(), strlen(s));
    }

    // Random buffers, biased towards the bytes the tokenizer reacts to.
    static const char kAlphabet[] = "()<>[]/\\%\n\r 0123456789.+-TdDfmLBIEJj*'\"abSecrt";
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 3000; iter++) {
        size_t n = rng() % 200;
        std::string s(n, '\0');
        for (char &c : s)
            c = (rng() % 4 == 0) ? static_cast<char>(rng() & 0xFF)
                                 : kAlphabet[rng() % (sizeof kAlphabet - 1)];
        Result r = run(s, (iter & 1) ? "ab" : "e", {{1, -50, -50, 100, 100}, {1, 1e30f, 0, 1, 1}});
        ASSERT_EQ(r.rc, 0);
        ASSERT_GE(r.out.size(), n);
        // Only bytes inside strings change, and only to spaces or hex digits.
        for (size_t k = 0; k < n; k++) {
            if (r.out[k] != s[k]) {
                ASSERT_TRUE(r.out[k] == ' ' || r.out[k] == '2' || r.out[k] == '0');
            }
        }
    }
}

// A text search without regions stores only the glyphs a match could
// cover; a region on another page turns that off without changing anything
// else, so the two runs must agree byte for byte, rectangles included.
// Random content over strings, escapes, hex strings, kerning arrays, fonts
// and positioning, with near-misses of the search text.
TEST(Rewriter, SearchWithoutRegionsMatchesFullGlyphRuns) {
    std::mt19937 rng(7);
    const std::vector<std::string> tokens = {
        "(", ")", "(ab", "c)", "\\", "\\(", "\\)", "\\101", "\\142c", "\\n", "\\\n", "<", ">",
        "<41>", "<4162 63>", "<6>", "[", "]", " -250 ", " 120 ", "abc", "ABC", "aBc", "ab",
        "bc", "a", "c", "x", "xxabcab", "abcabc", " ", "\n", "/Helvetica 12 Tf ", "/Courier 9 Tf ",
        "/F1 7 Tf ", "/Times-Bold ", " 10 20 Td ", " T* ", " 14 TL ", "BT ", " ET ", "Tj ",
        "TJ ", "1 0 0 1 50 60 Tm ", "%c\n", "\x00", "\xff"};
    const char *searches[] = {"abc", "ABC", "a", "cab", "bcab", "(a", "\\", "a b"};
    int with_matches = 0;
    for (int iter = 0; iter < 4000; iter++) {
        std::string content;
        // Some long ones, so that more runs than the rewriter notes for a
        // later pen go by without an operator setting the pen.
        int parts = 1 + static_cast<int>(rng() % (iter % 4 == 0 ? 400 : 80));
        for (int i = 0; i < parts; i++) content += tokens[rng() % tokens.size()];
        const char *search = searches[rng() % (sizeof searches / sizeof *searches)];
        Result fast = run(content, search);
        Result full = run(content, search, {Region{2, 0, 0, 10, 10}});
        ASSERT_EQ(fast.rc, full.rc) << content;
        ASSERT_EQ(fast.out, full.out) << "content [" << content << "] search [" << search << "]";
        ASSERT_EQ(fast.modified, full.modified) << content;
        ASSERT_EQ(fast.count, full.count) << content;
        with_matches += fast.count > 0;
    }
    EXPECT_GT(with_matches, 1000);  // matches well exercised, across strings too
}

// Strings longer than the first glyph block, so the tight loops hand over
// to the careful path when the block is full, with the search text cut by
// the block boundary at every offset.
TEST(Rewriter, LongStringsAcrossGlyphBlockGrowth) {
    for (int offset = 50; offset < 140; offset++) {
        std::string text(static_cast<size_t>(offset), 'c');
        text += "Confidential";
        text += std::string(200, 'x') + "\\103onfidential" + std::string(70, 'c');
        std::string content = "BT /Helvetica 11 Tf (" + text + ") Tj [(" + text + ") -5 (" + text +
                              ")] TJ ET";
        Result fast = run(content, "confidential");
        Result full = run(content, "confidential", {Region{3, 0, 0, 1, 1}});
        ASSERT_EQ(fast.out, full.out) << offset;
        ASSERT_EQ(fast.count, 6) << offset;
        ASSERT_EQ(full.count, 6) << offset;
    }
}

// Runs without a match before one with a match, with no operator between
// them that sets the pen: the match's place depends on every one of them,
// their fonts and sizes and kerning included, however many there are.
TEST(Rewriter, MatchAfterManyRunsThatOnlyMoveThePen) {
    for (int runs : {0, 1, 15, 16, 17, 32, 33, 100}) {
        std::string content = "BT /Helvetica 11 Tf 20 700 Td ";
        for (int k = 0; k < runs; k++)
            content += k % 3 == 0   ? "(pad) Tj /Courier 9 Tf "
                       : k % 3 == 1 ? "[(x) -30 <7979> 12.5 (z)] TJ /Times-Bold 14 Tf "
                                    : "(c\\157n) Tj ";
        content += "(see Confidential here) Tj ET";
        Result fast = run(content, "confidential");
        Result full = run(content, "confidential", {Region{2, 0, 0, 1, 1}});
        ASSERT_EQ(fast.out, full.out) << runs;
        EXPECT_EQ(fast.count, 1) << runs;
    }
}

// A plain string (no escapes, no nesting) is first searched on its bytes:
// a match, or a near miss, at every offset of strings of every length
// around the sixteen-byte steps, alone and between other strings.
TEST(Rewriter, PlainStringsSearchedOnTheirBytes) {
    const char *words[] = {"Confidential", "confidentiaX", "Xonfidential", "CONFIDENTIAL", "c"};
    for (const char *w : words) {
        for (int before = 0; before < 40; before++) {
            for (int after : {0, 1, 15, 16, 17}) {
                std::string text = std::string(static_cast<size_t>(before), 'c') + w +
                                   std::string(static_cast<size_t>(after), 'l');
                std::string content = "BT /Helvetica 11 Tf (" + text + ") Tj (" + text +
                                      ") Tj 5 5 Td (" + text + ") Tj ET";
                Result fast = run(content, "confidential");
                Result full = run(content, "confidential", {Region{2, 0, 0, 1, 1}});
                ASSERT_EQ(fast.out, full.out) << text;
                ASSERT_EQ(fast.count, full.count) << text;
                ASSERT_EQ(fast.count, std::string(w) == "Confidential" ||
                                              std::string(w) == "CONFIDENTIAL"
                                          ? 3
                                          : 0)
                    << text;
            }
        }
    }
}

// The width table follows the last name read, however the names repeat.
TEST(Rewriter, LastNameReadPicksTheWidths) {
    auto covers = [](const std::string &names) {
        const std::string out = run("BT " + names + " 10 Tf (wide words then secret) Tj ET", "secret").out;
        return out.substr(out.find("\nq\n"));  // the cover block
    };
    const std::string helvetica = covers("/Helvetica");
    const std::string courier = covers("/Courier");
    EXPECT_NE(helvetica, courier);
    EXPECT_EQ(covers("/Courier /Helvetica"), helvetica);
    EXPECT_EQ(covers("/Helvetica /Courier /Helvetica"), helvetica);
    EXPECT_EQ(covers("/Helvetica /Helvetica /Courier"), courier);
    EXPECT_EQ(covers("/Courier /F1 /Courier"), courier);
    EXPECT_EQ(covers("/Courier /Courie /Courier"), courier);
}

TEST(Rewriter, CommentsAndDictionaryStringsHoldingTheTextAreBlanked) {
    struct Case {
        const char *what;
        std::string in, want;
        int modified;
    };
    const Case cases[] = {
        {"comment", "% Secret note\n0 0 m", "%            \n0 0 m", 1},
        {"comment at the end", "0 0 m %secret", "0 0 m %      ", 1},
        {"other comments stay", "% a note\n0 0 m", "% a note\n0 0 m", 0},
        {"span /ActualText", "/Span << /ActualText (a secret) >> BDC EMC",
         "/Span << /ActualText (        ) >> BDC EMC", 1},
        {"UTF-16 /ActualText", "/Span <</ActualText <FEFF0053006500630072006500740021>>> BDC EMC",
         "/Span <</ActualText <                                >>> BDC EMC", 1},
        {"other dictionary strings stay", "/Span << /Alt (x) >> BDC EMC", "/Span << /Alt (x) >> BDC EMC", 0},
    };
    for (const Case &c : cases) {
        Result r = run(c.in, "secret");
        EXPECT_EQ(r.rc, 0) << c.what;
        EXPECT_EQ(r.out, c.want) << c.what;
        EXPECT_EQ(r.modified, c.modified) << c.what;
        EXPECT_EQ(r.count, 0) << c.what;  // none of them is shown text
    }
    // Without a search text (a region redaction) nothing is blanked.
    Result r = run("% secret\n", nullptr);
    EXPECT_EQ(r.out, "% secret\n");
}
