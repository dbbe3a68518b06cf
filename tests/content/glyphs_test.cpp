// Glyph extraction (escapes, hex pairs, source ranges, placement) and hit
// testing (matching, blanking, cover rectangles, region bounds).
#include "content/glyphs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "text/font_widths.h"

using namespace inkveil;

namespace {

std::vector<uint8_t> bytes(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

struct Parsed {
    std::vector<int> codes;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    int64_t next;
};

Parsed parse(const std::string &s) {
    std::vector<uint8_t> d = bytes(s);
    GlyphVec gv;
    double pen = 0;
    Parsed p;
    p.next = s[0] == '('
                 ? parse_literal_glyphs(d.data(), (int64_t)d.size(), 0, &pen, nullptr, &gv, 0, 10)
                 : parse_hex_glyphs(d.data(), (int64_t)d.size(), 0, &pen, nullptr, &gv, 0, 10);
    for (int i = 0; i < gv.count; i++) {
        p.codes.push_back(gv.items[i].code);
        p.ranges.push_back({gv.items[i].start, gv.items[i].end});
    }
    return p;
}

// Parses s, runs the matcher and returns the blanked bytes.
std::string redact(const std::string &s, const char *search, RectVec *rects, int64_t *counter,
                   const int16_t *table = nullptr, double fs = 10, double x = 0, double y = 0) {
    std::vector<uint8_t> d = bytes(s);
    GlyphVec gv;
    if (s[0] == '(')
        parse_literal_glyphs(d.data(), (int64_t)d.size(), 0, &x, table, &gv, y, fs);
    else
        parse_hex_glyphs(d.data(), (int64_t)d.size(), 0, &x, table, &gv, y, fs);
    process_glyphs(d.data(), &gv, search, search ? (int)strlen(search) : 0, rects, nullptr, fs, 0,
                   1, counter);
    return std::string(d.begin(), d.end());
}

}  // namespace

TEST(Glyphs, PlacesGlyphsByWidthAndFontSize) {
    std::vector<uint8_t> d = bytes("(Hello)");
    GlyphVec gv;
    double pen = 100;
    EXPECT_EQ(parse_literal_glyphs(d.data(), 7, 0, &pen, nullptr, &gv, 700, 10), 7);
    ASSERT_EQ(gv.count, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_DOUBLE_EQ(gv.items[i].x, 100 + 5 * i);
        EXPECT_DOUBLE_EQ(gv.items[i].y, 700);
        EXPECT_DOUBLE_EQ(gv.items[i].advance, 5);
        EXPECT_EQ(gv.items[i].is_hex, 0);
    }
    EXPECT_DOUBLE_EQ(pen, 125);

    // With a table the advance is the entry in thousandths of the size;
    // codes the table has no width for fall back to half an em.
    d = bytes("<41810A>");
    GlyphVec hv;
    pen = 0;
    parse_hex_glyphs(d.data(), 8, 0, &pen, helvetica_widths, &hv, 0, 12);
    ASSERT_EQ(hv.count, 3);
    EXPECT_DOUBLE_EQ(hv.items[0].advance, 0.667 * 12);
    EXPECT_DOUBLE_EQ(hv.items[1].advance, 6);
    EXPECT_DOUBLE_EQ(hv.items[2].advance, 6);
    EXPECT_EQ(hv.items[0].is_hex, 1);
}

TEST(Glyphs, LiteralStringsEscapesAndRanges) {
    using R = std::vector<std::pair<int64_t, int64_t>>;
    struct Case {
        std::string in;
        std::vector<int> codes;
        R ranges;  // empty: not checked
        int64_t next;
    } cases[] = {
        {"(a\\(b\\)c)", {'a', '(', 'b', ')', 'c'}, {{1, 2}, {2, 4}, {4, 5}, {5, 7}, {7, 8}}, 9},
        {"(a(b)c)x", {'a', 'b', 'c'}, {{1, 2}, {3, 4}, {5, 6}}, 7},
        {"(\\101\\102)", {65, 66}, {{1, 5}, {5, 9}}, 10},
        {"(\\0)", {}, {}, 4},
        {"(\\000)", {}, {}, 6},
        {"(\\400)", {}, {}, 6},  // 256 keeps its low 8 bits: 0, no glyph
        {"(\\777\\1234)", {255, 83, '4'}, {{1, 5}, {5, 9}, {9, 10}}, 11},
        {"(\\7x)", {7, 'x'}, {{1, 3}, {3, 4}}, 5},
        {"(\\n\\r\\t\\b\\f\\\\)", {10, 13, 9, 8, 12, 92}, {}, 14},
        {"(\\q)", {'q'}, {{1, 3}}, 4},
        {"(ab\\\ncd)", {'a', 'b', 'c', 'd'}, {{1, 2}, {2, 3}, {5, 6}, {6, 7}}, 8},
        {"(ab\\\r\ncd)", {'a', 'b', 'c', 'd'}, {{1, 2}, {2, 3}, {6, 7}, {7, 8}}, 9},
        {"(ab\\\rcd)", {'a', 'b', 'c', 'd'}, {}, 8},
        {std::string("(a\0b)", 5), {'a', 0, 'b'}, {}, 5},  // a raw NUL is a glyph
        {"(abc", {'a', 'b', 'c'}, {}, 4},                  // unterminated: content length
        {"(a(b)", {'a', 'b'}, {}, 5},
        {"(ab\\", {'a', 'b'}, {}, 3},  // final lone backslash: its own offset
        {"(\\12", {10}, {{1, 4}}, 4},  // octal cut short by the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        Parsed p = parse(c.in);
        EXPECT_EQ(p.codes, c.codes);
        if (!c.ranges.empty()) {
            EXPECT_EQ(p.ranges, c.ranges);
        }
        EXPECT_EQ(p.next, c.next);
    }
}

TEST(Glyphs, HexStringsPairsAndOddDigit) {
    using R = std::vector<std::pair<int64_t, int64_t>>;
    struct Case {
        std::string in;
        std::vector<int> codes;
        R ranges;
        int64_t next;
    } cases[] = {
        {"<48 65 6C>", {0x48, 0x65, 0x6C}, {{1, 3}, {4, 6}, {7, 9}}, 10},
        {"<414>", {0x41, 0x40}, {{1, 3}, {3, 4}}, 5},
        {"<4 1>", {0x41}, {{1, 4}}, 5},
        {"<zz4g1>", {0x41}, {{3, 6}}, 7},
        {"<00>", {0}, {{1, 3}}, 4},  // unlike an escape, a hex zero is a glyph
        {"<>", {}, {}, 2},
        {"<41", {0x41}, {{1, 3}}, 3},
        {"<4", {0x40}, {{1, 2}}, 2},  // lone digit at the end reaches the content end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        Parsed p = parse(c.in);
        EXPECT_EQ(p.codes, c.codes);
        EXPECT_EQ(p.ranges, c.ranges);
        EXPECT_EQ(p.next, c.next);
    }
}

TEST(Glyphs, MatchBlanksAndCoversWithRectangle) {
    RectVec rects;
    int64_t counter = 0;
    EXPECT_EQ(redact("(hello world)", "HELLO", &rects, &counter, helvetica_widths, 12, 100, 700),
              "(      world)");
    ASSERT_EQ(rects.count, 1);
    EXPECT_EQ(counter, 1);
    EXPECT_FLOAT_EQ(rects.items[0].x, 99);
    EXPECT_FLOAT_EQ(rects.items[0].y, 696);
    EXPECT_FLOAT_EQ(rects.items[0].width, 27.344f);
    EXPECT_FLOAT_EQ(rects.items[0].height, 15.8f);
}

TEST(Glyphs, MatchingIsLeftmostNonOverlappingAsciiCaseless) {
    struct Case {
        std::string in;
        const char *search;
        std::string out;
        int matches;
    } cases[] = {
        {"(aaaa)", "aa", "(    )", 2},
        {"(aaa)", "aa", "(  a)", 1},
        {"(ab)", "abc", "(ab)", 0},  // longer than the run
        {"(AbC)", "aBc", "(   )", 1},
        {"(\xC4)", "\xE4", "(\xC4)", 0},  // only A-Z fold
        {"(@[)", "`{", "(@[)", 0},
        {"(\\101B)", "ab", "(     )", 1},  // an escape blanks to as many spaces
        {"(a(b)c)", "abc", "( ( ) )", 1},  // nesting parentheses stay
        {"<41>", "A", "<20>", 1},
        {"<414>", "A@", "<202>", 1},  // a lone final digit is a space code too
        {"<4 1>", "A", "<2 0>", 1},   // each digit of a split pair is replaced
        // The glyphs after a split pair keep their pairing (and so their codes).
        {"<4 1 42>", "A", "<2 0 42>", 1},
        {"<7x3 7 3>", "s", "<2x0 2 0>", 2},
        {"(ab)", "", "(ab)", 0},
        {"(ab)", nullptr, "(ab)", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        RectVec rects;
        int64_t counter = 0;
        EXPECT_EQ(redact(c.in, c.search, &rects, &counter), c.out);
        EXPECT_EQ(rects.count, c.matches);
        EXPECT_EQ(counter, c.matches);
    }
    RectVec rects;  // the counter is optional
    EXPECT_EQ(redact("(ab)", "b", &rects, nullptr), "(a )");
    EXPECT_EQ(rects.count, 1);
}

TEST(Glyphs, RectangleSizesHaveAFloorAndHugeValuesStayDefined) {
    // A negative font size would make both sizes negative: they stop at 1.
    RectVec rects;
    redact("(ab)", "ab", &rects, nullptr, nullptr, -100, 0, 0);
    ASSERT_EQ(rects.count, 1);
    EXPECT_FLOAT_EQ(rects.items[0].width, 1);
    EXPECT_FLOAT_EQ(rects.items[0].height, 1);

    // Positions beyond the float range become infinite, not undefined.
    RectVec big;
    redact("(ab)", "ab", &big, nullptr, nullptr, 10, 1e300, -1e300);
    ASSERT_EQ(big.count, 1);
    EXPECT_TRUE(std::isinf(big.items[0].x) && big.items[0].x > 0);
    EXPECT_TRUE(std::isinf(big.items[0].y) && big.items[0].y < 0);
}

TEST(Glyphs, RegionBoundsUseFloatArithmeticAndTruncatedPage) {
    struct Case {
        Region r;
        int page;
        double x, y;
        bool hit;
    } cases[] = {
        {{1, 50, 100, 20, 10}, 1, 49, 98, true},  // both lower bounds are inclusive
        {{1, 50, 100, 20, 10}, 1, 48.99, 100, false},
        {{1, 50, 100, 20, 10}, 1, 71, 112, true},
        {{1, 50, 100, 20, 10}, 1, 71.01, 105, false},
        {{1, 50, 100, 20, 10}, 1, 60, 97.99, false},
        {{1, 50, 100, 20, 10}, 1, 60, 112.01, false},
        {{2.9f, 50, 100, 20, 10}, 2, 60, 105, true},
        {{2.9f, 50, 100, 20, 10}, 3, 60, 105, false},
        {{-0.5f, 50, 100, 20, 10}, 0, 60, 105, true},
        {{NAN, 50, 100, 20, 10}, 0, 60, 105, false},
        {{1e10f, 50, 100, 20, 10}, INT_MAX, 60, 105, false},
        // 2^24 + 1 + 1 is still 2^24 in float: the upper bound stays 2^24.
        {{1, 16777216.0f, 0, 1, 1}, 1, 16777216, 0, true},
        {{1, 16777216.0f, 0, 1, 1}, 1, 16777217, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.page << " " << c.x << "," << c.y);
        std::vector<uint8_t> d = bytes("(a)");
        GlyphVec gv;
        double pen = c.x;
        parse_literal_glyphs(d.data(), 3, 0, &pen, nullptr, &gv, c.y, 10);
        RectVec rects;
        process_glyphs(d.data(), &gv, nullptr, 0, &rects, &c.r, 10, 1, c.page, nullptr);
        EXPECT_EQ(d[1], c.hit ? ' ' : 'a');
        EXPECT_EQ(rects.count, 0);  // regions are painted by the rewriter, not here
    }

    // Every region is consulted for a glyph the earlier ones miss.
    Region two[] = {{1, 0, 0, 5, 5}, {1, 100, 0, 5, 5}};
    std::vector<uint8_t> d = bytes("(ab)");
    GlyphVec gv;
    double pen = 0;
    parse_literal_glyphs(d.data(), 4, 0, &pen, nullptr, &gv, 0, 200);  // b at x = 100
    RectVec rects;
    process_glyphs(d.data(), &gv, nullptr, 0, &rects, two, 200, 2, 1, nullptr);
    EXPECT_EQ(std::string(d.begin(), d.end()), "(  )");
}

TEST(Glyphs, ArraysGrowByDoublingAndFailWithoutWriting) {
    GlyphVec gv;
    Glyph g{};
    for (int i = 0; i < 65; i++) {
        g.code = static_cast<uint8_t>(i);
        ASSERT_EQ(glyphvec_push(&gv, g), 0);
        EXPECT_EQ(gv.capacity, i < 64 ? 64 : 128);
    }
    EXPECT_EQ(gv.items[64].code, 64);

    RectVec rv;
    for (int i = 0; i < 17; i++) {
        ASSERT_EQ(rectvec_push(&rv, CoverRect{float(i), 0, 0, 0}), 0);
        EXPECT_EQ(rv.capacity, i < 16 ? 16 : 32);
    }
    EXPECT_EQ(rv.items[16].x, 16);

    // A full array that cannot double reports failure, sets oom and leaves
    // its block alone.
    GlyphVec full;
    full.count = full.capacity = INT_MAX / 2 + 1;
    EXPECT_EQ(glyphvec_push(&full, g), -1);
    EXPECT_EQ(full.oom, 1);
    EXPECT_EQ(full.items, nullptr);
    full.count = full.capacity = 0;

    RectVec rfull;
    rfull.count = rfull.capacity = INT_MAX / 2 + 1;
    EXPECT_EQ(rectvec_push(&rfull, CoverRect{}), -1);
    EXPECT_EQ(rfull.oom, 1);
    rfull.count = rfull.capacity = 0;
}
