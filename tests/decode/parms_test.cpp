// /DecodeParms reading: one dictionary, arrays matched to filters, nulls and
// defaults, and the values the reader refuses.
#include <gtest/gtest.h>

#include <string>

#include "decode/parms.h"

namespace {

using namespace inkveil;

struct Read {
    int rc;
    DecodeParms p;
};

// The whole text is handed over as the range to parse, from offset 0 to its size, and index is the
// position of the filter whose parameters are wanted.
Read read(const std::string &text, int index) {
    Read r{};
    r.rc = read_decode_parms(reinterpret_cast<const uint8_t *>(text.data()), 0,
                             static_cast<int64_t>(text.size()), index, &r.p);
    return r;
}

TEST(DecodeParms, ValuesArraysAndRefusals) {
    Read r = read(" << /Predictor 12 /Columns 5 /Colors 3 /BitsPerComponent 16 /EarlyChange 0 >>", 0);
    ASSERT_EQ(r.rc, kParmsOk);
    EXPECT_EQ(r.p.predictor.predictor, 12);
    EXPECT_EQ(r.p.predictor.columns, 5);
    EXPECT_EQ(r.p.predictor.colors, 3);
    EXPECT_EQ(r.p.predictor.bits_per_component, 16);
    EXPECT_FALSE(r.p.early_change);

    // Index 1 picks the second element, so the null counts as the first filter's entry. The result
    // replaces r whole: Colors comes back as 1, not the 3 read above.
    r = read("[null << /Predictor 2 /Columns 7 >> ]", 1);
    ASSERT_EQ(r.rc, kParmsOk);
    EXPECT_EQ(r.p.predictor.predictor, 2);
    EXPECT_EQ(r.p.predictor.columns, 7);
    EXPECT_EQ(r.p.predictor.colors, 1);  // default
    EXPECT_TRUE(r.p.early_change);

    // The first element, null, and an array too short for the filter: defaults.
    for (auto [text, index] : {std::pair{"[null <</Predictor 2>>]", 0}, {"null", 0},
                               {"[<</Predictor 12>>]", 1}, {"<< >>", 0}}) {
        r = read(text, index);
        EXPECT_EQ(r.rc, kParmsOk) << text;
        EXPECT_EQ(r.p.predictor.predictor, 1) << text;
    }
    // One dictionary serves whichever filter asks.
    EXPECT_EQ(read("<</Predictor 11>>", 1).p.predictor.predictor, 11);

    // A reference has its own code, whether it stands for the whole value, an array element or a
    // single entry, so a caller can tell it from broken syntax.
    const std::pair<const char *, int> refused[] = {
        {"12 0 R", kParmsIndirect},
        {"[12 0 R]", kParmsIndirect},
        {"<< /Columns 4 0 R >>", kParmsIndirect},
        {"", kParmsMalformed},
        {"/Predictor", kParmsMalformed},
        {"<< /Predictor 12", kParmsMalformed},
        {"<< /Predictor /Up >>", kParmsMalformed},
        {"<< /Columns -3 >>", kParmsMalformed},
        {"[<< /Predictor 12 >>", kParmsMalformed},
        {"[(x) <<>>]", kParmsMalformed},
    };
    for (auto [text, rc] : refused) {
        r = read(text, 0);
        EXPECT_EQ(r.rc, rc) << text;
        // A refusal must leave the defaults even when a good value came first: in "<< /Predictor
        // 12" the 12 is read before the closing ">>" turns out to be absent, yet the predictor is
        // still 1.
        EXPECT_EQ(r.p.predictor.predictor, 1) << text;
    }
}

}  // namespace
