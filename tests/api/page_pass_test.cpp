// The decoding budget when pages are read on several threads: each helper
// decodes against what the document had left when the pass began, and the
// pages are charged in page order afterwards, so the page at which a
// document runs out of budget, and the message, are the same as when one
// thread reads the pages in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/parallel.h"
#include "inkveil.h"
#include "support/testutil.h"

TEST(PagePass, TheBudgetRunsOutAtTheSamePageOnAnyNumberOfThreads) {
    // 80 pages that each inflate to 4 MB: the budget (64 times the file's
    // size plus 256 MB) runs out near page 70.
    const std::string filler(4 << 20, ' ');
    std::vector<std::string> pages;
    for (int i = 0; i < 80; i++) pages.push_back("BT (secret) Tj ET" + filler);
    testutil::TempFile in(testutil::simple_pdf(pages, true));
    std::string first;
    for (int threads : {1, 8}) {
        inkveil::set_pass_threads(threads);
        testutil::TempPath out;
        EXPECT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 0);
        const std::string text = inkveil_last_error();
        EXPECT_EQ(inkveil_count_matches(in.path(), "secret"), -1);
        EXPECT_EQ(std::string(inkveil_last_error()), text);
        if (threads == 1) {
            first = text;
            EXPECT_NE(first.find("page 70 content stream"), std::string::npos) << first;
            EXPECT_NE(first.find("the most this file may decode to"), std::string::npos) << first;
        } else {
            EXPECT_EQ(text, first);
        }
    }
    inkveil::set_pass_threads(0);
}
