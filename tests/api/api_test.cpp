#include <gtest/gtest.h>

#include "inkveil.h"

TEST(Api, InitClearsError) {
    EXPECT_EQ(inkveil_text("a", "b", "", 0, 0, 0), 0);
    EXPECT_STRNE(inkveil_last_error(), "");
    EXPECT_EQ(inkveil_init(), 1);
    EXPECT_STREQ(inkveil_last_error(), "");
}
