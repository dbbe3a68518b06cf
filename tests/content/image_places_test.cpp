// One image drawn by a page's own content at several places with different
// coverage: the covered Do operators are given a copy under a new name in
// the page's own resources, redacted there, and the uncovered places keep
// the original; a form that draws the image at a covered place still gets
// the original blanked there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "content/page_content.h"
#include "decode/filter.h"
#include "image/image_redact.h"
#include "inkveil.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"
#include "support/testutil.h"
#include "text/resources.h"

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

// The ramp with columns [0, 10) of rows [0, 10) (from the top) black.
std::string ramp_blanked() {
    std::string s = ramp();
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) s[static_cast<size_t>(y * 20 + x)] = 0;
    return s;
}

const char kImageDict[] = "/Type /XObject /Subtype /Image /Width 20 /Height 20 /BitsPerComponent 8 "
                          "/ColorSpace /DeviceGray /Filter /FlateDecode";

struct Output {
    std::string content;       // the page's content, decoded
    int64_t copy = 0;          // what the page's /IvCopy5 names
    std::string original, copied;  // the samples of image 5 and of the copy
};

std::string samples(const Document &doc, int64_t num) {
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

// Redacts (100, 200)-(200, 300) on the one page, which draws image 5 (/Im1)
// and form 6 (/Fm1, drawing /Im1 as its content says).
Output redact(const std::string &content, const std::string &form_content = "") {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /Im1 5 0 R /Fm1 6 0 R >> >> >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, stream_body("", content)},
        {5, stream_body(kImageDict, testutil::zlib_compress(ramp()))},
        {6, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >>",
                        form_content)},
    };
    testutil::TempFile in(testutil::build_pdf(objs, "/Root 1 0 R"));
    testutil::TempPath out;
    Output o;
    EXPECT_EQ(inkveil_region(in.path(), out.path(), 1, 100, 200, 100, 100, 0, 0, 0), 1) << inkveil_last_error();
    Document doc;
    EXPECT_EQ(doc_load(out.path(), &doc), 0) << g_err;
    if (doc.page_count != 1) return o;
    const ObjectEntry *page = doc_find(&doc, doc.pages[0].num);
    GrowBuf text;
    std::vector<int64_t> nums(kPageContentRefs);
    int count = 0, failed = 0;
    EXPECT_EQ(get_page_content(&doc, page, &text, nums.data(), kPageContentRefs, &count, 1, kRefusalOutput, &failed), 1);
    if (text.data != nullptr) {
        o.content.assign(reinterpret_cast<char *>(text.data), static_cast<size_t>(text.length));
        o.content.resize(o.content.rfind("\nq\n"));  // the cover block goes
    }
    ResourceRef res;
    ResValue v;
    if (page_resources(&doc, page, &res) &&
        resource_lookup(&doc, res, "XObject", reinterpret_cast<const uint8_t *>("IvCopy5"), 7, &v))
        o.copy = v.num;
    o.original = samples(doc, 5);
    if (o.copy > 0) o.copied = samples(doc, o.copy);
    return o;
}

}  // namespace

TEST(ImagePlaces, CoveredUseOnAPageGetsACopy) {
    // The image at (100, 100)-(300, 300) is under the region (its top left
    // quarter); at (350, 100) it is clear of it.
    Output o = redact("q 200 0 0 200 100 100 cm /Im1 Do Q q 200 0 0 200 350 100 cm /Im1 Do Q");
    EXPECT_EQ(o.content, "q 200 0 0 200 100 100 cm /IvCopy5 Do Q q 200 0 0 200 350 100 cm /Im1 Do Q");
    ASSERT_GT(o.copy, 0);
    EXPECT_EQ(o.original, ramp());
    EXPECT_EQ(o.copied, ramp_blanked());

    // Both places covered: no copy, the original is redacted.
    o = redact("q 200 0 0 200 100 100 cm /Im1 Do Q q 200 0 0 200 100 100 cm /Im1 Do Q");
    EXPECT_EQ(o.copy, 0);
    EXPECT_EQ(o.original, ramp_blanked());

    // A form that draws the image at the covered place too keeps showing
    // the original, which is then blanked there; the page's covered Do
    // still names the copy.
    o = redact("q 200 0 0 200 100 100 cm /Im1 Do Q q 200 0 0 200 350 100 cm /Im1 Do Q /Fm1 Do",
               "q 200 0 0 200 100 100 cm /Im1 Do Q");
    EXPECT_EQ(o.content, "q 200 0 0 200 100 100 cm /IvCopy5 Do Q q 200 0 0 200 350 100 cm /Im1 Do Q /Fm1 Do");
    EXPECT_EQ(o.copied, ramp_blanked());
    EXPECT_EQ(o.original, ramp_blanked());
}
