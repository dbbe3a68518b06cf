// The content-stream rewriter: removal by displacement (exact output of
// whole streams), covers in default user space whatever the content leaves
// in force, the region rule, /ActualText, inline images, and the promises
// over random content: no match survives, no glyph under a region
// survives, and every other glyph is shown where it was.
#include "content/rewriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "content/glyphs.h"
#include "text/textscan.h"
#include "../text/text_fixture.h"

using namespace inkveil;

namespace {

textfix::FontDoc &fonts() {
    static textfix::FontDoc fd;
    return fd;
}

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
    SearchText st;
    if (search != nullptr) {
        EXPECT_EQ(search_prepare(search, &st), 0);
    }
    TextCache cache;
    ContentJob job;
    job.doc = &fonts().doc;
    job.cache = &cache;
    job.res = fonts().res;
    job.search = search != nullptr ? &st : nullptr;
    job.regions = regions.empty() ? nullptr : regions.data();
    job.region_count = static_cast<int>(regions.size());
    job.page = page;
    job.red = red;
    job.green = green;
    job.blue = blue;
    r.rc = redact_content(d.empty() ? nullptr : d.data(), static_cast<int64_t>(d.size()), &out, job,
                          &r.modified, &r.count);
    if (out.data) r.out.assign(reinterpret_cast<char *>(out.data), static_cast<size_t>(out.length));
    return r;
}

// The same rewrite made where the content stands, at the end of a buffer
// that holds other bytes before it (as a page's content stands in the
// output block): the result, past those bytes, with its outcome.
Result run_in_place(const std::string &content, const char *search, const std::vector<Region> &regions) {
    const std::string before = "1 0 obj\n";
    GrowBuf out;
    buf_bytes(&out, before.data(), static_cast<int64_t>(before.size()));
    buf_bytes(&out, content.data(), static_cast<int64_t>(content.size()));
    SearchText st;
    if (search != nullptr) {
        EXPECT_EQ(search_prepare(search, &st), 0);
    }
    TextCache cache;
    ContentJob job;
    job.doc = &fonts().doc;
    job.cache = &cache;
    job.res = fonts().res;
    job.search = search != nullptr ? &st : nullptr;
    job.regions = regions.empty() ? nullptr : regions.data();
    job.region_count = static_cast<int>(regions.size());
    job.page = 1;
    Result r{0, "", 0, 0};
    const auto len = static_cast<int64_t>(content.size());
    r.rc = redact_content(out.data + before.size(), len, &out, job, &r.modified, &r.count,
                          Rewrite::covers | Rewrite::content_in_out);
    if (out.data == nullptr) return r;
    const std::string all(reinterpret_cast<char *>(out.data), static_cast<size_t>(out.length));
    EXPECT_EQ(all.compare(0, before.size(), before), 0);
    r.out = all.substr(before.size());
    return r;
}

std::string cover(const std::string &rect_lines, const std::string &rgb = "0.0000 0.0000 0.0000") {
    return "\nq\n" + rgb + " rg\n" + rect_lines + "Q\n";
}

// Every glyph a content shows: code and origin.
struct Shown {
    uint32_t code;
    double x, y;
};
std::vector<Shown> shown(const std::string &content) {
    TextCache cache;
    ContentWalker w;
    const uint8_t *d = reinterpret_cast<const uint8_t *>(content.data());
    const int64_t len = static_cast<int64_t>(content.size());
    EXPECT_EQ(walker_init(&w, &fonts().doc, &cache, d, len, fonts().res, Matrix{}), 0);
    std::vector<Shown> all;
    WalkOp op;
    GlyphList gl;
    while (walker_next(&w, &op) > 0) {
        if (op.op != Op::Tj && op.op != Op::TJ && op.op != Op::Quote && op.op != Op::DQuote) continue;
        EXPECT_EQ(show_glyphs(d, len, op.show, &gl), 0);
        for (int64_t i = 0; i < gl.count; i++) all.push_back({gl.items[i].code, gl.items[i].ox, gl.items[i].oy});
    }
    return all;
}

}  // namespace

