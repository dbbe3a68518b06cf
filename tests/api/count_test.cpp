// inkveil_count_matches end to end: pages plus the forms they use, each
// shared form counted once (in the split by page, on the first page that
// uses it), argument checks in order, and the error text's lifecycle on
// success and on a stream that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ops.h"
#include "inkveil.h"
#include "support/testutil.h"

using testutil::Obj;
using testutil::stream_body;
using testutil::TempFile;

namespace {

const std::string kSecretTj = "(Secret) Tj ";

std::string shows(int times) {
    std::string s = "BT /F1 12 Tf 100 700 Td ";
    for (int i = 0; i < times; i++) s += kSecretTj;
    return s + "ET";
}

std::string flate(const std::string &dict, const std::string &content) {
    return stream_body(dict + " /Filter /FlateDecode", testutil::zlib_compress(content));
}

// Two pages that both paint form 7 from the shared resources on the page
// tree node; the contents and the form's text are the caller's.
std::string two_pages_sharing_form(const std::string &page1, const std::string &page2,
                                   const std::string &form_content) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 "
            "/Resources << /XObject << /Fm1 7 0 R >> >> >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
        {4, page1},
        {5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"},
        {6, page2},
        {7, flate("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", form_content)},
    };
    return testutil::build_pdf(objs, "/Root 1 0 R");
}

}  // namespace

TEST(Count, PagesPlusSharedFormCountedOnce) {
    TempFile in(two_pages_sharing_form(flate("", shows(3) + " /Fm1 Do"), flate("", "/Fm1 Do"),
                                       shows(2)));
    EXPECT_EQ(inkveil_count_matches(in.path(), "secret"), 5);
    EXPECT_STREQ(inkveil_last_error(), "");
    std::vector<int64_t> per_page = {7, 7, 7};  // replaced, not added to
    EXPECT_EQ(inkveil::count_matches_per_page(in.path(), "secret", &per_page), 5);
    EXPECT_EQ(per_page, (std::vector<int64_t>{5, 0}));
}

TEST(Count, NoMatchClearsEarlierError) {
    TempFile in(testutil::simple_pdf({shows(1), shows(0)}, true));
    EXPECT_EQ(inkveil_count_matches(nullptr, "x"), -1);  // leaves a message behind
    EXPECT_EQ(inkveil_count_matches(in.path(), "absent"), 0);
    EXPECT_STREQ(inkveil_last_error(), "");
}

TEST(Count, WriterSyntaxTextIsCountedNotRefused) {
    // "obj" is everywhere in the file's own syntax; counting only reads content.
    TempFile in(testutil::simple_pdf({"BT /F1 12 Tf (obj endobj) Tj ET"}));
    EXPECT_EQ(inkveil_count_matches(in.path(), "obj"), 2);
    EXPECT_STREQ(inkveil_last_error(), "");
}

// Counting, and a region redaction of the page, name the page whose
// stream does not decode.
TEST(Count, UndecodableStreamFailsTheCount) {
    const std::string broken = stream_body("/Filter /FlateDecode", "this is not zlib");
    struct Case {
        const char *name;
        std::string pdf;
        const char *message;
        const char *region_message;
    } cases[] = {
        {"page 2 content", two_pages_sharing_form(flate("", shows(3)), broken, shows(1)),
         "the page 2 content stream (object 6) could not be decompressed (/FlateDecode) \xE2\x80\x94 the text "
         "was not redacted",
         nullptr},
        {"shared form",
         testutil::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                              {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                              {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R "
                                  "/Resources << /XObject << /Fm1 5 0 R >> >> >>"},
                              {4, stream_body("", shows(2))},
                              {5, stream_body("/Subtype /Form /Filter /FlateDecode", "junk")}},
                             "/Root 1 0 R"),
         "the Form XObject stream (object 5) on page 1 could not be decompressed (/FlateDecode) \xE2\x80\x94 "
         "the text was not redacted",
         "the Form XObject stream (object 5) on page 1 could not be decompressed (/FlateDecode) \xE2\x80\x94 "
         "no output written"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile in(c.pdf);
        EXPECT_EQ(inkveil_count_matches(in.path(), "secret"), -1);
        EXPECT_STREQ(inkveil_last_error(), c.message);
        if (c.region_message == nullptr) continue;
        testutil::TempPath out;
        Region r{1, 0, 0, 612, 792};
        EXPECT_EQ(inkveil_regions(in.path(), out.path(), &r, 1, 0, 0, 0), 0);
        EXPECT_STREQ(inkveil_last_error(), c.region_message);
    }
}

TEST(Count, ArgumentChecksInOrder) {
    TempFile in(testutil::simple_pdf({shows(1)}));
    EXPECT_EQ(inkveil_count_matches(nullptr, nullptr), -1);
    EXPECT_STREQ(inkveil_last_error(), "NULL path argument");
    EXPECT_EQ(inkveil_count_matches(nullptr, ""), -1);
    EXPECT_STREQ(inkveil_last_error(), "NULL path argument");
    for (const char *search : {(const char *)nullptr, ""}) {
        EXPECT_EQ(inkveil_count_matches(in.path(), search), -1);
        EXPECT_STREQ(inkveil_last_error(), "search_text cannot be empty");
    }
    // A missing file is the loader's failure.
    EXPECT_EQ(inkveil_count_matches("/nonexistent/in.pdf", "x"), -1);
    EXPECT_NE(std::string(inkveil_last_error()).find("/nonexistent/in.pdf"), std::string::npos);
}

TEST(Count, SurvivesTruncatedAndCorruptedInput) {
    // Forms, nested resources and annotations cut short or with bytes
    // replaced at every point: any result is fine, but it must be a result
    // (with a message when it is a failure), never a crash or an over-read.
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 8 0 R >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [9 0 R 10 0 R] >>"},
        {4, stream_body("", "BT /F1 12 Tf (Secret) Tj ET")},
        {5, stream_body("/Subtype /Form /Resources << /XObject << /X 6 0 R >> >>", shows(1))},
        {6, stream_body("/Subtype /Form /Resources << /XObject 7 0 R >>", shows(1))},
        {7, "<< /Y 5 0 R /Z 6 0 R >>"},
        {8, "<< /XObject << /Fm1 5 0 R >> >>"},
        {9, "<< /AP << /N 6 0 R >> >>"},
        {10, "<< /AP 11 0 R >>"},
        {11, "<< /N 5 0 R >>"},
    };
    const std::string pdf = testutil::build_pdf(objs, "/Root 1 0 R");
    {
        TempFile whole(pdf);
        EXPECT_EQ(inkveil_count_matches(whole.path(), "secret"), 3);
    }
    for (size_t cut = 0; cut < pdf.size(); cut += 3) {
        for (int variant = 0; variant < 3; variant++) {
            std::string bad = pdf;
            if (variant == 0) bad.resize(cut);
            if (variant == 1) bad[cut] = '9';
            if (variant == 2) bad[cut] = '<';
            TempFile in(bad);
            int n = inkveil_count_matches(in.path(), "secret");
            EXPECT_GE(n, -1);
            if (n < 0) {
                EXPECT_STRNE(inkveil_last_error(), "") << cut;
            }
        }
    }
}
