// The interpreter: the state the walker keeps (q/Q, cm, text state and
// matrices, paths, inline images, Do), and the boxes of placed glyphs in
// default user space.
#include "text/interp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "text_fixture.h"

using namespace inkveil;

namespace {

// Every operator of a walk over the fixture's page resources.
struct Walk {
    textfix::FontDoc fd;
    std::string content;
    TextCache cache;
    ContentWalker w;
    explicit Walk(const std::string &c, const Matrix &ctm = Matrix{}) : content(c) {
        EXPECT_EQ(walker_init(&w, &fd.doc, &cache, reinterpret_cast<const uint8_t *>(content.data()),
                              static_cast<int64_t>(content.size()), fd.res, ctm),
                  0);
    }
    const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(content.data()); }
    // The glyphs of every show operator, in order.
    std::vector<Glyph> glyphs() {
        std::vector<Glyph> all;
        WalkOp op;
        GlyphList gl;
        while (walker_next(&w, &op) > 0) {
            if (op.op != Op::Tj && op.op != Op::TJ && op.op != Op::Quote && op.op != Op::DQuote) continue;
            EXPECT_EQ(show_glyphs(data(), static_cast<int64_t>(content.size()), op.show, &gl), 0);
            for (int64_t i = 0; i < gl.count; i++) all.push_back(gl.items[i]);
        }
        return all;
    }
};

void expect_box(const Box &b, double x0, double y0, double x1, double y1) {
    EXPECT_NEAR(b.x0, x0, 1e-6);
    EXPECT_NEAR(b.y0, y0, 1e-6);
    EXPECT_NEAR(b.x1, x1, 1e-6);
    EXPECT_NEAR(b.y1, y1, 1e-6);
}

}  // namespace

TEST(Walker, GraphicsStateStackAndOperators) {
    std::string c;
    for (int i = 0; i < 100; i++) c += "q 1 0 0 1 1 0 cm ";
    for (int i = 0; i < 100; i++) c += "Q ";
    c += "Q 2 0 0 2 5 5 cm 0 0 m 10 0 l 0 20 10 10 re f /Im1 Do\n"
         "BI /W 2 /H 1 /IM true ID \x01(Secret)<< EI\n/GS1 gs";
    Walk w(c);
    WalkOp op;
    int depth_max = 0;
    int underflows = 0;
    std::vector<Op> tail;
    while (walker_next(&w.w, &op) > 0) {
        depth_max = std::max(depth_max, op.depth);
        underflows += op.underflow;
        if (op.op == Op::f) expect_box(op.path_box, 5, 5, 25, 65);
        if (op.op == Op::Do) {
            EXPECT_EQ(c.substr(op.name.start, op.name.end - op.name.start), "/Im1");
            EXPECT_DOUBLE_EQ(op.ctm.a, 2);
            EXPECT_DOUBLE_EQ(op.ctm.e, 5);
        }
        if (op.op == Op::InlineImage) {
            EXPECT_TRUE(op.closed);
            EXPECT_EQ(c.substr(op.dict_start, op.dict_end - op.dict_start), " /W 2 /H 1 /IM true ");
            EXPECT_EQ(c.substr(op.data_start, op.data_end - op.data_start), "\x01(Secret)<< ");
        }
        if (op.depth == 0 && op.op != Op::q && op.op != Op::Q) tail.push_back(op.op);
    }
    EXPECT_EQ(depth_max, 100);
    EXPECT_EQ(underflows, 1);  // the 101st Q
    // Past the saved states the pops keep the state they find; the first 64
    // levels restore theirs, so the CTM is the identity again before cm.
    EXPECT_EQ(walker_depth(&w.w), 0);
    const Matrix &m = walker_ctm(&w.w);
    EXPECT_DOUBLE_EQ(m.a, 2);
    EXPECT_DOUBLE_EQ(m.e, 5);
    const std::vector<Op> want = {Op::cm, Op::m, Op::l, Op::re, Op::f, Op::Do, Op::InlineImage, Op::gs};
    EXPECT_EQ(tail, want);
    EXPECT_EQ(walker_open_image(&w.w), -1);

    // An image without EI: what follows is read as content.
    Walk open("BI /W 1 ID (a) Tj");
    std::vector<Op> ops;
    while (walker_next(&open.w, &op) > 0) ops.push_back(op.op);
    EXPECT_EQ(ops, (std::vector<Op>{Op::InlineImage, Op::Tj}));
    EXPECT_GT(walker_open_image(&open.w), 0);
}

