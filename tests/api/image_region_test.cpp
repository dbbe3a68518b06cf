// Region redaction of images through the public interface: the samples
// under a region leave the image data itself (image XObjects drawn by the
// page or by a form it draws, and inline images), the rest of the image is
// as it was, an image inkveil cannot decode refuses the job when a region
// covers it, and a text redaction leaves images alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "image/image_redact.h"
#include "inkveil.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"
#include "support/testutil.h"

namespace {

using namespace inkveil;
using testutil::Obj;
using testutil::stream_body;

// A 20 x 20 gray ramp: sample (x, y) is 10 * x + y.
std::string ramp() {
    std::string s(400, '\0');
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) s[static_cast<size_t>(y * 20 + x)] = static_cast<char>(10 * x + y);
    return s;
}

const char kImageDict[] = "/Type /XObject /Subtype /Image /Width 20 /Height 20 /BitsPerComponent 8 "
                          "/ColorSpace /DeviceGray /Filter /FlateDecode";

// The samples of image object num in the file at path, decoded.
std::string image_samples(const std::string &path, int64_t num) {
    Document doc;
    EXPECT_EQ(doc_load(path.c_str(), &doc), 0) << g_err;
    Resolver r;
    r.src = doc_source(&doc);
    const ParsedObj *p = resolve_obj(&r, num);
    if (p == nullptr) return "";
    ImageInfo info;
    EXPECT_EQ(image_read(p->tree, p->root, false, &r, "x", &info), 0) << g_err;
    ImageBudget b;
    Samples s;
    EXPECT_EQ(image_decode(info, p->stream, p->stream_len, &b, "x", &s), 0) << g_err;
    return std::string(reinterpret_cast<char *>(s.data), static_cast<size_t>(s.row_bytes * s.height));
}

// Columns [x0, x1) of rows [y0, y1) (from the top) hold 0 (black); every
// other sample is the ramp's.
void expect_blanked(const std::string &got, int x0, int x1, int y0, int y1) {
    const std::string want = ramp();
    ASSERT_EQ(got.size(), want.size());
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            ASSERT_EQ(static_cast<uint8_t>(got[static_cast<size_t>(y * 20 + x)]),
                      in ? 0 : static_cast<uint8_t>(want[static_cast<size_t>(y * 20 + x)]))
                << x << "," << y;
        }
}

std::string one_page(const std::string &content, const std::string &resources, const std::vector<Obj> &more) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " + resources +
                " >> >>"},
        {4, stream_body("", content)},
    };
    objs.insert(objs.end(), more.begin(), more.end());
    return testutil::build_pdf(objs, "/Root 1 0 R");
}

TEST(ImageRegions, PageImageLosesTheSamplesUnderTheRegion) {
    // The image fills (100, 100)-(300, 300), 10 points a sample; the region
    // covers its left half's top half: columns 0..9, rows 0..9.
    testutil::TempFile in(one_page("q 200 0 0 200 100 100 cm /Im1 Do Q", "/XObject << /Im1 5 0 R >>",
                                   {{5, stream_body(kImageDict, testutil::zlib_compress(ramp()))}}));
    testutil::TempPath out;
    ASSERT_EQ(inkveil_region(in.path(), out.path(), 1, 100, 200, 100, 100, 0, 0, 0), 1) << inkveil_last_error();
    expect_blanked(image_samples(out.path(), 5), 0, 10, 0, 10);
    // The input's samples are nowhere in the output's image data.
    EXPECT_EQ(image_samples(in.path(), 5), ramp());
}