// Each row: content, search, and the whole output. Helvetica widths: S 667,
// e 556, c 500, r 333, t 278, space 278.
TEST(Rewriter, RemovalByDisplacement) {
    struct Case {
        const char *content;
        const char *search;
        std::string out;
    } cases[] = {
        {"BT /F1 12 Tf 100 700 Td (Top Secret plan) Tj ET", "secret",
         "BT /F1 12 Tf 100 700 Td [(Top ) -2890 ( plan)] TJ ET" +
             cover("123.01 696.00 36.68 15.80 re f\n")},
        // Kerning inside the removed run goes with it, and the numbers
        // next to it merge into the displacement; kerning elsewhere is
        // written as it was.
        {"BT /F1 12 Tf 100 700 Td [(Se) -50 (cret) 30 (x) 20 (y)] TJ ET", "secret",
         "BT /F1 12 Tf 100 700 Td [-2910 (x) 20 (y)] TJ ET" + cover("99.00 696.00 37.28 15.80 re f\n")},
        {"BT /F1 12 Tf [(a) -12.5 (Secret)] TJ ET", "secret",
         "BT /F1 12 Tf [(a) -2902.5] TJ ET" + cover("5.82 -4.00 36.68 15.80 re f\n")},
        // Hex strings stay hex; escapes are written again as escapes.
        {"BT /F1 12 Tf <5365637265742e> Tj ET", "secret",
         "BT /F1 12 Tf [-2890 <2E>] TJ ET" + cover("-1.00 -4.00 36.68 15.80 re f\n")},
        {"BT /F1 12 Tf (\\(Secret\\)) Tj ET", "secret",
         "BT /F1 12 Tf [(\\() -2890 (\\))] TJ ET" + cover("3.00 -4.00 36.68 15.80 re f\n")},
        // ' and " become the operators they stand for; Tc counts in the
        // displacement (2 / 12 of an em per glyph).
        {"BT /F1 12 Tf 14 TL (Secret) ' ET", "secret",
         "BT /F1 12 Tf 14 TL T* [-2890] TJ ET" + cover("-1.00 -18.00 36.68 15.80 re f\n")},
        {"BT /F1 12 Tf 14 TL 0 2 (Secret) \" ET", "secret",
         "BT /F1 12 Tf 14 TL 0 Tw 2 Tc T* [-3890] TJ ET" + cover("-1.00 -18.00 48.68 15.80 re f\n")},
        // A word over two show operators: both lose their part.
        {"BT /F1 12 Tf (Sec) Tj (ret) Tj ET", "secret",
         "BT /F1 12 Tf [-1723] TJ [-1167] TJ ET" + cover("-1.00 -4.00 36.68 15.80 re f\n")},
        // A word hyphenated at the line end loses its hyphen too.
        {"BT /F1 12 Tf 14 TL 100 700 Td (a Se-) Tj T* (cret) Tj ET", "secret",
         "BT /F1 12 Tf 14 TL 100 700 Td [(a ) -1556] TJ T* [-1667] TJ ET" +
             cover("109.01 696.00 20.67 15.80 re f\n99.00 682.00 22.00 15.80 re f\n")},
        // A word over two text objects (bold inside it), and a phrase over
        // two lines in two text objects: each piece loses its part where it
        // stands, with a box per line.
        {"BT /F1 12 Tf 100 700 Td (Sec) Tj ET BT /F2 12 Tf 120.68 700 Td (ret) Tj ET", "secret",
         "BT /F1 12 Tf 100 700 Td [-1723] TJ ET BT /F2 12 Tf 120.68 700 Td [-1800] TJ ET" +
             cover("99.00 696.00 44.28 15.80 re f\n")},
        {"BT /F1 12 Tf 100 700 Td (a Top) Tj ET BT 100 686 Td (Secret b) Tj ET", "top secret",
         "BT /F1 12 Tf 100 700 Td [(a ) -1723] TJ ET BT 100 686 Td [-2890 ( b)] TJ ET" +
             cover("109.01 696.00 22.68 15.80 re f\n99.00 682.00 36.68 15.80 re f\n")},
        // At font size 0 what stands either side of a removed match stands
        // together and reads as the text again: it goes too.
        {"BT (SecSecretret) Tj ET", "secret", "BT [] TJ ET" + cover("-1.00 -1.00 2.00 2.00 re f\n")},
        // No match: the content as it was, and nothing painted.
        {"BT /F1 12 Tf (Sec) Tj 0 -20 Td (ret) Tj ET", "secret", "BT /F1 12 Tf (Sec) Tj 0 -20 Td (ret) Tj ET"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        Result r = run(c.content, c.search);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.modified, r.out != c.content);
    }
}

