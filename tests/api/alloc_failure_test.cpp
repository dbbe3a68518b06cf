// Allocation-failure injection: the library's own malloc and realloc calls
// fail in turn, the first, the second, the third... of one operation, and
// each time the operation must either succeed with the right answer or fail
// with an out-of-memory message. Nothing may crash, and the sanitizer build
// checks that nothing leaks.
//
// The test program is linked with --wrap=malloc --wrap=realloc, so every
// call from the statically linked library passes through here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "inkveil.h"
#include "support/testutil.h"

extern "C" {
void *__real_malloc(size_t n);
void *__real_realloc(void *p, size_t n);
}

namespace {
long g_countdown = -1;  // allocations left before the failing one; -1 = never fail

bool should_fail() {
    if (g_countdown < 0) return false;
    return g_countdown-- == 0;
}
}  // namespace

extern "C" void *__wrap_malloc(size_t n) { return should_fail() ? nullptr : __real_malloc(n); }
extern "C" void *__wrap_realloc(void *p, size_t n) {
    return should_fail() ? nullptr : __real_realloc(p, n);
}

TEST(AllocationFailure, CountingFailsCleanlyAtEveryAllocation) {
    std::string page1 = "BT /Helvetica 12 Tf 72 700 Td (a secret here) Tj [(sec) -20 (ret)] TJ ET";
    std::string page2 = "BT /F1 10 Tf (no match) Tj ET";
    testutil::TempFile in(testutil::simple_pdf({page1, page2}, true));
    ASSERT_EQ(inkveil_count_matches(in.path(), "secret"), 2);
    int failures = 0;
    for (long k = 0; k < 400; k++) {
        g_countdown = k;
        int n = inkveil_count_matches(in.path(), "secret");
        bool exhausted = g_countdown >= 0;  // the operation needed fewer allocations
        g_countdown = -1;
        if (n == -1) {
            failures++;
            // The file image itself is reported as a read error.
            std::string msg = inkveil_last_error();
            EXPECT_TRUE(msg.find("out of memory") != std::string::npos || msg.rfind("read error on ", 0) == 0)
                << "allocation " << k << ": " << msg;
        } else {
            EXPECT_EQ(n, 2) << "allocation " << k;
        }
        if (exhausted) break;
    }
    EXPECT_GT(failures, 3);
}

TEST(AllocationFailure, RedactionsFailCleanlyAtEveryAllocation) {
    // Pages, a form, an annotation with an appearance, metadata, bookmarks
    // and a form field: every phase of a redaction allocates.
    std::string page = "BT /Helvetica 12 Tf 72 700 Td (a secret here) Tj ET /Fm1 Do";
    std::vector<testutil::Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /Metadata 11 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /Fm1 5 0 R >> >>"
            " /Annots [6 0 R 7 0 R] >>"},
        {4, testutil::stream_body("/Filter /FlateDecode", testutil::zlib_compress(page))},
        {5, testutil::stream_body("/Type /XObject /Subtype /Form", "BT (form secret) Tj ET")},
        {6, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"},
        {7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /V (secret value) /AP << /N 8 0 R >> >>"},
        {8, testutil::stream_body("/Subtype /Form", "BT (secret) Tj ET")},
        {9, "<< /Type /Outlines /First 10 0 R >>"},
        {10, "<< /Title (secret chapter) /Parent 9 0 R >>"},
        {11, testutil::stream_body("/Type /Metadata", "secret xmp")},
    };
    testutil::TempFile in(testutil::build_pdf(objs, "/Root 1 0 R"));
    testutil::TempPath out;
    Region region{1, 0, 0, 100, 100};
    // A redaction that succeeds despite a failed allocation must write
    // exactly the file it writes when memory is plentiful.
    std::string expected[2];
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
    expected[0] = testutil::read_file(out.path());
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), &region, 1, 0, 0, 0), 1) << inkveil_last_error();
    expected[1] = testutil::read_file(out.path());
    for (int kind = 0; kind < 2; kind++) {
        int failures = 0;
        for (long k = 0; k < 2000; k++) {
            std::remove(out.path());
            g_countdown = k;
            int r = kind == 0 ? inkveil_text(in.path(), out.path(), "secret", 0, 0, 0)
                              : inkveil_regions(in.path(), out.path(), &region, 1, 0, 0, 0);
            bool exhausted = g_countdown >= 0;
            g_countdown = -1;
            std::string msg = inkveil_last_error();
            if (r == 0) {
                failures++;
                EXPECT_TRUE(msg.find("out of memory") != std::string::npos || msg.rfind("read error on ", 0) == 0)
                    << "allocation " << k << ": " << msg;
                EXPECT_FALSE(testutil::file_exists(out.path())) << "allocation " << k;
            } else {
                EXPECT_EQ(msg, "");
                EXPECT_EQ(testutil::read_file(out.path()), expected[kind]) << "allocation " << k;
            }
            if (exhausted) break;
        }
        EXPECT_GT(failures, 5) << kind;
    }
}