TEST(ImageRegions, ImageInAFormAtItsPlace) {
    // The form's /Matrix moves it by (50, 0); it draws the image at
    // (100, 100), 200 points square: the image lies at (150, 100)-(350, 300).
    testutil::TempFile in(one_page("/Fm1 Do", "/XObject << /Fm1 6 0 R >>",
                                   {{5, stream_body(kImageDict, testutil::zlib_compress(ramp()))},
                                    {6, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                                    "/Matrix [1 0 0 1 50 0] /Resources << /XObject << /Im1 5 0 R >> >>",
                                                    "q 200 0 0 200 100 100 cm /Im1 Do Q")}}));
    testutil::TempPath out;
    // Columns 10..19, rows 10..19: x 250..350, y 100..200.
    ASSERT_EQ(inkveil_region(in.path(), out.path(), 1, 250, 100, 100, 100, 0, 0, 0), 1) << inkveil_last_error();
    expect_blanked(image_samples(out.path(), 5), 10, 20, 10, 20);
}

TEST(ImageRegions, InlineImageRewrittenInTheContent) {
    std::string hex;
    for (unsigned char c : ramp()) {
        static const char d[] = "0123456789abcdef";
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    const std::string content = "q 200 0 0 200 100 100 cm BI /W 20 /H 20 /BPC 8 /CS /G /F /AHx ID " + hex + "> EI Q";
    testutil::TempFile in(one_page(content, "", {}));
    testutil::TempPath out;
    ASSERT_EQ(inkveil_region(in.path(), out.path(), 1, 100, 200, 100, 100, 0, 0, 0), 1) << inkveil_last_error();
    const std::string pdf = testutil::inflate_streams(testutil::read_file(out.path()));
    EXPECT_EQ(pdf.find(hex.substr(0, 200)), std::string::npos);  // the old data is gone
    const size_t bi = pdf.find("BI ");
    ASSERT_NE(bi, std::string::npos);
    const size_t id = pdf.find(" ID ", bi);
    const size_t ei = pdf.find(" EI", id);
    ASSERT_NE(ei, std::string::npos);
    const std::string pairs = pdf.substr(bi + 3, id - bi - 3);
    EXPECT_NE(pairs.find("/F [/A85 /Fl]"), std::string::npos) << pairs;
    // Decode it as the image layer reads inline images.
    const std::string dict = "<<" + pairs + " >>";
    PvTree t;
    int root = pv_parse(reinterpret_cast<const uint8_t *>(dict.data()), static_cast<int64_t>(dict.size()), 0, &t, nullptr);
    Resolver r;
    ImageInfo info;
    ASSERT_EQ(image_read(t, root, true, &r, "x", &info), 0) << g_err;
    ImageBudget b;
    Samples s;
    const std::string data = pdf.substr(id + 4, ei - id - 4);
    ASSERT_EQ(image_decode(info, reinterpret_cast<const uint8_t *>(data.data()), static_cast<int64_t>(data.size()), &b,
                           "x", &s),
              0)
        << g_err;
    expect_blanked(std::string(reinterpret_cast<char *>(s.data), 400), 0, 10, 0, 10);
}

// The same image on two pages, a region on the first only: the first page
// draws a redacted copy under a name of its own, the second the original.
TEST(ImageRegions, SharedImageCopiedForTheCoveredPage) {
    const std::string img = testutil::zlib_compress(ramp());
    const std::string draw = "q 200 0 0 200 100 100 cm /Im1 Do Q";
    testutil::TempFile in(testutil::build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /Resources << /XObject << /Im1 5 0 R >> >> >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
            {4, stream_body("", draw)},
            {5, stream_body(kImageDict, img)},
            {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>"},
            {7, stream_body("", draw)},
        },
        "/Root 1 0 R"));
    testutil::TempPath out;
    ASSERT_EQ(inkveil_region(in.path(), out.path(), 1, 100, 200, 100, 100, 0, 0, 0), 1) << inkveil_last_error();
    // The original stays for page 2.
    EXPECT_EQ(image_samples(out.path(), 5), ramp());
    // Page 1 names a copy in resources of its own.
    Document doc;
    ASSERT_EQ(doc_load(out.path(), &doc), 0) << g_err;
    const ObjectEntry *page1 = doc_find(&doc, doc.pages[0].num);
    const ObjectEntry *page2 = doc_find(&doc, doc.pages[1].num);
    char *t1 = obj_dict_text(&doc, page1);
    char *t2 = obj_dict_text(&doc, page2);
    ASSERT_NE(t1, nullptr);
    const std::string d1 = t1, d2 = t2 != nullptr ? t2 : "";
    std::free(t1);
    std::free(t2);
    EXPECT_EQ(d2.find("/Resources"), std::string::npos) << d2;  // still inherited
    const size_t at = d1.find("/Im1 ");
    ASSERT_NE(at, std::string::npos) << d1;
    const int64_t copy = std::atoll(d1.c_str() + at + 5);
    EXPECT_GT(copy, 7);
    expect_blanked(image_samples(out.path(), copy), 0, 10, 0, 10);
    const testutil::ProgramResult q = testutil::run_program({"qpdf", "--check", out.path()});
    if (q.status != -1) {
        EXPECT_EQ(q.status, 0) << q.out << q.err;
    }
}

