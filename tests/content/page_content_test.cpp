// Page content assembly over small generated files: the byte layout of the
// joined streams, the recorded object numbers and the three results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "content/page_content.h"
#include "decode/filter.h"
#include "pdf/loader.h"
#include "support/testutil.h"

namespace {

using namespace inkveil;
using testutil::Obj;
using testutil::stream_body;

struct Assembled {
    int result;
    int failed;
    std::string out;
    std::vector<int64_t> nums;
};

Assembled assemble(const Document &doc, const ObjectEntry *page, int page_no,
                   int nums_cap = kPageContentRefs) {
    std::vector<int64_t> nums(static_cast<size_t>(nums_cap), -9);
    int count = -9;
    Assembled a{};
    GrowBuf out;
    a.result = get_page_content(&doc, page, &out, nums.data(), nums_cap, &count, page_no,
                                kRefusalText, &a.failed);
    if (out.data) a.out.assign(reinterpret_cast<char *>(out.data), static_cast<size_t>(out.length));
    nums.resize(static_cast<size_t>(count));
    a.nums = nums;
    return a;
}

// A file whose object 3 is a page with the given /Contents value (none when
// contents is empty), among a fixed set of stream and other objects.
std::string page_file(const std::string &contents, std::vector<Obj> extra = {}) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R" +
                (contents.empty() ? std::string() : " /Contents " + contents) + " >>"},
        {4, stream_body("", "BT ET")},
        {5, stream_body("", "q Q")},
        {6, stream_body("", "")},
        {7, "[1 2 3]"},
        {8, stream_body("/Filter /FlateDecode", testutil::zlib_compress("0 g"))},
        {9, stream_body("/Filter /FlateDecode", "broken")},
        {10, "[4 0 R 5 0 R]"},
        {11, "[4 0 R 99 0 R]"},
    };
    for (Obj &o : extra) objs.push_back(o);
    return testutil::build_pdf(objs, "/Root 1 0 R");
}

void load(const std::string &pdf, Document *doc) {
    testutil::TempFile f(pdf);
    ASSERT_EQ(doc_load(f.path(), doc), 0) << g_err;
}

TEST(PageContent, LayoutsAndRecordedNumbers) {
    struct Case {
        std::string contents;
        int result;
        std::string out;
        std::vector<int64_t> nums;
    } cases[] = {
        {"", 0, "", {}},
        {"[]", 0, "", {}},
        {"4 0 R", 1, "BT ET", {4}},  // a single stream gets no separator
        {"[4 0 R]", 1, "BT ET\n", {4}},
        {"[4 0 R 5 0 R]", 1, "BT ET\nq Q\n", {4, 5}},
        {"[4 0 R 6 0 R 5 0 R]", 1, "BT ET\nq Q\n", {4, 6, 5}},  // empty stream: no separator
        {"[4 0 R 5 R]", 1, "BT ET\nq Q\n", {4, 5}},     // no generation
        {"[4 0 R\r\n5\t0\fR]", 1, "BT ET\nq Q\n", {4, 5}},
        {"[8 0 R 4 0 R]", 1, "0 g\nBT ET\n", {8, 4}},   // a compressed piece is decoded
        {"8 0 R", 1, "0 g", {8}},
        // A reference to an array of streams: read as the array, and the
        // array object recorded with its streams.
        {"10 0 R", 1, "BT ET\nq Q\n", {10, 4, 5}},
        {"[0 0 R 4 0 R]", 1, "BT ET\n", {4}},
        {"[4 0 R", 1, "BT ET\n", {4}},                  // unclosed array runs to the range end
        {"6 0 R", 0, "", {6}},
        {"null", 0, "", {}},
        // Stray tokens go whole: the digit of a bare word, a name or a
        // string names no content stream.
        {"[x5 0 R 4 0 R]", 1, "BT ET\n", {4}},
        {"[/F5 0 R (5 0 R) 4 0 R]", 1, "BT ET\n", {4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("/Contents " + c.contents);
        Document doc;
        load(page_file(c.contents), &doc);
        ASSERT_EQ(doc.page_count, 1);
        Assembled a = assemble(doc, doc_find(&doc, 3), 1);
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.failed, 0);
        EXPECT_EQ(a.out, c.out);
        EXPECT_EQ(a.nums, c.nums);
    }
}

// Only the page's own /Contents counts: annotations written inline before it
// carry a /Contents of their own (a note's text), which names no content.
TEST(PageContent, NestedContentsKeysAreNotThePages) {
    struct Case {
        std::string page;
        int result;
        std::string out;
    } cases[] = {
        {"/Annots [<< /Subtype /Text /Contents (a note) >>] /Contents 4 0 R", 1, "BT ET"},
        {"/Annots [<< /Contents <</Contents 5 0 R>> >>] /Contents [4 0 R]", 1, "BT ET\n"},
        {"/Annots [<< /Subtype /Text /Contents (a note) >>]", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        Document doc;
        load(testutil::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                  {3, "<< /Type /Page /Parent 2 0 R " + c.page + " >>"},
                                  {4, stream_body("", "BT ET")},
                                  {5, stream_body("", "q Q")}},
                                 "/Root 1 0 R"),
             &doc);
        clear_error();
        Assembled a = assemble(doc, doc_find(&doc, 3), 1);
        EXPECT_EQ(a.result, c.result) << g_err;
        EXPECT_EQ(a.failed, 0);
        EXPECT_EQ(a.out, c.out);
    }
}

