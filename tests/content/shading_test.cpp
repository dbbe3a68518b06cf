// Shadings painted with sh under a region: one whose whole painted area (the
// clip, the shading's /BBox, the circles of a radial shading that is not
// extended) lies inside a region goes with its operand; one that may paint
// anywhere else stays. Over page content read with the rewriter, and over
// whole files through the public interface (forms clip to their /BBox, and
// the read-back accepts what is left).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "content/rewriter.h"
#include "inkveil.h"
#include "pdf/loader.h"
#include "support/testutil.h"
#include "text/resources.h"

namespace {

using namespace inkveil;
using testutil::Obj;
using testutil::stream_body;

const char kFunction[] = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

// Sa: axial, no /BBox. Sb: axial, /BBox 0..20 square. Sr: radial, circles
// inside 40..60 square. Se: the same extended. Sm: a mesh stream with a
// /BBox. Si: written in place, /BBox 0..10 square. Sz resolves to nothing.
std::string shading_resources() {
    return std::string("/Shading << /Sa 5 0 R /Sb 6 0 R /Sr 7 0 R /Se 8 0 R /Sm 9 0 R ") +
           "/Si << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] /BBox [10 10 0 0] " + kFunction +
           " >> >>";
}

std::vector<Obj> shading_objects() {
    const std::string axial = std::string("/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 20 0] ") + kFunction;
    const std::string radial = std::string("/ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 50 45 5] ") + kFunction;
    return {
        {5, "<< " + axial + " >>"},
        {6, "<< " + axial + " /BBox [0 0 20 20] >>"},
        {7, "<< " + radial + " >>"},
        {8, "<< " + radial + " /Extend [true false] >>"},
        {9, stream_body("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                        "/BitsPerFlag 8 /Decode [0 20 0 20 0 1] /BBox [0 0 20 20]",
                        std::string(12, '\x01'))},
    };
}

std::string file_with(const std::string &content, const std::string &more_resources = "",
                      std::vector<Obj> more = {}) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " +
                shading_resources() + " " + more_resources + " >> >>"},
        {4, stream_body("", content)},
    };
    for (Obj &o : shading_objects()) objs.push_back(o);
    for (Obj &o : more) objs.push_back(o);
    return testutil::build_pdf(objs, "/Root 1 0 R");
}

// The page's content rewritten for the region (100, 100)-(150, 150),
// without the cover block.
std::string rewritten(const std::string &content) {
    testutil::TempFile f(file_with(content));
    Document doc;
    EXPECT_EQ(doc_load(f.path(), &doc), 0) << g_err;
    const Region region{1, 100, 100, 50, 50};
    TextCache cache;
    ContentJob job;
    job.doc = &doc;
    job.cache = &cache;
    EXPECT_TRUE(page_resources(&doc, doc_find(&doc, 3), &job.res));
    job.regions = &region;
    job.region_count = 1;
    std::vector<uint8_t> d(content.begin(), content.end());
    GrowBuf out;
    int modified = 0;
    EXPECT_EQ(redact_content(d.data(), static_cast<int64_t>(d.size()), &out, job, &modified, nullptr, {}), 0)
        << g_err;
    return out.data ? std::string(reinterpret_cast<char *>(out.data), static_cast<size_t>(out.length)) : "";
}

std::string repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

}  // namespace