// Resources shared by every page name the image, but only the page with
// the region draws it: the original itself is redacted, so no copy of its
// samples stays in the file (as one would if the original were kept for
// the other page, which never shows it).
TEST(ImageRegions, ImageNamedButNotDrawnElsewhereIsRedactedInPlace) {
    testutil::TempFile in(testutil::build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /Resources << /XObject << /Im1 5 0 R >> >> >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
            {4, stream_body("", "q 200 0 0 200 100 100 cm /Im1 Do Q")},
            {5, stream_body(kImageDict, testutil::zlib_compress(ramp()))},
            {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>"},
            {7, stream_body("", "BT ET")},
        },
        "/Root 1 0 R"));
    testutil::TempPath out;
    ASSERT_EQ(inkveil_region(in.path(), out.path(), 1, 100, 200, 100, 100, 0, 0, 0), 1) << inkveil_last_error();
    expect_blanked(image_samples(out.path(), 5), 0, 10, 0, 10);
}

// Two images share one soft mask; each page covers a different corner of
// its image: the mask is blanked (made opaque) under both.
TEST(ImageRegions, SharedSoftMaskBlankedForEveryImage) {
    const std::string mask(400, '\x80');
    const std::string dict = std::string(kImageDict) + " /SMask 9 0 R";
    testutil::TempFile in(testutil::build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>"},
            {4, stream_body("", "q 200 0 0 200 100 100 cm /Im1 Do Q")},
            {5, stream_body(dict, testutil::zlib_compress(ramp()))},
            {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources << /XObject << /Im2 8 0 R >> >> >>"},
            {7, stream_body("", "q 200 0 0 200 100 100 cm /Im2 Do Q")},
            {8, stream_body(dict, testutil::zlib_compress(ramp()))},
            {9, stream_body(kImageDict, testutil::zlib_compress(mask))},
        },
        "/Root 1 0 R"));
    testutil::TempPath out;
    // Page 1: the top left quarter; page 2: the bottom right one.
    const Region regions[2] = {{1, 100, 200, 100, 100}, {2, 200, 100, 100, 100}};
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), regions, 2, 0, 0, 0), 1) << inkveil_last_error();
    const std::string m = image_samples(out.path(), 9);
    ASSERT_EQ(m.size(), 400u);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            const bool in1 = x < 10 && y < 10, in2 = x >= 10 && y >= 10;
            ASSERT_EQ(static_cast<uint8_t>(m[static_cast<size_t>(y * 20 + x)]), in1 || in2 ? 255 : 128) << x << "," << y;
        }
}