// Content that is named but cannot be had fails the page, naming it and the
// object: read as empty, the page would be rewritten from nothing.
TEST(PageContent, ContentThatCannotBeHadFails) {
    const std::string missing = "page 1 names content object 99, which the file does not hold";
    const std::string not_stream = "page 1 names content object 7, which is not a stream";
    const std::string unreadable = "page 1 has a /Contents entry that cannot be read";
    struct Case {
        std::string contents;
        std::string message;
        std::vector<int64_t> nums;  // recorded before the failure
    } cases[] = {
        {"99 0 R", missing, {99}},
        {"[4 0 R 99 0 R]", missing, {4, 99}},
        {"1 0 R", "page 1 names content object 1, which is not a stream", {1}},
        {"[7 0 R]", not_stream, {7}},
        // An array object is read for its streams; one it names is missing.
        {"11 0 R", missing, {11, 4, 99}},
        {"0 0 R", unreadable, {}},
        {"-4 0 R", unreadable, {}},
        {"<< /A 4 0 R >>", unreadable, {}},
        {"/Name", unreadable, {}},
        {"(4 0 R)", unreadable, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("/Contents " + c.contents);
        Document doc;
        load(page_file(c.contents), &doc);
        clear_error();
        Assembled a = assemble(doc, doc_find(&doc, 3), 1);
        EXPECT_EQ(a.result, -1);
        EXPECT_EQ(a.failed, 1);
        EXPECT_EQ(std::string(g_err), c.message);
        EXPECT_EQ(a.nums, c.nums);
    }
    // A key with no value at all, where the dictionary range ends.
    Document doc;
    load(testutil::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                              {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                              {3, "<< /Type /Page /Parent 2 0 R /Contents"}},
                             "/Root 1 0 R"),
         &doc);
    ASSERT_EQ(doc.page_count, 1);
    clear_error();
    EXPECT_EQ(assemble(doc, doc_find(&doc, 3), 1).result, -1);
    EXPECT_EQ(std::string(g_err), unreadable);
}

TEST(PageContent, DecodingFailureStopsWithThePageInTheMessage) {
    const std::string msg =
        "the page 2 content stream (object 9) could not be decompressed (/FlateDecode) \xE2\x80\x94 the "
        "text was not redacted";
    for (const char *contents : {"9 0 R", "[4 0 R 9 0 R 5 0 R]"}) {
        SCOPED_TRACE(contents);
        Document doc;
        load(page_file(contents), &doc);
        clear_error();
        Assembled a = assemble(doc, doc_find(&doc, 3), 2);
        EXPECT_EQ(a.result, -1);
        EXPECT_EQ(a.failed, 1);
        EXPECT_EQ(std::string(g_err), msg);
    }
    // Pieces before the failure stay for the caller to release.
    Document doc;
    load(page_file("[4 0 R 9 0 R 5 0 R]"), &doc);
    Assembled a = assemble(doc, doc_find(&doc, 3), 2);
    EXPECT_EQ(a.out, "BT ET\n");
    EXPECT_EQ(a.nums, (std::vector<int64_t>{4, 9}));
}

TEST(PageContent, LongArraysJoinEveryStreamAndRecordUpToTheCap) {
    // Seventy streams, objects 10..79, each holding its own number.
    std::vector<Obj> extra;
    std::string refs = "[";
    std::string expected;
    std::vector<int64_t> all;
    for (int64_t n = 10; n < 80; n++) {
        extra.push_back({n, stream_body("", std::to_string(n))});
        refs += std::to_string(n) + " 0 R ";
        expected += std::to_string(n) + "\n";
        all.push_back(n);
    }
    refs += "]";
    Document doc;
    load(page_file(refs, extra), &doc);
    Assembled a = assemble(doc, doc_find(&doc, 3), 1);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.out, expected);
    EXPECT_EQ(a.nums, std::vector<int64_t>(all.begin(), all.begin() + 64));

    Assembled wide = assemble(doc, doc_find(&doc, 3), 1, 80);
    EXPECT_EQ(wide.out, expected);
    EXPECT_EQ(wide.nums, all);
}

// A page object read from an object stream is searched in its own text.
TEST(PageContent, PageFromObjectStreamUsesItsOwnText) {
    Document doc;
    load(page_file(""), &doc);
    for (const char *text : {"<</Type/Page/Contents[4 0 R 5 0 R]>>", "<</Type/Page/Contents"}) {
        SCOPED_TRACE(text);
        ObjectEntry member{};
        member.num = 3;
        member.dict_off = -1;
        member.stream_kw_off = -1;
        member.in_objstm = 1;
        member.objstm_text = reinterpret_cast<const uint8_t *>(text);
        member.objstm_text_len = static_cast<int64_t>(std::strlen(text));
        Assembled a = assemble(doc, &member, 1);
        // The member's text ends the range: a key cut short there has no
        // value, and the page fails rather than reading as empty.
        bool full = std::strchr(text, '[') != nullptr;
        EXPECT_EQ(a.result, full ? 1 : -1);
        EXPECT_EQ(a.out, full ? "BT ET\nq Q\n" : "");
    }
}

}  // namespace