TEST(Shadings, RemovedOnlyWhenAllTheyPaintIsUnderTheRegion) {
    struct Case {
        const char *why;
        std::string content, out;  // out empty: kept as it was
    } cases[] = {
        {"a clip inside", "q 110 110 20 20 re W n /Sa sh Q", "q 110 110 20 20 re W n  Q"},
        {"W* clips too", "q 110 110 20 20 re W* n/Sa sh Q", "q 110 110 20 20 re W* n Q"},
        {"the clip is the intersection", "q 0 0 612 792 re W n 110 110 20 20 re W n /Sa sh Q",
         "q 0 0 612 792 re W n 110 110 20 20 re W n  Q"},
        {"the clip's path is known at its n", "q 110 110 m W 130 130 l n /Sa sh Q", "q 110 110 m W 130 130 l n  Q"},
        {"the CTM moves the clip", "q 2 0 0 2 0 0 cm 55 55 10 10 re W n /Sa sh Q",
         "q 2 0 0 2 0 0 cm 55 55 10 10 re W n  Q"},
        {"no clip: the page", "/Sa sh", ""},
        {"a clip across the edge", "q 90 110 20 20 re W n /Sa sh Q", ""},
        {"a clip that Q ended", "q 110 110 20 20 re W n Q /Sa sh", ""},
        {"a path without W", "110 110 20 20 re n /Sa sh", ""},
        {"a clip that leaves nothing paints nothing", "q 110 110 5 5 re W n 140 140 5 5 re W n /Sa sh Q", ""},
        {"the /BBox bounds it", "q 1 0 0 1 105 105 cm /Sb sh Q", "q 1 0 0 1 105 105 cm  Q"},
        {"a /BBox across the edge", "q 1 0 0 1 140 105 cm /Sb sh Q", ""},
        {"a /BBox inside a clip across the edge", "q 0 0 612 792 re W n 1 0 0 1 105 105 cm /Sb sh Q",
         "q 0 0 612 792 re W n 1 0 0 1 105 105 cm  Q"},
        {"a mesh's /BBox", "q 1 0 0 1 105 105 cm /Sm sh Q", "q 1 0 0 1 105 105 cm  Q"},
        {"a /BBox written in place", "q 1 0 0 1 105 105 cm /Si sh Q", "q 1 0 0 1 105 105 cm  Q"},
        {"a radial shading's circles", "q 1 0 0 1 70 70 cm /Sr sh Q", "q 1 0 0 1 70 70 cm  Q"},
        {"circles across the edge", "q 2 0 0 2 0 0 cm /Sr sh Q", ""},
        {"an extended radial shading", "q 1 0 0 1 70 70 cm /Se sh Q", ""},
        {"a name that leads nowhere", "q 110 110 20 20 re W n /Sz sh Q", ""},
        {"operands besides the name", "q 110 110 20 20 re W n 1 /Sa sh Q", ""},
        // Deep in saved states the clip is known, and a Q restores it.
        {"a clip 70 states deep", repeat("q ", 70) + "110 110 20 20 re W n /Sa sh",
         repeat("q ", 70) + "110 110 20 20 re W n "},
        {"a clip 66 states deep that Q ended", repeat("q ", 66) + "110 110 20 20 re W n Q /Sa sh", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(rewritten(c.content), c.out.empty() ? c.content : c.out);
    }
}

// Through the whole redaction: the page's covered sh goes, the one that
// crosses the region's edge stays, a form's sh goes where the form's /BBox
// (moved by its /Matrix into the region) keeps it inside, and the read-back
// passes what is left.
TEST(Shadings, WholeFileRedactionRemovesCoveredShadings) {
    const std::string form = stream_body("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Matrix [1 0 0 1 120 120] "
                                         "/Resources << " + shading_resources() + " >>",
                                         "/Sa sh");
    testutil::TempFile in(file_with("q 110 110 20 20 re W n /Sa sh Q q 90 110 20 20 re W n /Sr sh Q /Fm1 Do",
                                    "/XObject << /Fm1 10 0 R >>", {{10, form}}));
    testutil::TempPath out;
    ASSERT_EQ(inkveil_region(in.path(), out.path(), 1, 100, 100, 50, 50, 0, 0, 0), 1) << inkveil_last_error();
    const std::string pdf = testutil::inflate_streams(testutil::read_file(out.path()));
    EXPECT_NE(pdf.find("q 90 110 20 20 re W n /Sr sh Q"), std::string::npos);
    EXPECT_EQ(pdf.find("/Sa sh"), std::string::npos);  // neither the page's nor the form's
    // Drawn outside the region, the same form keeps its shading.
    testutil::TempFile in2(file_with("/Fm1 Do", "/XObject << /Fm1 10 0 R >>", {{10, form}}));
    testutil::TempPath out2;
    ASSERT_EQ(inkveil_region(in2.path(), out2.path(), 1, 300, 300, 50, 50, 0, 0, 0), 1) << inkveil_last_error();
    EXPECT_NE(testutil::inflate_streams(testutil::read_file(out2.path())).find("/Sa sh"), std::string::npos);
}

// Unclipped, a shading paints the whole page: a region over the whole media
// box removes it, a region over part of the page does not.
TEST(Shadings, UnclippedOnAPageGoesOnlyUnderARegionOverThePage) {
    testutil::TempFile in(file_with("/Sa sh"));
    testutil::TempPath whole, part;
    ASSERT_EQ(inkveil_region(in.path(), whole.path(), 1, -1, -1, 614, 794, 0, 0, 0), 1) << inkveil_last_error();
    EXPECT_EQ(testutil::inflate_streams(testutil::read_file(whole.path())).find("/Sa sh"), std::string::npos);
    ASSERT_EQ(inkveil_region(in.path(), part.path(), 1, 0, 0, 600, 700, 0, 0, 0), 1) << inkveil_last_error();
    EXPECT_NE(testutil::inflate_streams(testutil::read_file(part.path())).find("/Sa sh"), std::string::npos);
}