// The box of the first glyph of each content (and the origin of the last):
// Helvetica 'a' and 'b' are 556/1000 wide; without descriptor metrics a
// glyph reaches 0.25 of the size below the baseline and 0.9 above.
TEST(Walker, GlyphBoxesInDefaultUserSpace) {
    struct Case {
        const char *content;
        double x0, y0, x1, y1;  // first glyph
        double lx, ly;          // origin of the last glyph
    } cases[] = {
        {"BT /F1 10 Tf 100 700 Td (ab) Tj ET", 100, 697.5, 105.56, 709, 105.56, 700},
        {"BT /F1 1 Tf 10 0 0 10 100 700 Tm (ab) Tj ET", 100, 697.5, 105.56, 709, 105.56, 700},
        {"2 0 0 2 0 0 cm BT /F1 10 Tf 50 350 Td (ab) Tj ET", 100, 695, 111.12, 718, 111.12, 700},
        // The flip that cairo writes, undone by the text matrix.
        {"1 0 0 -1 0 842 cm BT /F1 10 Tf 1 0 0 -1 100 142 Tm (ab) Tj ET", 100, 697.5, 105.56, 709,
         105.56, 700},
        {"BT /F1 10 Tf 2 Tc 100 700 Td (ab) Tj ET", 100, 697.5, 107.56, 709, 107.56, 700},
        {"BT /F1 10 Tf 3 Tw 100 700 Td (a b) Tj ET", 100, 697.5, 105.56, 709, 111.34, 700},
        {"BT /F1 10 Tf 50 Tz 100 700 Td (ab) Tj ET", 100, 697.5, 102.78, 709, 102.78, 700},
        {"BT /F1 10 Tf 5 Ts 100 700 Td (ab) Tj ET", 100, 702.5, 105.56, 714, 105.56, 705},
        {"BT /F1 10 Tf 100 700 Td [(a) -1000 (b)] TJ ET", 100, 697.5, 105.56, 709, 115.56, 700},
        {"BT /F1 10 Tf 14 TL 100 700 Td (x) Tj (ab) ' ET", 100, 683.5, 105.56, 695, 105.56, 686},
        {"BT /F1 10 Tf 14 TL 100 700 Td 3 1 (a b) \" ET", 100, 686 - 2.5, 106.56, 686 + 9, 113.34, 686},
        // Rotated a quarter turn: the box around the turned glyph.
        {"BT /F1 10 Tf 0 1 -1 0 100 700 Tm (ab) Tj ET", 91, 700, 102.5, 705.56, 100, 705.56},
        // Text state survives ET and q/Q restores it.
        {"BT /F1 10 Tf ET q /F2 20 Tf Q BT 100 700 Td (ab) Tj ET", 100, 697.5, 105.56, 709, 105.56, 700},
        // A name that resolves to nothing: the default font, half an em.
        {"BT /X9 10 Tf 100 700 Td (ab) Tj ET", 100, 697.5, 105, 709, 105, 700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        Walk w(c.content);
        std::vector<Glyph> g = w.glyphs();
        ASSERT_GE(g.size(), 2u);
        // The " and ' rows show "x" first; their first glyph of interest is the second string's.
        const Glyph &first = std::string(c.content).find("(x)") != std::string::npos ? g[1] : g[0];
        expect_box(first.box, c.x0, c.y0, c.x1, c.y1);
        EXPECT_NEAR(g.back().ox, c.lx, 1e-6);
        EXPECT_NEAR(g.back().oy, c.ly, 1e-6);
    }
}

TEST(Walker, GlyphCodesTextSourceAndDisplacement) {
    Walk w("BT /F1 10 Tf 1 Tc [(a\\142) 250 <63>] TJ ET");
    std::vector<Glyph> g = w.glyphs();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[1].code, 'b');
    EXPECT_EQ(w.content.substr(g[1].src_start, g[1].src_end - g[1].src_start), "\\142");
    EXPECT_EQ(g[2].elem, 2);  // string, number, string
    // As a TJ number: the advance with Tc, in thousandths of the size.
    EXPECT_NEAR(g[0].tj, -(556 + 100), 1e-9);
    EXPECT_EQ(g[0].text_len, 1);
    // The walker moved the text matrix past the whole array.
    const double want = 5.56 + 1 + 5.56 + 1 - 2.5 + 5 + 1;
    EXPECT_NEAR(g[2].ox + g[2].advance, want, 1e-9);
}

