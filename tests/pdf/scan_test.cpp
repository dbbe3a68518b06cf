// Lexical primitives, checked against small byte strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "pdf/scan.h"

using namespace inkveil;

namespace {
const uint8_t *B(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }
int64_t L(const std::string &s) { return static_cast<int64_t>(s.size()); }
}  // namespace

TEST(Scan, KeywordBoundaries) {
    struct Case {
        std::string text;
        const char *kw;
        int64_t start;
        int64_t want;
    } cases[] = {
        {"12 0 obj", "obj", 0, 5},  {"endobj", "obj", 0, -1},   {"obj2", "obj", 0, -1},
        {"1 0 obj<<", "obj", 0, 4}, {"obj", "obj", 0, 0},       {"xobj obj", "obj", -5, 5},
        {"ob", "obj", 0, -1},       {"a obj", "obj", 3, -1},    {"trailer<<", "trailer", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find_kw(B(c.text), L(c.text), c.start, c.kw), c.want) << c.text;
    std::string s = "1 0 obj\n";
    EXPECT_EQ(kw_at(B(s), 4, L(s), "obj"), 1);
    EXPECT_EQ(kw_at(B(s), -1, L(s), "obj"), 0);
    EXPECT_EQ(kw_at(B(s), 6, L(s), "obj"), 0);  // does not fit
}

// Keywords are found by their two ends first: against a plain scan, over
// random texts made of keyword pieces, at every length and start.
TEST(Scan, KeywordSearchAgreesWithAPlainScan) {
    std::mt19937 rng(5);
    const char *pieces[] = {"obj", "endobj", "ob", "j", "o", "e", "x", "1", " ", "\n", "stream",
                            "endstream", "R", "m", "s", "trailer", "tr"};
    const char *keywords[] = {"obj", "endobj", "stream", "endstream", "R", "trailer", "xref"};
    auto plain = [](const std::string &t, int64_t start, const std::string &kw) -> int64_t {
        const int64_t k = static_cast<int64_t>(kw.size());
        const int64_t n = static_cast<int64_t>(t.size());
        for (int64_t p = start < 0 ? 0 : start; p + k <= n; p++) {
            if (t.compare(static_cast<size_t>(p), static_cast<size_t>(k), kw) != 0) continue;
            auto alnum = [&](int64_t i) { return std::isalnum(static_cast<unsigned char>(t[i])) != 0; };
            if ((p == 0 || !alnum(p - 1)) && (p + k == n || !alnum(p + k))) return p;
        }
        return -1;
    };
    for (int iter = 0; iter < 20000; iter++) {
        std::string t;
        const int parts = static_cast<int>(rng() % 30);
        for (int i = 0; i < parts; i++) t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        const char *kw = keywords[rng() % (sizeof keywords / sizeof *keywords)];
        const int64_t start = static_cast<int64_t>(rng() % (t.size() + 2)) - 1;
        ASSERT_EQ(find_kw(B(t), L(t), start, kw), plain(t, start, kw)) << "[" << t << "] " << kw;
    }
}

TEST(Scan, FindName) {
    struct Case {
        std::string text;
        const char *name;
        int64_t limit;
        int64_t want;
    } cases[] = {
        {"/Kids[", "Kids", 100, 0},       {"x /Kids", "Kids", 100, 2},
        {"/KidsX", "Kids", 100, -1},      {"/Kids#20", "Kids", 100, -1},
        {"/Type /Page", "Type", 100, 0},  {"/Types /Type/P", "Type", 100, 7},
        {"/Subtype", "Type", 100, -1},    {"/Names /N 5", "N", 100, 7},
        {"/KidsX", "Kids", 5, 0},  // the range ends right after the name
        {"/Kid", "Kids", 100, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find_name(B(c.text), L(c.text), 0, c.limit, c.name), c.want) << c.text;
}

// Names are found by the slash and their first byte first: against a
// plain scan, over random texts of name pieces, with every start and limit.
TEST(Scan, NameSearchAgreesWithAPlainScan) {
    std::mt19937 rng(6);
    const char *pieces[] = {"/", "/T", "/Type", "Type", "/Types", " ", "(", "<", "[", "/N", "N",
                            "x", "//", "/Ty", "\n"};
    const char *names[] = {"Type", "N", "T", "Ty", "", "Types"};
    auto ends = [](unsigned char c) {
        return c == ' ' || (c >= 9 && c <= 13) || std::strchr("()/<>[]", c) != nullptr;
    };
    for (int iter = 0; iter < 20000; iter++) {
        std::string t;
        const int parts = static_cast<int>(rng() % 30);
        for (int i = 0; i < parts; i++) t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        const std::string name = names[rng() % (sizeof names / sizeof *names)];
        const int64_t start = static_cast<int64_t>(rng() % (t.size() + 2)) - 1;
        const int64_t limit = static_cast<int64_t>(rng() % (t.size() + 3));
        const int64_t end = std::min(limit, L(t));
        int64_t want = -1;
        const int64_t k = static_cast<int64_t>(name.size());
        for (int64_t p = start < 0 ? 0 : start; p < end && want < 0; p++) {
            if (t[static_cast<size_t>(p)] != '/' || k > end - p - 1) continue;
            if (t.compare(static_cast<size_t>(p + 1), static_cast<size_t>(k), name) != 0) continue;
            if (p + 1 + k == end || ends(static_cast<unsigned char>(t[static_cast<size_t>(p + 1 + k)])))
                want = p;
        }
        ASSERT_EQ(find_name(B(t), L(t), start, limit, name.c_str()), want)
            << "[" << t << "] " << name << " " << start << " " << limit;
    }
}

TEST(Scan, FindNameTop) {
    struct Case {
        std::string text;
        int64_t want;
    } cases[] = {
        {"<< /A << /Type /X >> >>", -1},
        {"<< /Type /Page >>", 3},
        {"<< (a /Type b) /Type /P >>", 15},
        {"<< % /Type\n/Type /P >>", 11},
        {"<< /Type_2 /Type >>", 11},
        {"<< <2F54797065> /Type >>", 16},
        {"<< (unterminated /Type", -1},
        {"<< % comment to the end /Type", -1},
        {"<< <no close /Type", -1},
        {">> >> /Type", 6},  // depth never goes below 0
        {"/Type", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find_name_top(B(c.text), L(c.text), 0, L(c.text)), c.want) << c.text;
}

TEST(Scan, SkipPdfValue) {
    struct Case {
        std::string text;
        int64_t want;
    } cases[] = {
        {"12 0 R]", 6},          {"12 0 Rx", 2},        {"12 0 obj", 2},
        {"3.5 ", 3},             {"(a(b)c) x", 7},      {"(a\\)b) x", 6},
        {"<< /A <<>> >>x", 13},  {"<41> ", 4},          {"[1 [2] 3]x", 9},
        {"/Name/Next", 5},       {"   ", -1},           {"(open", 5},
        {"<< /A (>>) >>", 13},   {"<< /A", -1},         {"[1 2", -1},
        {"<41", -1},             {"true ", 4},          {") x", 0},
        {"\x0b x", 0},           {"  -7 0 R ", 8},      {"12 0 R", 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(skip_pdf_value(B(c.text), L(c.text), 0), c.want) << c.text;
}

TEST(Scan, DictionaryClose) {
    std::string s = "<< /S (>>) >>";
    EXPECT_EQ(rd_dict_close(B(s), L(s), 0, L(s)), 11);
    std::string nested = "<< /A << /B 1 >> >> rest";
    EXPECT_EQ(rd_dict_close(B(nested), L(nested), 0, L(nested)), 17);
    EXPECT_EQ(rd_dict_close(B(nested), L(nested), 0, 17), -1);  // limit cuts it
    struct Case {
        std::string text;
        int64_t want;
    } streams[] = {
        {"<< /L 1 >>stream", 10},
        {"<< /L 1 >>\r\nstream", 12},
        {"<< /L 1 >> stream", 11},
        {"<< /L 1 >> streams", -1},
        {"<< /L 1 >> 5 stream", -1},
        {"<< /L 1 stream", -1},
        {"< /L 1 >> stream", -1},
    };
    for (const Case &c : streams) EXPECT_EQ(dict_stream_kw(B(c.text), L(c.text), 0), c.want) << c.text;
}

TEST(Scan, ParseInt) {
    struct Case {
        std::string text;
        int64_t want;
        int64_t end;  // position afterwards
    } cases[] = {
        {"  -17 0 R", -17, 5},
        {"- 5", -1, 0},
        {"x", -1, 0},
        {"+42", 42, 3},
        {"-", -1, 0},
        {"\x0b" "5", -1, 0},
        {"9223372036854775807", INT64_MAX, 19},
        {"9223372036854775808", -1, 0},  // too long to be a number
        {"99999999999999999999999 0 obj", -1, 0},
        {"007", 7, 3},
    };
    for (const Case &c : cases) {
        int64_t pos = 0;
        EXPECT_EQ(parse_int_at(B(c.text), L(c.text), &pos), c.want) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
    std::string s = "5";
    int64_t pos = 1;
    EXPECT_EQ(parse_int_at(B(s), 1, &pos), -1);
}

TEST(Scan, ParseDouble) {
    struct Case {
        std::string text;
        double want;
        int64_t end;
    } cases[] = {
        {"-.5", -0.5, 3}, {".", 0.0, 0},  {"7.", 7.0, 2},   {".5", 0.5, 2},
        {"+3", 3.0, 2},   {"2.50", 2.5, 4}, {"-.25", -0.25, 4}, {"x", 0.0, 0},
        {" 12 ", 12.0, 3}, {"1e5", 1.0, 1},
    };
    for (const Case &c : cases) {
        int64_t pos = 0;
        EXPECT_DOUBLE_EQ(parse_double_at(B(c.text), L(c.text), &pos), c.want) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
    std::string z = "-0";
    int64_t pos = 0;
    EXPECT_TRUE(std::signbit(parse_double_at(B(z), L(z), &pos)));
}