// Two-byte fonts: codes split by the CMap, text from ToUnicode, advances
// from /W (code 0x33 's', 0x25 'e', 0x23 'c', 0x32 'r', 0x34 't', 0x21 '!').
TEST(Rewriter, TwoByteFontsHorizontalAndVertical) {
    Result h = run("BT /F4 10 Tf 100 700 Td <0033002500230032002500340021> Tj ET", "secret");
    EXPECT_EQ(h.count, 1);
    EXPECT_EQ(h.out, "BT /F4 10 Tf 100 700 Td [-6000 <0021>] TJ ET" + cover("99.00 696.50 62.00 13.50 re f\n"));
    // Vertical: the glyphs go down one em each, and so does the displacement.
    Result v = run("BT /F5 10 Tf 100 700 Td <0033002500230032002500340021> Tj ET", "secret");
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.out.substr(0, 44), "BT /F5 10 Tf 100 700 Td [6000 <0021>] TJ ET\n");
    // The word after the match is where it was.
    const std::vector<Shown> before = shown("BT /F5 10 Tf 100 700 Td <0033002500230032002500340021> Tj ET");
    const std::vector<Shown> after = shown(v.out.substr(0, 43));
    ASSERT_EQ(before.size(), 7u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NEAR(after[0].x, before[6].x, 1e-9);
    EXPECT_NEAR(after[0].y, before[6].y, 1e-9);
    EXPECT_NEAR(after[0].y, 640, 1e-9);
}

