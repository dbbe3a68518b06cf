// Text redactions, counts and the read-back read the pages of a long
// document on several threads and take the results in page order. Whatever
// the number of threads, the output bytes, the counts and the message of a
// failure must be those of reading the pages one after another on one
// thread. CI runs this program under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/parallel.h"
#include "inkveil.h"
#include "support/testutil.h"

namespace {

using testutil::Obj;

// A document of pages pages, each with its own compressed content stream;
// the pages listed in broken get a stream that does not inflate.
std::string long_document(int pages, const std::vector<int> &broken = {}) {
    std::vector<Obj> objs;
    std::string kids;
    for (int i = 0; i < pages; i++) kids += std::to_string(3 + 2 * i) + " 0 R ";
    objs.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    objs.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                           " >>"});
    for (int i = 0; i < pages; i++) {
        const int64_t page = 3 + 2 * i;
        objs.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                              "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
                              "/BaseFont /Helvetica >> >> >> /Contents " +
                                  std::to_string(page + 1) + " 0 R >>"});
        std::string content = "BT /F1 12 Tf 72 700 Td (page " + std::to_string(i + 1) + ") Tj";
        // Some pages hold the word, once or twice, one split by kerning.
        if (i % 3 == 0) content += " 0 -14 Td (a secret line) Tj";
        if (i % 7 == 0) content += " 0 -14 Td [(sec) -20 (ret)] TJ";
        content += " ET\n";
        bool bad = false;
        for (int b : broken) bad = bad || b == i + 1;
        objs.push_back({page + 1, testutil::stream_body("/Filter /FlateDecode",
                                              bad ? std::string("not deflate at all")
                                                  : testutil::zlib_compress(content))});
    }
    return testutil::build_pdf(objs, "/Root 1 0 R");
}

struct Outcome {
    int ok = 0;
    std::string bytes;
    std::string error;
};

Outcome redact_with(int threads, const testutil::TempFile &in) {
    inkveil::set_pass_threads(threads);
    testutil::TempPath out;
    Outcome o;
    o.ok = inkveil_text(in.path(), out.path(), "secret", 0, 0, 0);
    o.error = inkveil_last_error();
    if (o.ok) o.bytes = testutil::read_file(out.path());
    inkveil::set_pass_threads(0);
    return o;
}

int count_with(int threads, const testutil::TempFile &in, std::string *error) {
    inkveil::set_pass_threads(threads);
    const int n = inkveil_count_matches(in.path(), "secret");
    *error = inkveil_last_error();
    inkveil::set_pass_threads(0);
    return n;
}

}  // namespace

TEST(PagePassThreads, ManyThreadsGiveWhatOneThreadGives) {
    testutil::TempFile in(long_document(400));
    const Outcome one = redact_with(1, in);
    ASSERT_EQ(one.ok, 1) << one.error;
    for (int threads : {2, 5, 16}) {
        const Outcome many = redact_with(threads, in);
        ASSERT_EQ(many.ok, 1) << many.error;
        EXPECT_TRUE(many.bytes == one.bytes) << threads << " threads";
    }
    EXPECT_EQ(testutil::inflate_streams(one.bytes).find("secret"), std::string::npos);
    std::string e1, e16;
    const int expected = 134 + 58;  // every third page, every seventh page
    EXPECT_EQ(count_with(1, in, &e1), expected) << e1;
    EXPECT_EQ(count_with(16, in, &e16), expected) << e16;
}

TEST(PagePassThreads, TheFirstBrokenPageInOrderNamesTheFailure) {
    // Broken pages late and early in the document: whichever thread meets
    // one first, the message is about the first in page order.
    testutil::TempFile in(long_document(300, {290, 170, 171}));
    const Outcome one = redact_with(1, in);
    ASSERT_EQ(one.ok, 0);
    EXPECT_NE(one.error.find("page 170"), std::string::npos) << one.error;
    std::string count_one;
    EXPECT_EQ(count_with(1, in, &count_one), -1);
    for (int threads : {3, 16}) {
        const Outcome many = redact_with(threads, in);
        EXPECT_EQ(many.ok, 0);
        EXPECT_EQ(many.error, one.error) << threads << " threads";
        std::string count_many;
        EXPECT_EQ(count_with(threads, in, &count_many), -1);
        EXPECT_EQ(count_many, count_one) << threads << " threads";
    }
}
