// Fonts as viewers read them, through the whole library: a word shown only
// in a font without ToUnicode is found and removed, a font set by an
// ExtGState is the one glyphs are placed with, and a font whose widths are a
// guess loses every glyph a region could be over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inkveil.h"
#include "support/testutil.h"
#include "text/font_programs.h"

using testutil::Obj;
using testutil::stream_body;

namespace {

// One page showing content with the given font resources and extras.
std::string page_pdf(const std::string &content, const std::string &resources, std::vector<Obj> more = {}) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " + resources +
                " >> >>"},
        {4, stream_body("", content)},
        {5, "<< /Title (Zephyr) >>"},
    };
    objs.insert(objs.end(), more.begin(), more.end());
    return testutil::build_pdf(objs, "/Root 1 0 R /Info 5 0 R");
}

int count(const std::string &pdf, const char *word) {
    testutil::TempFile in(pdf);
    return inkveil_count_matches(in.path(), word);
}

// The output of one call (empty when it failed).
std::string redacted(const std::string &pdf, const char *text, const Region *regions = nullptr, int n = 0) {
    testutil::TempFile in(pdf);
    testutil::TempPath out;
    const int ok = text != nullptr ? inkveil_text(in.path(), out.path(), text, 0, 0, 0)
                                   : inkveil_regions(in.path(), out.path(), regions, n, 0, 0, 0);
    EXPECT_EQ(ok, 1) << inkveil_last_error();
    return ok == 1 ? testutil::read_file(out.path()) : std::string();
}

TEST(Fonts, AWordInACidTrueTypeFontWithoutToUnicodeIsRemovedFromThePage) {
    using namespace fontprog;
    // Glyphs 1-6 stand for Z e p h y r by the program's Unicode subtable.
    auto seg = [](uint32_t c, uint32_t gid) { return Seg{c, c, gid - c}; };
    const std::string ttf = sfnt({{"maxp", maxp(7)},
                                  {"cmap", cmap({{3, 1, cmap4({seg('Z', 1), seg('e', 2), seg('h', 4), seg('p', 3),
                                                                seg('r', 6), seg('y', 5)})}})}});
    const std::string pdf = page_pdf("BT /F1 12 Tf 72 700 Td <000100020003000400050006> Tj ET",
                                     "/Font << /F1 10 0 R >>",
                                     {{10, "<< /Type /Font /Subtype /Type0 /BaseFont /Sans /Encoding /Identity-H "
                                           "/DescendantFonts [11 0 R] >>"},
                                      {11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sans /DW 600 "
                                           "/FontDescriptor 12 0 R >>"},
                                      {12, "<< /Type /FontDescriptor /FontName /Sans /Flags 4 /FontFile2 13 0 R >>"},
                                      {13, stream_body("", ttf)}});
    EXPECT_EQ(count(pdf, "Zephyr"), 1);
    const std::string out = redacted(pdf, "Zephyr");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(count(out, "Zephyr"), 0);
}

TEST(Fonts, RegionsFollowTheFontOfAnExtGState) {
    // /F1 is Times at 8 points; the ExtGState then sets Courier at 40, which
    // puts "Secret" at x 194 to 338.
    const std::string pdf = page_pdf(
        "BT /F1 8 Tf /G1 gs 50 700 Td (WWWWW Secret) Tj ET",
        "/Font << /F1 10 0 R >> /ExtGState << /G1 << /Type /ExtGState /Font [11 0 R 40] >> >>",
        {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"},
         {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"}});
    const Region r{1, 200, 695, 130, 40};
    const std::string out = redacted(pdf, nullptr, &r, 1);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(count(out, "Secret"), 0);
    EXPECT_EQ(count(out, "WWWWW"), 1);
}

TEST(Fonts, AFontWithGuessedWidthsLosesEveryGlyphARegionCouldBeOver) {
    // Viewers draw Monaco with a font of their own; with 0.6 em advances
    // "Secret" stands at x 210 to 240, where the half-em guess has "number"
    // (or, mirrored by a negative Tz from x 400, the Ws).
    for (const char *start : {"50 700 Td", "-100 Tz 400 700 Td"}) {
        SCOPED_TRACE(start);
        const std::string pdf = page_pdf(std::string("BT /F1 12 Tf ") + start + " (Account WWWWWWWWWW Secret number) Tj ET",
                                         "/Font << /F1 10 0 R >>",
                                         {{10, "<< /Type /Font /Subtype /TrueType /BaseFont /Monaco "
                                               "/Encoding /WinAnsiEncoding >>"}});
        const Region r{1, 208, 694, 34, 20};
        const std::string out = redacted(pdf, nullptr, &r, 1);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(count(out, "Secret"), 0);
        EXPECT_EQ(count(out, "Account"), 1);  // far from the region at any plausible width
    }
}

}  // namespace
