// Regions over areas a tiling pattern fills: the pattern's cell repeats, so
// whatever a region covers at any repetition goes from the cell (and so
// from every repetition), images it draws included; what cannot be
// followed there (a further pattern, too many repetitions) empties it. The read-back
// refuses an output whose cell still shows a glyph under a region.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/readback.h"
#include "base/error.h"
#include "decode/filter.h"
#include "inkveil.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"
#include "support/testutil.h"

namespace {

using namespace inkveil;
using testutil::Obj;
using testutil::stream_body;

const char kFont[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
// A 100 x 50 cell: "Bluebird" at (10, 20), about 40 points wide, 7 high.
const char kCellText[] = "BT /F1 10 Tf 10 20 Td (Bluebird) Tj ET";
const char kFillPage[] = "/Pattern cs /P1 scn 0 0 612 792 re f";

std::string tiling(const std::string &content, const std::string &extra = "",
                   const std::string &res = "/Font << /F1 7 0 R >>") {
    return stream_body("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 50] "
                       "/XStep 100 /YStep 50 /Resources << " + res + " >> " + extra,
                       content);
}

// One page (or two, when page2 is given) with the page's resources 8 0 R
// (/P1: object 6, /F1: object 7, /Fm1: object 10), regions on page 1.
// res1: page 1's resources.
std::string pdf(const std::string &page1, const std::vector<Obj> &more, const std::string &page2 = "",
                const std::string &res1 = "8 0 R") {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {7, kFont},
        {8, "<< /Pattern << /P1 6 0 R >> /Font << /F1 7 0 R >> /XObject << /Fm1 10 0 R >> >>"},
        {20, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + res1 + " /Contents 21 0 R >>"},
        {21, stream_body("", page1)},
    };
    objs.insert(objs.end(), more.begin(), more.end());
    if (page2.empty()) {
        objs.push_back({2, "<< /Type /Pages /Kids [20 0 R] /Count 1 >>"});
    } else {
        objs.push_back({22, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 8 0 R /Contents 23 0 R >>"});
        objs.push_back({23, stream_body("", page2)});
        objs.push_back({2, "<< /Type /Pages /Kids [20 0 R 22 0 R] /Count 2 >>"});
    }
    return testutil::build_pdf(objs, "/Root 1 0 R");
}

std::string decoded(const Document &doc, int64_t num) {
    GrowBuf scratch;
    int64_t len = 0;
    int failed = 0;
    const uint8_t *f = decode_stream_obj(&doc, doc_find(&doc, num), &scratch, &len, "x", "", &failed);
    return f == nullptr ? "" : std::string(reinterpret_cast<const char *>(f), static_cast<size_t>(len));
}

// Redacts file with the regions and returns the output's object 6 (the
// pattern), decoded; "" when the call failed.
std::string cell_after(const std::string &file, const std::vector<Region> &regions) {
    testutil::TempFile in(file);
    testutil::TempPath out;
    if (inkveil_regions(in.path(), out.path(), regions.data(), static_cast<int>(regions.size()), 0, 0, 0) != 1) {
        ADD_FAILURE() << inkveil_last_error();
        return "";
    }
    Document doc;
    if (doc_load(out.path(), &doc) != 0) return "";
    return decoded(doc, 6);
}

const Region kWholePage{1, 0, 0, 612, 792};
// Over the word of the repetition at (300, 300) only.
const Region kOneWord{1, 305, 315, 50, 15};
// Over the cells' lower right corners, clear of every word.
const Region kClearOfWords{1, 370, 300, 25, 12};

}  // namespace

TEST(PatternRegions, CellGlyphsAndPathsUnderARegionGo) {
    const std::string cell = std::string(kCellText) + " 80 5 10 10 re f";
    struct Case {
        const char *what;
        std::string page;
        std::vector<Obj> more;
        Region region;
        bool word_stays, square_stays;
    } cases[] = {
        {"whole page", kFillPage, {{6, tiling(cell)}}, kWholePage, false, false},
        {"one repetition's word", kFillPage, {{6, tiling(cell)}}, kOneWord, false, true},
        {"clear of every word, over a square", kFillPage, {{6, tiling(cell)}}, Region{1, 378, 303, 14, 14}, true, false},
        {"clear of everything", kFillPage, {{6, tiling(cell)}}, Region{1, 360, 340, 15, 8}, true, true},
        // The pattern's space is moved by its /Matrix: the word repeats at
        // x = 310 + 100 k, y = 345 + 50 k, clear of kOneWord.
        {"moved by /Matrix", kFillPage, {{6, tiling(cell, "/Matrix [1 0 0 1 0 25]")}}, kOneWord, true, true},
        // Text painted with the pattern: the cell shows through the glyphs.
        {"text in pattern colour", "BT /Pattern cs /P1 scn /F1 30 Tf 300 300 Td (XY) Tj ET", {{6, tiling(cell)}},
         kOneWord, false, true},
        // Named by a form drawn at (300, 300): its space is the pattern's.
        {"inside a form", "q 1 0 0 1 250 275 cm /Fm1 Do Q",
         {{6, tiling(cell)},
          {10, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /Pattern << /P1 6 0 R >> >>",
                           "/Pattern cs /P1 scn 0 0 200 100 re f")}},
         // In form space the word of each repetition is at (10 + 100 k, 20 + 50 k):
         // on the page at (260 + 100 k, 295 + 50 k).
         Region{1, 355, 290, 50, 15}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = cell_after(pdf(c.page, c.more), {c.region});
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.find("Bluebird") != std::string::npos, c.word_stays) << out;
        EXPECT_EQ(out.find("re f") != std::string::npos, c.square_stays) << out;
    }
}

TEST(PatternRegions, ImagesAndWhatCannotBeFollowed) {
    const std::string image = stream_body(
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", "abcd");
    const std::string cell = std::string(kCellText) + " q 20 0 0 20 70 25 cm /Im1 Do Q";
    const std::string res = "/Font << /F1 7 0 R >> /XObject << /Im1 9 0 R >>";
    // Over the image of one repetition: the image loses its samples there
    // (at every repetition), the word stays. Over the word only: the image
    // stays whole.
    struct Case {
        Region region;
        std::string samples;
        bool word_stays;
    } cases[] = {{Region{1, 372, 328, 5, 4}, std::string("ab\0d", 4), true}, {kOneWord, "abcd", false}};
    for (const Case &c : cases) {
        testutil::TempFile in(pdf(kFillPage, {{6, tiling(cell, "", res)}, {9, image}}));
        testutil::TempPath out;
        ASSERT_EQ(inkveil_regions(in.path(), out.path(), &c.region, 1, 0, 0, 0), 1) << inkveil_last_error();
        Document doc;
        ASSERT_EQ(doc_load(out.path(), &doc), 0);
        const std::string after = decoded(doc, 6);
        EXPECT_EQ(after.find("Bluebird") != std::string::npos, c.word_stays) << after;
        EXPECT_NE(after.find("/Im1 Do"), std::string::npos) << after;
        EXPECT_EQ(decoded(doc, 9), c.samples);
    }
    // A cell that paints with a pattern of its own: that pattern is not
    // followed at the cell's repetitions, so the cell goes whole.
    EXPECT_EQ(cell_after(pdf(kFillPage, {{6, tiling(kCellText, "", "/Font << /F1 7 0 R >> /Pattern << /Q 11 0 R >>")},
                                         {11, tiling(kCellText)}}),
                         {kOneWord}),
              "\n");
    // A cell drawing a form that paints with the cell's own pattern: the
    // places end (at the depth forms are followed to) and the word goes.
    EXPECT_EQ(cell_after(pdf(kFillPage, {{6, tiling(std::string(kCellText) + " /Fm1 Do", "",
                                                    "/Font << /F1 7 0 R >> /XObject << /Fm1 10 0 R >>")},
                                         {10, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                                          "/Resources << /Pattern << /P1 6 0 R >> >>",
                                                          "/Pattern cs /P1 scn 0 0 10 10 re f")}}),
                         {kOneWord})
                  .find("Bluebird"),
              std::string::npos);
    // A singular /Matrix empties the cell.
    EXPECT_EQ(cell_after(pdf(kFillPage, {{6, tiling(kCellText, "/Matrix [0 0 0 0 0 0]")}}), {kOneWord}), "\n");
    // A step too small to follow the repetitions empties the cell.
    EXPECT_EQ(cell_after(pdf(kFillPage, {{6, stream_body("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                                                          "/BBox [0 0 100 50] /XStep 0.01 /YStep 0.01 "
                                                          "/Resources << /Font << /F1 7 0 R >> >>",
                                                          kCellText)}}),
                         {kOneWord}),
              "\n");
}

TEST(PatternRegions, OtherPatternsAndPagesKeepTheirCells) {
    // A shading pattern is no cell: a region over its fill is no failure.
    const std::string shading = "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray "
                                "/Coords [0 0 612 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>";
    EXPECT_EQ(cell_after(pdf(kFillPage, {{6, shading}}), {kWholePage}), "");
    // A pattern no page with regions names keeps its cell, byte for byte.
    const std::string cell = std::string(kCellText);
    testutil::TempFile in(
        pdf("BT /F1 10 Tf 100 100 Td (Other) Tj ET", {{6, tiling(cell)}}, kFillPage, "<< /Font << /F1 7 0 R >> >>"));
    testutil::TempPath out;
    const Region r{1, 0, 0, 612, 792};
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), &r, 1, 0, 0, 0), 1) << inkveil_last_error();
    Document doc;
    ASSERT_EQ(doc_load(out.path(), &doc), 0);
    EXPECT_EQ(decoded(doc, 6), cell);
}

TEST(PatternRegions, ReadBackFindsACellGlyphUnderARegion) {
    const std::string file = pdf(kFillPage, {{6, tiling(kCellText)}});
    const auto *bytes = reinterpret_cast<const uint8_t *>(file.data());
    const int64_t len = static_cast<int64_t>(file.size());
    EXPECT_EQ(read_back_output(bytes, len, nullptr, &kOneWord, 1), 1);
    EXPECT_NE(std::string(g_err).find("tiling pattern 6 used by page 1"), std::string::npos) << g_err;
    EXPECT_EQ(read_back_output(bytes, len, nullptr, &kClearOfWords, 1), 0) << g_err;
}