// The cover is painted in default user space: content that leaves a cm, a
// clip, an open q or an open text object is wrapped, and a Q that would pop
// the wrapper goes.
TEST(Rewriter, CoversInDefaultUserSpace) {
    struct Case {
        const char *content;
        std::string out;
    } cases[] = {
        {"2 0 0 2 0 0 cm BT /F1 6 Tf 50 350 Td (Secret) Tj ET",
         "q\n2 0 0 2 0 0 cm BT /F1 6 Tf 50 350 Td [-2890] TJ ET\nQ" +
             cover("99.00 696.00 36.68 15.80 re f\n")},
        {"1 0 0 -1 0 842 cm BT /F1 12 Tf 1 0 0 -1 100 142 Tm (Secret) Tj ET",
         "q\n1 0 0 -1 0 842 cm BT /F1 12 Tf 1 0 0 -1 100 142 Tm [-2890] TJ ET\nQ" +
             cover("99.00 696.00 36.68 15.80 re f\n")},
        {"q 0.5 0 0 0.5 0 0 cm BT /F1 24 Tf 200 1400 Td (Secret) Tj ET",
         "q\nq 0.5 0 0 0.5 0 0 cm BT /F1 24 Tf 200 1400 Td [-2890] TJ ET\nQ\nQ" +
             cover("99.00 696.00 36.68 15.80 re f\n")},
        {"Q Q BT /F1 12 Tf 100 700 Td (Secret) Tj",
         "q\nq Q q Q BT /F1 12 Tf 100 700 Td [-2890] TJ\nET\nQ" + cover("99.00 696.00 36.68 15.80 re f\n")},
        // Balanced content with nothing left in force is not wrapped.
        {"q 2 0 0 2 0 0 cm Q BT /F1 12 Tf 100 700 Td (Secret) Tj ET",
         "q 2 0 0 2 0 0 cm Q BT /F1 12 Tf 100 700 Td [-2890] TJ ET" +
             cover("99.00 696.00 36.68 15.80 re f\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        Result r = run(c.content, "secret");
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.count, 1);
    }
}

TEST(Rewriter, RegionsColourAndCoverBlock) {
    // Empty content with a region: only the cover block.
    Result r = run("", nullptr, {{1, 10, 20, 30, 40}}, 1, 255, 128, 0);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, cover("10.00 20.00 30.00 40.00 re f\n", "1.0000 0.5020 0.0000"));
    EXPECT_EQ(r.modified, 1);
    r = run("", nullptr, {{1, 10, 20, 30, 40}}, 1, 300, -5, 255);
    EXPECT_EQ(r.out, cover("10.00 20.00 30.00 40.00 re f\n", "1.0000 0.0000 1.0000"));

    // A region for another page does nothing.
    r = run("BT /F1 10 Tf (a) Tj ET", nullptr, {{2, 0, 0, 100, 100}});
    EXPECT_EQ(r.out, "BT /F1 10 Tf (a) Tj ET");
    EXPECT_EQ(r.modified, 0);

    // Helvetica 10 at 100 700: a 100-105.56, b 105.56-111.12, c 111.12-116.12,
    // d 116.12-121.68. The region 107..114 holds no origin but b (widened by
    // a point it reaches 106) and covers c for 2.88 of its 5 units, more than
    // half; a is untouched, d too. Text rectangles come first, then every
    // region of the page in order.
    r = run("BT /F1 10 Tf 100 700 Td (abcd) Tj (zz) Tj ET", "zz",
            {{1, 107, 695, 7, 20}, {3, 0, 0, 1, 1}, {1.5f, 0, 0, 5, 5}});
    EXPECT_EQ(r.out, "BT /F1 10 Tf 100 700 Td [(a) -1056 (d)] TJ [-1000] TJ ET" +
                         cover("120.68 696.50 12.00 13.50 re f\n"
                               "107.00 695.00 7.00 20.00 re f\n"
                               "0.00 0.00 5.00 5.00 re f\n"));
    EXPECT_EQ(r.count, 1);
    // Covering a quarter of the height is enough; less is not.
    r = run("BT /F1 10 Tf 100 700 Td (abcd) Tj ET", nullptr, {{1, 111, 706, 5, 3}});
    EXPECT_EQ(r.out.substr(0, 38), "BT /F1 10 Tf 100 700 Td [(ab) -500 (d)");
    r = run("BT /F1 10 Tf 100 700 Td (abcd) Tj ET", nullptr, {{1, 111.5f, 707, 5, 2}});
    EXPECT_EQ(r.out.substr(0, 33), "BT /F1 10 Tf 100 700 Td (abcd) Tj");
}

// Drawings wholly under a region lose their painting (the operator becomes
// n, so a clip set with it stays); drawings that only cross it, or whose
// stroke may reach past it, are kept under the box. The CTM counts.
TEST(Rewriter, PathsUnderARegionAreRemoved) {
    const std::vector<Region> region = {{1, 100, 100, 50, 50}};
    struct Case {
        const char *content;
        const char *kept;  // the content as written before the cover block
    } cases[] = {
        {"110 110 20 20 re f", "110 110 20 20 re n"},
        {"q 2 0 0 2 0 0 cm 55 55 10 10 re f* Q", "q 2 0 0 2 0 0 cm 55 55 10 10 re n Q"},
        {"110 110 m 120 140 l 130 110 l S", "110 110 m 120 140 l 130 110 l n"},
        {"110 110 20 20 re W n 110 110 20 20 re B", "q\n110 110 20 20 re W n 110 110 20 20 re n"},
        {"90 110 20 20 re f", "90 110 20 20 re f"},          // crosses the edge
        {"100.5 110 20 20 re S", "100.5 110 20 20 re S"},    // stroke may reach past it
        {"q 3 0 0 3 0 0 cm 45 45 10 10 re f Q", "q 3 0 0 3 0 0 cm 45 45 10 10 re f Q"},  // 135..165
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        Result r = run(c.content, nullptr, region);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out.substr(0, std::string(c.kept).size()), c.kept);
    }
    // Another page's region removes nothing.
    Result r = run("110 110 20 20 re f", nullptr, {{2, 100, 100, 50, 50}});
    EXPECT_EQ(r.out, "110 110 20 20 re f");
}