// Hostile streams that a careless reader would take quadratic time over:
// a hundred thousand images without an end, and a hundred thousand
// distinct font names looked up in a font dictionary of as many entries.
TEST(Walker, HostileStreamsStayLinear) {
    std::string images;
    for (int i = 0; i < 100000; i++) images += "BI /W 1 ID x ";
    {
        Walk w(images + "BT (a) Tj ET");
        WalkOp op;
        int64_t shows = 0, opened = 0;
        while (walker_next(&w.w, &op) > 0) {
            shows += op.op == Op::Tj;
            opened += op.op == Op::InlineImage && !op.closed;
        }
        EXPECT_EQ(shows, 1);
        EXPECT_EQ(opened, 100000);
    }
    std::string fonts = "<< /Font << ";
    std::string content = "BT ";
    for (int i = 0; i < 100000; i++) {
        fonts += "/N" + std::to_string(i) + " 10 0 R ";
        content += "/N" + std::to_string(99999 - i) + " 9 Tf (a) Tj ";
    }
    fonts += ">> >>";
    content += "ET";
    textfix::FontDoc fd("", {{30, fonts}});
    ResourceRef res;
    res.buf = nullptr;
    const uint8_t *b = nullptr;
    int64_t s = 0, e = 0;
    ASSERT_TRUE(object_dict(&fd.doc, 30, &b, &s, &e));
    res.buf = b;
    res.start = s;
    res.end = e;
    TextCache cache;
    ContentWalker w;
    ASSERT_EQ(walker_init(&w, &fd.doc, &cache, reinterpret_cast<const uint8_t *>(content.data()),
                          static_cast<int64_t>(content.size()), res, Matrix{}),
              0);
    WalkOp op;
    int64_t helvetica = 0;
    while (walker_next(&w, &op) > 0)
        if (op.op == Op::Tj) helvetica += op.show.ts.font != nullptr && op.show.ts.font->adv[static_cast<unsigned char>('a')] == 0.556;
    EXPECT_EQ(helvetica, 100000);  // every name found, in object 10
}

// The walk keeps every saved state and operand up to its limits and stops
// past them, at the operator that would need what it cannot keep.
TEST(Interp, LimitsStopTheWalk) {
    auto repeat = [](const char *s, int64_t n) {
        std::string out;
        for (int64_t i = 0; i < n; i++) out += s;
        return out;
    };
    struct Case {
        const char *why;
        std::string content;
        int64_t ops;  // operators handed out before the end
        int end;      // the last walker_next
    } cases[] = {
        {"states up to the limit", repeat("q ", kWalkMaxDepth) + repeat("Q ", kWalkMaxDepth), 2 * kWalkMaxDepth, 0},
        {"one state past it", repeat("q ", kWalkMaxDepth + 1) + "Q", kWalkMaxDepth, kWalkTooDeep},
        {"operands up to the limit", repeat("0 ", kWalkMaxOperands) + "cm Q", 2, 0},
        {"one operand past it", "q " + repeat("0 ", kWalkMaxOperands + 1) + "cm Q", 1, kWalkTooManyOperands},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TextCache cache;
        ContentWalker w;
        ASSERT_EQ(walker_init(&w, nullptr, &cache, reinterpret_cast<const uint8_t *>(c.content.data()),
                              static_cast<int64_t>(c.content.size()), ResourceRef{}, Matrix{}),
                  0);
        WalkOp op;
        int64_t ops = 0;
        int r;
        while ((r = walker_next(&w, &op)) > 0) ops++;
        EXPECT_EQ(ops, c.ops);
        EXPECT_EQ(r, c.end);
        EXPECT_EQ(walker_next(&w, &op), c.end);  // and it stays stopped
    }
}
