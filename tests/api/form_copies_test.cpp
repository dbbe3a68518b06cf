// A form with a word and an image, drawn at two places (twice on one page,
// or once on each of two pages), with regions over one place: the covered
// place draws a copy of the form that lost the word and the image samples
// under the regions, and the other place keeps both in the original. Where
// no copy can be made (a form drawn through another form drawn twice), the
// form loses what a region covers at any of its places, as before.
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

// A 20 x 20 gray ramp: sample (x, y) is 10 * x + y + 1 (never 0).
std::string ramp() {
    std::string s(400, '\0');
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) s[static_cast<size_t>(y * 20 + x)] = static_cast<char>(10 * x + y + 1);
    return s;
}

// The ramp with its top left quarter black.
std::string ramp_blanked() {
    std::string s = ramp();
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) s[static_cast<size_t>(y * 20 + x)] = 0;
    return s;
}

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

std::string decoded(const Document &doc, int64_t num) {
    GrowBuf scratch;
    int64_t len = 0;
    int failed = 0;
    const uint8_t *f = decode_stream_obj(&doc, doc_find(&doc, num), &scratch, &len, "x", "", &failed);
    return f == nullptr ? "" : std::string(reinterpret_cast<const char *>(f), static_cast<size_t>(len));
}

int64_t xobject(const Document &doc, const ResourceRef &res, const std::string &name) {
    ResValue v;
    if (!resource_lookup(&doc, res, "XObject", reinterpret_cast<const uint8_t *>(name.data()),
                         static_cast<int64_t>(name.size()), &v))
        return 0;
    return v.num;
}

// What a place of the output draws: its form, the form's content and the
// samples of the image the form names /Im1.
struct Place {
    int64_t form = 0;
    std::string content, image;
};

Place place(const Document &doc, int page, const std::string &name) {
    Place p;
    ResourceRef res;
    if (!page_resources(&doc, doc_find(&doc, doc.pages[page - 1].num), &res)) return p;
    p.form = xobject(doc, res, name);
    ResourceRef fres;
    if (p.form <= 0 || !resources_of(&doc, doc_find(&doc, p.form), &fres)) return p;
    p.content = decoded(doc, p.form);
    p.image = samples(doc, xobject(doc, fres, "Im1"));
    return p;
}

// Form 6 draws image 5 at (0, 0)-(100, 100) of its space and "Bluebird" at
// (120, 40); forms 10 and 11 (which has no resources of its own: the
// page's name form 6) draw form 6 (/Fm1) at their origin. pages: the content
// of each page. The regions: the image's top left quarter and the word,
// for a form drawn at (50, 600) on page 1. Redacts into out; words: how
// often the output shows "Bluebird".
void redact(const std::vector<std::string> &pages, const testutil::TempPath &out, int words,
            const std::string &bbox = "[0 0 200 100]") {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {5, stream_body("/Type /XObject /Subtype /Image /Width 20 /Height 20 /BitsPerComponent 8 "
                        "/ColorSpace /DeviceGray /Filter /FlateDecode",
                        testutil::zlib_compress(ramp()))},
        {6, stream_body("/Type /XObject /Subtype /Form /BBox " + bbox + " "
                        "/Resources << /Font << /F1 7 0 R >> /XObject << /Im1 5 0 R >> >>",
                        "q 100 0 0 100 0 0 cm /Im1 Do Q BT /F1 10 Tf 120 40 Td (Bluebird) Tj ET")},
        {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
        {8, "<< /XObject << /Fm1 6 0 R /Fm2 10 0 R /Fm3 11 0 R >> >>"},
        {10, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources 8 0 R", "/Fm1 Do")},
        {11, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 200 100]", "/Fm1 Do")},
    };
    std::string kids;
    for (size_t i = 0; i < pages.size(); i++) {
        const int page = 20 + 2 * static_cast<int>(i);
        kids += std::to_string(page) + " 0 R ";
        objs.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 8 0 R /Contents " +
                                  std::to_string(page + 1) + " 0 R >>"});
        objs.push_back({page + 1, stream_body("", pages[i])});
    }
    objs.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>"});
    testutil::TempFile in(testutil::build_pdf(objs, "/Root 1 0 R"));
    const Region regions[2] = {{1, 40, 650, 60, 60}, {1, 160, 630, 80, 30}};
    EXPECT_EQ(inkveil_regions(in.path(), out.path(), regions, 2, 0, 0, 0), 1) << inkveil_last_error();
    EXPECT_EQ(inkveil_count_matches(out.path(), "bluebird"), words);
}

