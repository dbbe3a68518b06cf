// The one lookup of a dictionary's own keys, and the value ends it steps by.
#include "pdf/objquery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace inkveil;

namespace {

// Runs dict_find_key and pdf_value_end over tables of small byte strings and compares the offsets
// they give. Both take a pointer and a length, so the helper here exposes a string's bytes without
// copying, and the string must outlive the call.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

}  // namespace

TEST(DictLookup, FindsOnlyTheDictionarysOwnKeys) {
    struct Case {
        const char *dict, *key;
        // 1 means found with a whole value, 0 no such key at the top level, and -1 a key whose
        // value is absent, malformed or cut off by the range.
        int state;
        const char *value;
    } cases[] = {
        {"<< /A [<< /K 1 >>] /K 2 >>", "K", 1, "2"},
        {"<< /A << /K 1 >> >>", "K", 0, ""},
        {"<< /A (/K 1) % /K 3\n /K 4 0 R >>", "K", 1, "4 0 R"},
        {"<< /K#31 /x >>", "K1", 1, "/x"},
        {"<< 7 [/K 1] /K <41> >>", "K", 1, "<41>"},       // garbage where a key belongs
        {" %c\n<< /K << /A [1 2] >> /B 1 >>", "K", 1, "<< /A [1 2] >>"},
        {"<< /K >>", "K", -1, ""},
        {"<< /K ) >>", "K", -1, ""},
        {"<< /K [1 2", "K", -1, ""},                       // a value the range ends inside
        {"<< /A 1 /K", "K", -1, ""},
        {"[ /K 1 ]", "K", 0, ""},
    };
    for (const Case &c : cases) {
        const std::string d = c.dict;
        int64_t vs = -1, ve = -1;
        EXPECT_EQ(dict_find_key(bytes(d), static_cast<int64_t>(d.size()), 0, bytes(c.key),
                                static_cast<int64_t>(std::strlen(c.key)), &vs, &ve),
                  c.state)
            << c.dict;
        // The offsets are compared only for state 1; for the others the value column is just a
        // filler.
        if (c.state == 1) {
            EXPECT_EQ(d.substr(static_cast<size_t>(vs), static_cast<size_t>(ve - vs)), c.value) << c.dict;
        }
    }
}

// The one value end: a value read by the tokenizer's tokens, "n g R" whole.
TEST(DictLookup, PdfValueEnd) {
    struct Case {
        std::string text;
        // Offset just past the value, leading white space included: "  -7 0 R " gives 8. In "12 0
        // Rx" the R is no token of its own, so only "12" counts.
        int64_t want;
    } cases[] = {
        {"12 0 R]", 6},          {"12 0 Rx", 2},        {"12 0 obj", 2},
        {"3.5 ", 3},             {"(a(b)c) x", 7},      {"(a\\)b) x", 6},
        {"<< /A <<>> >>x", 13},  {"<41> ", 4},          {"[1 [2] 3]x", 9},
        {"/Name/Next", 5},       {"   ", -1},           {"(open", 5},
        {"<< /A (>>) >>", 13},   {"<< /A", -1},         {"[1 2", -1},
        {"<41", -1},             {"true ", 4},          {") x", -1},
        {"\x0b x", 1},           {"  -7 0 R ", 8},      {"12 0 R", 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pdf_value_end(bytes(c.text), static_cast<int64_t>(c.text.size()), 0), c.want) << c.text;
}