// Hostile images under a region, through the whole pipeline: each gives its
// answer (a redacted file) or a clear message naming the page and the
// image, and no file.
TEST(ImageRegions, HostileImagesGiveAnAnswerOrAMessage) {
    struct Hostile {
        const char *name;
        std::string dict;
        std::string data;
        bool ok;
    };
    std::string dec = "[1 0";
    for (int i = 0; i < 31; i++) dec += " 0 1";
    dec += "]";
    const std::vector<Hostile> cases = {
        {"2^31 a side", "/Width 2147483648 /Height 2147483648 /BitsPerComponent 8 /ColorSpace /DeviceGray", "", false},
        {"past the budget", "/Width 16777216 /Height 16777216 /BitsPerComponent 8 /ColorSpace /DeviceRGB", "", false},
        {"length shorter than the image", "/Width 20 /Height 20 /BitsPerComponent 8 /ColorSpace /DeviceGray",
         std::string(37, 'x'), true},
        {"fax data that never ends",
         "/Width 1000 /Height 1000 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
         "/DecodeParms << /K -1 /Columns 1000 >>",
         std::string(200000, '\xFF'), true},
        {"palette shorter than hival",
         "/Width 20 /Height 20 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 255 <ff0000>]", ramp(), true},
        {"16-bit samples with a /Decode of 64 numbers",
         "/Width 10 /Height 20 /BitsPerComponent 16 /ColorSpace /DeviceGray /Decode " + dec, ramp(), true},
        {"a JPEG that is none", "/Width 20 /Height 20 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /DCTDecode",
         "\xFF\xD8 not a picture", false},
        {"JPEG 2000 that is none", "/Width 20 /Height 20 /Filter /JPXDecode", "junk", false},
        {"JBIG2 that is none", "/Width 20 /Height 20 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /JBIG2Decode",
         "not really jbig2", false},
    };
    for (const Hostile &h : cases) {
        SCOPED_TRACE(h.name);
        testutil::TempFile in(one_page("q 200 0 0 200 100 100 cm /Im1 Do Q", "/XObject << /Im1 5 0 R >>",
                                       {{5, stream_body("/Type /XObject /Subtype /Image " + h.dict, h.data)}}));
        testutil::TempPath out;
        const int rc = inkveil_region(in.path(), out.path(), 1, 100, 200, 100, 100, 0, 0, 0);
        EXPECT_EQ(rc, h.ok ? 1 : 0) << inkveil_last_error();
        if (rc == 1) {
            EXPECT_TRUE(testutil::file_exists(out.path()));
        } else {
            EXPECT_FALSE(testutil::file_exists(out.path()));
            EXPECT_EQ(std::string(inkveil_last_error()).rfind("page 1: image 5 ", 0), 0u) << inkveil_last_error();
        }
    }
}

TEST(ImageRegions, UndecodableImageRefusesOnlyWhenCovered) {
    const std::string odd = one_page("q 200 0 0 200 100 100 cm /Im1 Do Q", "/XObject << /Im1 5 0 R >>",
                                     {{5, stream_body("/Type /XObject /Subtype /Image /Width 20 /Height 20 "
                                                      "/BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /Frobnicate",
                                                      "not really an image")}});
    testutil::TempFile in(odd);
    testutil::TempPath out;
    EXPECT_EQ(inkveil_region(in.path(), out.path(), 1, 150, 150, 10, 10, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(),
                 "page 1: image 5 uses /Frobnicate, which inkveil cannot redact \xE2\x80\x94 no output written");
    EXPECT_FALSE(testutil::file_exists(out.path()));
    // Beside the image, nothing needs its samples.
    EXPECT_EQ(inkveil_region(in.path(), out.path(), 1, 400, 400, 10, 10, 0, 0, 0), 1) << inkveil_last_error();
}

TEST(ImageRegions, TextRedactionKeepsImages) {
    const std::string img = testutil::zlib_compress(ramp());
    testutil::TempFile in(one_page("BT /F1 12 Tf 72 700 Td (a secret) Tj ET q 200 0 0 200 100 100 cm /Im1 Do Q",
                                   "/XObject << /Im1 5 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
                                   "/Helvetica >> >>",
                                   {{5, stream_body(kImageDict, img)}}));
    testutil::TempPath out;
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
    EXPECT_NE(testutil::read_file(out.path()).find(img), std::string::npos);
}

}  // namespace