const char kUpper[] = "q 1 0 0 1 50 600 cm /Fm1 Do Q";
const char kLower[] = "q 1 0 0 1 50 200 cm /Fm1 Do Q";

}  // namespace

TEST(FormCopies, CoveredPlaceOfAFormGetsACopy) {
    struct Case {
        const char *what;
        std::vector<std::string> pages;
        int clear_page;             // the page of the uncovered place
        std::string covered_name;   // what the covered place's Do names
        std::string bbox;
    } cases[] = {
        {"twice on one page", {std::string(kUpper) + " " + kLower}, 1, "IvCopy6", "[0 0 200 100]"},
        {"on two pages", {kUpper, kUpper}, 2, "Fm1", "[0 0 200 100]"},
        // The regions meet the form's /BBox at both places; only the upper
        // one has anything under them.
        {"a page-sized /BBox", {std::string(kUpper) + " " + kLower}, 1, "IvCopy6", "[0 0 612 792]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempPath out;
        redact(c.pages, out, 1, c.bbox);  // the original, shown clear of the regions
        Document doc;
        ASSERT_EQ(doc_load(out.path(), &doc), 0) << g_err;
        ASSERT_EQ(doc.page_count, static_cast<int64_t>(c.pages.size()));
        const Place covered = place(doc, 1, c.covered_name);
        const Place clear = place(doc, c.clear_page, "Fm1");
        EXPECT_EQ(clear.form, 6);
        EXPECT_GT(covered.form, 10);
        EXPECT_EQ(covered.content.find("Bluebird"), std::string::npos) << covered.content;
        EXPECT_NE(clear.content.find("Bluebird"), std::string::npos) << clear.content;
        EXPECT_EQ(covered.image, ramp_blanked());
        EXPECT_EQ(clear.image, ramp());
        if (c.pages.size() == 1) {
            GrowBuf text;
            std::vector<int64_t> nums(kPageContentRefs);
            int count = 0, failed = 0;
            ASSERT_EQ(get_page_content(&doc, doc_find(&doc, doc.pages[0].num), &text, nums.data(), kPageContentRefs,
                                       &count, 1, kRefusalOutput, &failed),
                      1);
            const std::string s(reinterpret_cast<char *>(text.data), static_cast<size_t>(text.length));
            EXPECT_EQ(s.rfind("q 1 0 0 1 50 600 cm /IvCopy6 Do Q q 1 0 0 1 50 200 cm /Fm1 Do Q", 0), 0u) << s;
        }
    }
}

TEST(FormCopies, WithoutACopyEveryPlaceLosesWhatARegionCovers) {
    // Both places covered: no copy, the original is redacted. Drawn through
    // form 10 at both places: form 10 is copied for its covered place, but
    // form 6 inside it is not, and loses the word and the samples at both.
    // Drawn by the page at the covered place and through form 11 at the
    // other: the page's resources cannot name a copy in its place, since
    // form 11 draws through them too.
    for (const std::string &content :
         {std::string(kUpper) + " " + kUpper, std::string("q 1 0 0 1 50 600 cm /Fm2 Do Q q 1 0 0 1 50 200 cm /Fm2 Do Q"),
          std::string(kUpper) + " q 1 0 0 1 50 200 cm /Fm3 Do Q"}) {
        SCOPED_TRACE(content);
        testutil::TempPath out;
        redact({content}, out, 0);
        Document doc;
        ASSERT_EQ(doc_load(out.path(), &doc), 0) << g_err;
        const Place p = place(doc, 1, "Fm1");
        EXPECT_EQ(p.form, 6);
        EXPECT_EQ(p.content.find("Bluebird"), std::string::npos) << p.content;
        EXPECT_EQ(p.image, ramp_blanked());
        ResourceRef res;
        ASSERT_TRUE(page_resources(&doc, doc_find(&doc, doc.pages[0].num), &res));
        EXPECT_EQ(xobject(doc, res, "IvCopy6"), 0);
    }
}
