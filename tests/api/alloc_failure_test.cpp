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
#include <string>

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
