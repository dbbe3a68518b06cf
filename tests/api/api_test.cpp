// The exported functions: argument checks and their order, the last-error
// text's lifecycle, and the failures reported once a document is loaded.
#include <gtest/gtest.h>

#include <string>

#include "inkveil.h"
#include "support/testutil.h"

using testutil::TempFile;
using testutil::TempPath;

namespace {

// Three pages is the count quoted in the "document has 3 pages" messages, so changing the list
// here breaks those expected texts.
std::string three_pages() {
    return testutil::simple_pdf({"BT (a) Tj ET", "BT (b) Tj ET", "BT (c) Tj ET"});
}

}  // namespace

// A failing call comes before both inkveil_init and inkveil_cleanup, so the empty text afterwards
// proves that each one cleared a message that was really there.
TEST(Api, InitAndCleanupClearTheError) {
    EXPECT_EQ(inkveil_text("a", "b", "", 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "search_text cannot be empty");
    EXPECT_EQ(inkveil_init(), 1);
    EXPECT_STREQ(inkveil_last_error(), "");
    EXPECT_EQ(inkveil_text("a", "b", nullptr, 0, 0, 0), 0);
    inkveil_cleanup();
    EXPECT_STREQ(inkveil_last_error(), "");
    // EXPECT_EQ on two char pointers compares addresses, while EXPECT_STREQ above compares text.
    EXPECT_EQ(inkveil_last_error(), inkveil_last_error());  // always the same buffer
}

// Most calls here break several rules at once, and the message that comes back shows which check
// runs first. The paths are checked last, so null paths can stand in wherever an earlier check
// should win.
TEST(Api, ArgumentChecksInOrder) {
    TempPath out;
    Region two[2] = {{1, 0, 0, 1, 1}, {1, 0, 0, 1, 1}};
    EXPECT_EQ(inkveil_text(nullptr, nullptr, "", 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "search_text cannot be empty");
    EXPECT_EQ(inkveil_region(nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "page number must be >= 1 (got 0)");
    // Page 1 passes, so the zero width is reported ahead of the null paths.
    EXPECT_EQ(inkveil_region(nullptr, nullptr, 1, 0, 0, 0, 1, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "invalid region dimensions: width and height must be positive");
    EXPECT_EQ(inkveil_region(nullptr, nullptr, 1, 0, 0, 1, 1, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "NULL path argument");
    EXPECT_EQ(inkveil_regions(nullptr, nullptr, nullptr, 2, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "NULL regions pointer with count > 0");
    // A null array is an error of its own only with a positive count; with count 0 the count is
    // blamed instead.
    EXPECT_EQ(inkveil_regions(nullptr, nullptr, nullptr, 0, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "region_count must be > 0 (got 0)");
    EXPECT_EQ(inkveil_regions(nullptr, nullptr, two, -1, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "region_count must be > 0 (got -1)");
    EXPECT_EQ(inkveil_regions("in", nullptr, two, 2, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "NULL path argument");
    EXPECT_EQ(inkveil_text(nullptr, out.path(), "x", 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "NULL path argument");
    EXPECT_FALSE(testutil::file_exists(out.path()));
}

TEST(Api, LoadedDocumentChecks) {
    TempFile in(three_pages());
    TempPath out;
    EXPECT_EQ(inkveil_region(in.path(), out.path(), 7, 0, 0, 10, 10, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "page 7 in regions[0] is out of range (document has 3 pages)");

    // Page 0 in an array passes the argument checks and is refused only against the loaded page
    // count, unlike page 0 given to inkveil_region. The index in the message is zero-based.
    Region regions[3] = {{1, 0, 0, 5, 5}, {0, 0, 0, 5, 5}, {2, 0, 0, 5, 5}};
    EXPECT_EQ(inkveil_regions(in.path(), out.path(), regions, 3, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "page 0 in regions[1] is out of range (document has 3 pages)");

    // The fractional page 1.99 is accepted, since the error names entry 1, whose height is 0.
    Region bad_size[2] = {{1.99f, 0, 0, 5, 5}, {3, 0, 0, 4, 0}};
    EXPECT_EQ(inkveil_regions(in.path(), out.path(), bad_size, 2, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "region 1 has invalid non-positive dimensions: 4.00x0.00");

    // 3e9 does not fit in an int, and converting it directly would be undefined behaviour; the
    // message shows it held at the largest int, 2147483647.
    Region huge[1] = {{3e9f, 0, 0, 5, 5}};
    EXPECT_EQ(inkveil_regions(in.path(), out.path(), huge, 1, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "page 2147483647 in regions[0] is out of range (document has 3 pages)");
    // A region that could only paint "nan" into the content is refused.
    Region nan_size[1] = {{1, 0, 0, __builtin_nanf(""), 5}};
    // NaN makes every ordered comparison false, so a plain "width <= 0" test would let it through.
    EXPECT_EQ(inkveil_regions(in.path(), out.path(), nan_size, 1, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "region 0 has invalid non-positive dimensions: nanx5.00");
    // The 5 x 5 size passes the dimension check, leaving the infinite x to the finite check.
    Region not_finite[2] = {{1, 0, 0, 5, 5}, {1, __builtin_inff(), 0, 5, 5}};
    EXPECT_EQ(inkveil_regions(in.path(), out.path(), not_finite, 2, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "region 1 has a position or size that is not a finite number");
    EXPECT_EQ(inkveil_region(in.path(), out.path(), 1, __builtin_nanf(""), 0, 5, 5, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "invalid region: position and size must be finite numbers");
    // An infinite width is greater than zero, so only the finite check can stop it.
    EXPECT_EQ(inkveil_region(in.path(), out.path(), 1, 0, 0, __builtin_inff(), 5, 0, 0, 0), 0);
    EXPECT_STREQ(inkveil_last_error(), "invalid region: position and size must be finite numbers");
    // Every call above was given the same output path, so this one check covers them all.
    EXPECT_FALSE(testutil::file_exists(out.path()));
}

TEST(Api, NoPagesAndLoaderFailures) {
    TempPath out;
    TempFile empty("");
    EXPECT_EQ(inkveil_text(empty.path(), out.path(), "x", 0, 0, 0), 0);
    EXPECT_EQ(std::string(inkveil_last_error()), std::string("empty input file: ") + empty.path());
    // Counting reports failure as -1 because 0 is a valid count.
    EXPECT_EQ(inkveil_count_matches(empty.path(), "x"), -1);
    EXPECT_EQ(std::string(inkveil_last_error()), std::string("empty input file: ") + empty.path());

    // The catalog has no /Pages entry, so the file loads with zero pages, which is reported before
    // page 1 can be called out of range.
    TempFile no_pages(testutil::build_pdf({{1, "<< /Type /Catalog >>"}}, "/Root 1 0 R"));
    EXPECT_EQ(inkveil_region(no_pages.path(), out.path(), 1, 0, 0, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(std::string(inkveil_last_error()), std::string("PDF has no pages: ") + no_pages.path());

    TempFile inline_kids(testutil::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [ << /Type /Page >> ] >>"}},
        "/Root 1 0 R"));
    // The escaped bytes are an em dash in UTF-8, and the comparison is byte for byte.
    const std::string inline_msg =
        std::string("page tree uses inline page dictionaries in /Kids \xE2\x80\x94 pages must be indirect objects: ");
    EXPECT_EQ(inkveil_text(inline_kids.path(), out.path(), "x", 0, 0, 0), 0);
    EXPECT_EQ(std::string(inkveil_last_error()), inline_msg + inline_kids.path());
    EXPECT_EQ(inkveil_count_matches(inline_kids.path(), "x"), -1);
    EXPECT_EQ(std::string(inkveil_last_error()), inline_msg + inline_kids.path());
    // The flag belongs to the document just loaded.
    EXPECT_EQ(inkveil_text(no_pages.path(), out.path(), "x", 0, 0, 0), 0);
    // A flag left over from inline_kids would bring back the inline page message here.
    EXPECT_EQ(std::string(inkveil_last_error()), std::string("PDF has no pages: ") + no_pages.path());
    EXPECT_FALSE(testutil::file_exists(out.path()));
}

TEST(Api, LongMessagesAreCut) {
    std::string path = "/nonexistent/" + std::string(2000, 'p');
    EXPECT_EQ(inkveil_count_matches(path.c_str(), "x"), -1);
    std::string msg = inkveil_last_error();
    // "cannot open " plus the 2013-character path is 2025 characters, cut to 1023, which with the
    // terminator makes 1024 bytes.
    EXPECT_EQ(msg.size(), 1023u);
    // rfind with position 0 can match only at the start, so this checks that the cut drops the
    // tail.
    EXPECT_EQ(msg.rfind("cannot open /nonexistent/ppp", 0), 0u);
}
