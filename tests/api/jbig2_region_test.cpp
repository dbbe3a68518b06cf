// A region over a JBIG2 scan, through the public interface: the image is
// decoded (its symbols kept in a Flate-compressed /JBIG2Globals stream),
// the pixels under the region are removed, and the image is written back
// losslessly with Flate. A reader's rendering of the output matches its
// rendering of the input everywhere but under the region, where the box
// is; pdftoppm (poppler-utils) renders, skipped when missing unless
// INKVEIL_REQUIRE_TOOLS is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/error.h"
#include "image/image_decode.h"
#include "image/jbig2_writer.h"
#include "image/resolve.h"
#include "inkveil.h"
#include "pdf/loader.h"
#include "support/testutil.h"

namespace {

using testutil::stream_body;

constexpr int kW = 200, kH = 200;

// The scan: a generic region of texture and a line of symbols, drawn at
// (100, 100)-(300, 300), one point a pixel.
struct Scan {
    std::string globals, data;
    jb2w::Bitmap page;
};

Scan make_scan() {
    Scan s;
    std::vector<jb2w::Bitmap> syms;
    for (int i = 0; i < 4; i++) syms.push_back(jb2w::pattern(6 + i, 10, 11u + static_cast<uint32_t>(i)));
    std::vector<jb2w::Instance> inst;
    for (int k = 0; k < 40; k++) inst.push_back({static_cast<uint32_t>(k % 4), 4 + (k % 20) * 9, 120 + (k / 20) * 14});
    const jb2w::Bitmap texture = jb2w::pattern(kW, 100, 3);
    s.globals = jb2w::segment(1, 0, {}, 0, jb2w::symbol_dict(syms, jb2w::Generic()));
    s.data = jb2w::segment(2, 48, {}, 1, jb2w::page_info(kW, kH)) +
             jb2w::segment(3, 38, {}, 1, jb2w::generic_region(jb2w::Generic(), texture)) +
             jb2w::segment(4, 6, {1}, 1, jb2w::text_region(kW, kH, syms, inst, {}));
    s.page = jb2w::draw(kW, kH, syms, inst);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < kW; x++) s.page.set(x, y, texture.at(x, y));
    return s;
}

std::string scan_pdf(const Scan &s) {
    const std::vector<testutil::Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>"},
        {4, stream_body("", "q 200 0 0 200 100 100 cm /Im1 Do Q")},
        {5, stream_body("/Type /XObject /Subtype /Image /Width 200 /Height 200 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                        "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>",
                        s.data)},
        {6, stream_body("/Filter /FlateDecode", testutil::zlib_compress(s.globals))},
    };
    return testutil::build_pdf(objs, "/Root 1 0 R");
}

// Image 5 of the file, decoded, as black (1) and white pixels; also its
// dictionary's text.
jb2w::Bitmap image_of(const std::string &path, std::string *dict) {
    inkveil::Document doc;
    EXPECT_EQ(inkveil::doc_load(path.c_str(), &doc), 0) << inkveil::g_err;
    inkveil::Resolver r;
    r.src = inkveil::doc_source(&doc);
    const inkveil::ParsedObj *p = inkveil::resolve_obj(&r, 5);
    jb2w::Bitmap b(kW, kH);
    if (p == nullptr) return b;
    inkveil::FetchedObj f;
    r.src.fetch(r.src.ctx, 5, &f);
    *dict = std::string(reinterpret_cast<const char *>(f.buf + f.pos), 200);
    inkveil::ImageInfo info;
    EXPECT_EQ(inkveil::image_read(p->tree, p->root, false, &r, "x", &info), 0) << inkveil::g_err;
    inkveil::ImageBudget budget;
    inkveil::Samples s;
    EXPECT_EQ(inkveil::image_decode(info, p->stream, p->stream_len, &budget, "x", &s), 0) << inkveil::g_err;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) b.set(x, y, ((s.data[y * s.row_bytes + x / 8] >> (7 - x % 8)) & 1) ? 0 : 1);
    return b;
}

// The page rendered in gray at 72 dpi (one pixel a point), or empty.
std::string render(const std::string &pdf) {
    testutil::TempPath prefix("page");
    testutil::run_program({"pdftoppm", "-r", "72", "-gray", "-singlefile", pdf, prefix.path()});
    const std::string pgm = testutil::read_file(std::string(prefix.path()) + ".pgm");
    return pgm.size() >= 400 * 400 ? pgm.substr(pgm.size() - 400 * 400) : "";
}

TEST(Jbig2Regions, ScanLosesThePixelsUnderTheRegion) {
    const Scan scan = make_scan();
    testutil::TempFile in(scan_pdf(scan));
    std::string dict;
    const jb2w::Bitmap before = image_of(in.path(), &dict);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) ASSERT_EQ(before.at(x, y), scan.page.at(x, y)) << x << "," << y;

    // A white region over user space (150, 150)-(250, 230): image columns
    // 50..149 and rows (from the top) 70..149, across both regions.
    testutil::TempPath out;
    ASSERT_EQ(inkveil_region(in.path(), out.path(), 1, 150, 150, 100, 80, 255, 255, 255), 1) << inkveil_last_error();
    const jb2w::Bitmap after = image_of(out.path(), &dict);
    EXPECT_NE(dict.find("/FlateDecode"), std::string::npos) << dict;
    EXPECT_EQ(dict.find("JBIG2"), std::string::npos) << dict;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const bool under = x >= 50 && x < 150 && y >= 70 && y < 150;
            ASSERT_EQ(after.at(x, y), under ? 0 : scan.page.at(x, y)) << x << "," << y;
        }

    const bool have = testutil::run_program({"pdftoppm", "-v"}).status == 0;
    if (!have) {
        if (std::getenv("INKVEIL_REQUIRE_TOOLS") != nullptr) FAIL() << "pdftoppm missing";
        GTEST_SKIP() << "poppler-utils not installed";
    }
    // A reader shows the rewritten image as it showed the scan, box aside.
    const std::string a = render(in.path()), b = render(out.path());
    ASSERT_EQ(a.size(), 400u * 400u);
    ASSERT_EQ(b.size(), a.size());
    int agree = 0;
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 400; x++) {
            const bool box = x >= 149 && x < 251 && y >= 169 && y < 251;  // with the box's antialiased edge
            const size_t i = static_cast<size_t>(y * 400 + x);
            if (!box) {
                ASSERT_EQ(a[i], b[i]) << x << "," << y;
            }
            if (x >= 100 && x < 300 && y >= 100 && y < 300)
                agree += (static_cast<uint8_t>(a[i]) < 128) == (scan.page.at(x - 100, y - 100) == 1);
        }
    // The reader draws the scan's black as black: most pixels agree (its
    // smoothing of the fine texture moves some), where the opposite sense
    // would make most of them disagree.
    EXPECT_GT(agree, kW * kH * 3 / 4);
}

}  // namespace