TEST(Rewriter, ActualTextLosesTheMatch) {
    Result r = run("/Span << /ActualText (Top Secret) /Lang (en) >> BDC BT /F1 10 Tf (x) Tj ET EMC "
                   "/Span <</ActualText <FEFF00530065006300720065007400210021>>> BDC EMC",
                   "secret");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "/Span << /ActualText (Top ) /Lang (en) >> BDC BT /F1 10 Tf (x) Tj ET EMC "
                     "/Span <</ActualText <FEFF00210021>>> BDC EMC");
    EXPECT_EQ(r.modified, 1);
    EXPECT_EQ(r.count, 0);  // counted where it is shown, not where it is described
}

TEST(Rewriter, InlineImageDataIsNotScanned) {
    static const char kImg[] = "BI /W 4 /H 1 /BPC 8 /CS /G ID \x00(Secret)<<(\xff) xEI EI\n";
    const std::string img(kImg, sizeof kImg - 1);
    Result r = run(img + "BT /F1 12 Tf (Secret) Tj ET", "secret");
    EXPECT_EQ(r.out.substr(0, img.size()), img);
    EXPECT_EQ(r.out.substr(img.size(), 26), "BT /F1 12 Tf [-2890] TJ ET");
    EXPECT_EQ(r.count, 1);
    r = run("BI ID (Secret) EI", "secret");
    EXPECT_EQ(r.out, "BI ID (Secret) EI");

    // Without a closing EI nothing is skipped: no text hides behind a broken
    // image.
    r = run("BI /W 1 ID BT /F1 10 Tf (Secret) Tj", "secret");
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.out.substr(0, 37), "q\nBI /W 1 ID BT /F1 10 Tf [-2890] TJ\n");
    // Rewriting must not give such an image an end: "(Secret\040EI)" is
    // written again as "( EI)", which would close the image, and the hex
    // string after it would show. The stream is refused instead.
    for (bool in_place : {false, true}) {
        const std::string c = "BI /W 1 ID\n(Secret\\040EI) Tj (x) <536563726574> Tj";
        r = in_place ? run_in_place(c, "secret", {}) : run(c, "secret");
        EXPECT_EQ(r.rc, -1);
        EXPECT_STREQ(g_err, "a content stream of page 1 holds an unterminated inline image that the "
                            "redaction would end early \xE2\x80\x94 the text was not redacted");
    }
    // ID is an inline image only after BI and its dictionary.
    r = run("ID (Secret) Tj", "secret");
    EXPECT_EQ(r.count, 1);
    r = run("BI /W 1 /ImageMask true ID (Secret) EI", "secret");
    EXPECT_EQ(r.count, 0);
    // A keyword before ID is part of the dictionary, as readers take it:
    // the image ends at the first EI, and what follows is shown.
    r = run("BI Q ID< EI %>(Secret\nBT /F1 10 Tf >(Secret)Tj ET", "secret");
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.out.substr(0, 41), "BI Q ID< EI %\nBT /F1 10 Tf [-2890] TJ ET\n");
}

TEST(Rewriter, OutputThatLostItsStorageIsAFailure) {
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
    // Without a search text this is a region redaction, which has no text.
    EXPECT_STREQ(g_err, "out of memory rewriting a content stream of page 3 \xE2\x80\x94 no output written");
    EXPECT_EQ(modified, 0);
}

