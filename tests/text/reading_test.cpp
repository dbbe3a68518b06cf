// The second reading, in the order of the page: what it finds that the
// order drawn misses (text drawn out of order, columns drawn line by line),
// what it must not join (columns side by side, cells of a row), rotated and
// two-byte text, and hostile coordinates and sizes.
#include "text/reading.h"

#include <gtest/gtest.h>

#include <string>

#include "text/textscan.h"
#include "text_fixture.h"

using namespace inkveil;

namespace {

struct Found {
    int64_t drawn = -1, placed = -1;
};

Found read(const std::string &content, const char *search) {
    static textfix::FontDoc fd;
    SearchText st;
    EXPECT_EQ(search_prepare(search, &st), 0);
    TextCache cache;
    Found f;
    const uint8_t *d = reinterpret_cast<const uint8_t *>(content.data());
    EXPECT_EQ(text_check_matches(&fd.doc, &cache, d, static_cast<int64_t>(content.size()), fd.res, st, &f.drawn,
                                 &f.placed),
              0);
    // The order-drawn count is text_count_matches's.
    int64_t count = -1;
    EXPECT_EQ(text_count_matches(&fd.doc, &cache, d, static_cast<int64_t>(content.size()), fd.res, st, &count), 0);
    EXPECT_EQ(count, f.drawn);
    return f;
}

// Helvetica 12 (/F1): "Jane " is 29.35 wide, "Jane" 22.68.
std::string at(double x, double y, const char *text, const char *font = "/F1 12 Tf") {
    return "BT " + std::string(font) + " " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
           ") Tj ET ";
}

}  // namespace

TEST(Reading, InTheOrderOfThePage) {
    const std::string kHuge = "1" + std::string(300, '0');  // 1e300: numbers have no exponents
    struct Case {
        const char *what;
        std::string content;
        const char *search;
        int64_t drawn, placed;
    } cases[] = {
        {"in order", at(72, 700, "meant for Jane") + at(72, 686, "Doe only"), "jane doe", 1, 1},
        {"drawn back to front", at(101.35, 700, "Doe") + at(72, 700, "Jane "), "jane doe", 0, 1},
        {"lines drawn bottom up", at(72, 686, "Doe only") + at(72, 700, "for Jane"), "jane doe", 0, 1},
        {"hyphenated, bottom up", at(72, 686, "fidential") + at(72, 700, "con-"), "confidential", 0, 1},
        // Two columns drawn line by line: the first column's lines read on.
        {"columns line by line",
         at(72, 700, "for Jane") + at(320, 700, "right one") + at(72, 686, "Doe left") + at(320, 686, "right two"),
         "jane doe", 0, 1},
        // ... and nothing joins across the gutter, whatever the order.
        {"columns side by side", at(72, 700, "left Jane") + at(320, 700, "Doe right"), "jane doe", 0, 0},
        {"column end to next column",
         at(72, 700, "left Jane") + at(320, 686, "Doe right") + at(72, 686, "left two"), "jane doe", 0, 0},
        {"cells of a row", at(72, 700, "Jane") + at(200, 700, "Doe"), "jane doe", 0, 0},
        {"a line far below", at(72, 700, "Jane") + at(72, 600, "Doe"), "jane doe", 0, 0},
        // Rotated text reads along its own baseline.
        {"rotated, back to front",
         "BT /F1 12 Tf 0 1 -1 0 300 429.35 Tm (Doe) Tj ET BT /F1 12 Tf 0 1 -1 0 300 400 Tm (Jane ) Tj ET", "jane doe",
         0, 1},
        // Two-byte glyphs are placed one by one (0x33 's', 0x25 'e', 0x23 'c', 0x32 'r', 0x34 't').
        {"two-byte, back to front",
         "BT /F4 10 Tf 130 700 Td <003200250034> Tj ET BT /F4 10 Tf 100 700 Td <003300250023> Tj ET", "secret", 0,
         1},
        // A glyph without text and a control character read as nothing.
        {"control inside", at(72, 700, "Sec\\000r\\011et"), "secret", 1, 1},
        // Hostile places and sizes: huge ones are places like others (the
        // walker keeps every place finite); at a size of 0 glyphs join
        // where they stand at one point.
        {"huge coordinates", "BT /F1 12 Tf " + kHuge + " " + kHuge + " Td (Jane) Tj 22.68 0 Td ( Doe) Tj ET",
         "jane doe", 1, 1},
        {"past what a double holds", "BT /F1 12 Tf " + kHuge + "0000000 0 Td " + kHuge + "0000000 0 Td (Jane Doe) Tj ET",
         "jane doe", 1, 1},
        {"size 0", "BT (Jane) Tj ( Doe) Tj ET", "jane doe", 1, 1},
        {"size 0, apart", "BT (Jane) Tj ET BT 5 0 Td ( Doe) Tj ET", "jane doe", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Found f = read(c.content, c.search);
        EXPECT_EQ(f.drawn, c.drawn);
        EXPECT_EQ(f.placed, c.placed);
    }
}

// Ten thousand lines on one baseline, and glyphs in random places: the
// reading ends (n log n), whatever it finds.
TEST(Reading, ManyPiecesOnOneBaseline) {
    std::string c;
    for (int i = 0; i < 10000; i++) c += at(72, 700, i % 2 ? "ret and more" : "a Sec");
    const Found f = read(c, "secret");
    EXPECT_EQ(f.drawn, 0);
    EXPECT_GE(f.placed, 0);
    std::string r;
    unsigned s = 7;
    for (int i = 0; i < 20000; i++) {
        s = s * 1103515245u + 12345u;
        const char glyph[2] = {"secret"[i % 6], 0};
        r += at(s % 600, (s >> 10) % 800, glyph);
    }
    const Found g = read(r, "secret");
    EXPECT_GE(g.placed, 0);
}