// Random content over strings, escapes, hex, kerning, fonts, spacing,
// matrices and junk: the rewrite succeeds, shows no match of the text and
// no glyph a region removes, and every glyph it keeps is where it was.
TEST(Rewriter, RandomContentKeepsItsPromises) {
    std::mt19937 rng(5);
    const std::vector<std::string> parts = {
        "(ab", "c) Tj ", "(abc) Tj ", "(x abc y) Tj ", "[(a) -300 (bc) 40 (d)] TJ ", "[(ab) 20 (c)] TJ ",
        "<61626364> Tj ", "(a\\142c\\)) Tj ", "( ) Tj ", "0 -12 Td ", "5 0 Td ", "T* ", "/F2 9 Tf ",
        "/F1 12 Tf ", "/F3 7 Tf ", "2 Tc ", "3 Tw ", "80 Tz ", "4 Ts ", "1 0 0 1 50 60 Tm ",
        "0 1 -1 0 300 300 Tm ", "BT ", "ET ", "(abc) ' ", "1 2 (b c) \" ", "q 2 0 0 2 0 0 cm ", "Q ",
        "(", ")", "[", "]", "<", "<<", ">>", "%c\n", "BI ID x EI ", "\xff", "/Span <</ActualText (abc)>> BDC "};
    const char *searches[] = {"abc", "a b", "bc", "c", "B C"};
    for (int iter = 0; iter < 1500; iter++) {
        std::string c = "BT /F1 10 Tf 14 TL 100 700 Td ";
        const int n = 1 + static_cast<int>(rng() % 40);
        for (int k = 0; k < n; k++) c += parts[rng() % parts.size()];
        const char *search = searches[rng() % 5];
        const bool with_region = iter % 3 == 0;
        std::vector<Region> regions;
        if (with_region) regions.push_back(Region{1, 90.0f + (rng() % 100), 650.0f + (rng() % 80), 30, 20});
        Result r = run(c, with_region ? nullptr : search, regions);
        ASSERT_EQ(r.rc, 0) << c << g_err;
        // Rewritten where it stands, the content comes out the same.
        const Result here = run_in_place(c, with_region ? nullptr : search, regions);
        ASSERT_EQ(here.rc, 0) << c << g_err;
        ASSERT_EQ(here.out, r.out) << c;
        ASSERT_EQ(here.modified, r.modified) << c;
        const std::string body = r.out.substr(0, r.out.rfind("\nq\n") == std::string::npos ? r.out.size()
                                                                                            : r.out.rfind("\nq\n"));
        if (!with_region) {
            ASSERT_EQ(run(body, search).count, 0) << c;
        }
        // What is kept is a subsequence of what was shown, in place.
        const std::vector<Shown> before = shown(c), after = shown(body);
        size_t j = 0;
        for (const Shown &g : after) {
            while (j < before.size() && !(before[j].code == g.code && std::fabs(before[j].x - g.x) < 1e-3 &&
                                          std::fabs(before[j].y - g.y) < 1e-3))
                j++;
            if (j >= before.size()) {
                for (const Shown &b : before) fprintf(stderr, "B %c %.3f %.3f\n", (char)b.code, b.x, b.y);
                for (const Shown &b : after) fprintf(stderr, "A %c %.3f %.3f\n", (char)b.code, b.x, b.y);
                if (with_region) fprintf(stderr, "R %g %g %g %g\n", regions[0].x, regions[0].y, regions[0].width, regions[0].height);
            }
            ASSERT_LT(j, before.size()) << "moved glyph " << g.code << " at " << g.x << "," << g.y
                                        << " in [" << c << "] -> [" << body << "]";
            j++;
        }
        if (with_region) {
            // No glyph the region removes is shown any more.
            TextCache cache;
            ContentWalker w;
            const uint8_t *d = reinterpret_cast<const uint8_t *>(body.data());
            ASSERT_EQ(walker_init(&w, &fonts().doc, &cache, d, static_cast<int64_t>(body.size()),
                                  fonts().res, Matrix{}),
                      0);
            WalkOp op;
            GlyphList gl;
            while (walker_next(&w, &op) > 0) {
                if (op.op != Op::Tj && op.op != Op::TJ && op.op != Op::Quote && op.op != Op::DQuote) continue;
                ASSERT_EQ(show_glyphs(d, static_cast<int64_t>(body.size()), op.show, &gl), 0);
                for (int64_t i = 0; i < gl.count; i++)
                    ASSERT_FALSE(region_removes(regions[0], gl.items[i].box, gl.items[i].ox, gl.items[i].oy))
                        << c;
            }
        }
    }
}

namespace {

// What a content stream holds besides the text it shows: comments, the
// strings of property lists and of operators that show nothing. Each that
// holds the search text loses it; the rest of the stream is as it was.
TEST(Rewriter, HiddenTextInContentLosesTheSearchText) {
    struct Case {
        const char *what;
        std::string in, want;
    };
    const Case cases[] = {
        {"a comment", "% a secret note\n0 0 m", "%\n0 0 m"},
        {"a comment at the end", "0 0 m %secret", "0 0 m %"},
        {"other comments stay", "% a note\n0 0 m", "% a note\n0 0 m"},
        {"a property list's /Alt", "/Span << /Alt (my secret) >> BDC EMC", "/Span << /Alt (my ) >> BDC EMC"},
        {"a string no operator shows", "(a secret) BX EX", "(a ) BX EX"},
        {"a comment inside an inline image's data is no comment",
         "BI /W 9 /H 1 /BPC 8 /CS /G ID %secret! EI 0 0 m", "BI /W 9 /H 1 /BPC 8 /CS /G ID %secret! EI 0 0 m"},
        // A keyword in the dictionary does not end it: readers take all up
        // to ID, so the "comment" is the image's data.
        {"a keyword in an inline image's dictionary", "BI q ID %secret EI 0 0 m", "BI q ID %secret EI 0 0 m"},
        // Blanking a comment in the dictionary leaves the image's end where
        // it was: its EI is in the data, not in the comment.
        {"a comment in an inline image's dictionary", "BI /W 9 %secret EI\n/H 1 ID x EI 0 0 m",
         "BI /W 9 %\n/H 1 ID x EI 0 0 m"},
        // "ID" in a string or a comment of the dictionary is none; a BI that
        // never reaches an ID begins no image, and what follows is content.
        {"ID in the dictionary's string or comment", "BI /W (ID) %ID\n/H 1 ID %secret EI 0 0 m",
         "BI /W (ID) %ID\n/H 1 ID %secret EI 0 0 m"},
        {"a BI without ID", "BI /W 1 %secret\n0 0 m", "BI /W 1 %\n0 0 m"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> d(c.in.begin(), c.in.end());
        GrowBuf out;
        int modified = 0;
        int64_t count = 0;
        ASSERT_EQ(redact_page_content(d.data(), static_cast<int64_t>(d.size()), &out, "secret", nullptr, 0, 1,
                                      0, 0, 0, &modified, &count, {}),
                  0)
            << c.what;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data), static_cast<size_t>(out.length)), c.want)
            << c.what;
        EXPECT_EQ(modified, c.want != c.in ? 1 : 0) << c.what;
        EXPECT_EQ(count, 0) << c.what;  // none of it is shown text
    }
    // What the read-back asks: the same places, an image's samples aside.
    TextPattern p;
    ASSERT_EQ(text_pattern_init(&p, "secret"), 0);
    auto holds = [&](const std::string &c) {
        return content_holds_hidden_text(reinterpret_cast<const uint8_t *>(c.data()),
                                         static_cast<int64_t>(c.size()), p);
    };
    EXPECT_TRUE(holds("% secret\n"));
    EXPECT_TRUE(holds("<736563726574> Tj"));
    EXPECT_TRUE(holds("(\\163ecret) Tj"));
    EXPECT_FALSE(holds("BI /W 6 /H 1 /BPC 8 /CS /G ID secret EI"));
    EXPECT_FALSE(holds("BI q ID %secret EI"));
    EXPECT_TRUE(holds("BI Q ID< EI %>(Secret\n"));
    EXPECT_FALSE(holds("(sec) Tj (ret) Tj"));
}

}  // namespace
