// The JBIG2 decoder, on streams the test encoder writes (jbig2_writer.h):
// every kind of region decodes to the bitmap that was encoded, and to what
// the jbig2dec command (Debian's jbig2dec, a test oracle only) makes of the
// same stream, so that an encoder and decoder sharing one misreading of the
// format cannot pass together. Hostile streams end in a message within
// their limits. The oracle is skipped when missing, unless
// INKVEIL_REQUIRE_TOOLS is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/error.h"
#include "image/image_decode.h"
#include "image/ccitt.h"
#include "image/jbig2.h"
#include "image_support.h"
#include "jbig2_writer.h"
#include "support/testutil.h"

using jb2w::Bitmap;

namespace {

struct Decoded {
    int rc = -9;
    std::string err;
    Bitmap bm;
};

Decoded decode(const std::string &globals, const std::string &data, int w, int h) {
    Decoded d;
    inkveil::Samples s;
    if (inkveil::samples_alloc(&s, w, h, 1, 1) != 0) return d;
    inkveil::ImageBudget budget;
    budget.per_image = INT64_C(64) << 20;
    inkveil::clear_error();
    d.rc = inkveil::jbig2_decode_samples(reinterpret_cast<const uint8_t *>(globals.data()), static_cast<int64_t>(globals.size()),
                                         reinterpret_cast<const uint8_t *>(data.data()), static_cast<int64_t>(data.size()), w, h,
                                         budget, "page 1: image 5", &s);
    d.err = inkveil::g_err;
    d.bm = Bitmap(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) d.bm.set(x, y, ((s.data[y * s.row_bytes + x / 8] >> (7 - x % 8)) & 1) ? 0 : 1);
    return d;
}

bool have_oracle() {
    static const bool ok = testutil::run_program({"jbig2dec", "--version"}).status == 0;
    return ok;
}

// jbig2dec's reading of the embedded stream, as a bitmap (empty when it
// fails).
Bitmap oracle(const std::string &globals, const std::string &data) {
    testutil::TempFile page(data, "page.jb2");
    testutil::TempFile glob(globals, "globals.jb2");
    testutil::TempPath out("out.pbm");
    std::vector<std::string> argv = {"jbig2dec", "-q", "-t", "pbm", "-o", out.path()};
    if (globals.empty()) {
        argv.push_back("-e");
    } else {
        argv.push_back(glob.path());
    }
    argv.push_back(page.path());
    testutil::run_program(argv);
    if (!testutil::file_exists(out.path())) return Bitmap();
    imgtest::Pbm p = imgtest::read_pbm(testutil::read_file(out.path()));
    Bitmap b(p.width, p.height);
    const int rb = (p.width + 7) / 8;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            if (static_cast<size_t>(y * rb + x / 8) < p.rows.size())
                b.set(x, y, (static_cast<uint8_t>(p.rows[static_cast<size_t>(y * rb + x / 8)]) >> (7 - x % 8)) & 1);
    return b;
}

std::string first_difference(const Bitmap &a, const Bitmap &b) {
    if (a.w != b.w || a.h != b.h)
        return std::to_string(a.w) + "x" + std::to_string(a.h) + " against " + std::to_string(b.w) + "x" + std::to_string(b.h);
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++)
            if (a.at(x, y) != b.at(x, y)) return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

std::string page_segment(int w, int h, int flags = 0) { return jb2w::segment(0, 48, {}, 1, jb2w::page_info(w, h, flags)); }

// Symbols of three heights, some of them repeated on the page.
std::vector<Bitmap> glyphs() {
    std::vector<Bitmap> g;
    for (int i = 0; i < 6; i++) g.push_back(jb2w::pattern(5 + 2 * i, i < 2 ? 7 : i < 4 ? 9 : 12, 77u + static_cast<uint32_t>(i)));
    return g;
}

std::vector<jb2w::Instance> placements() {
    std::vector<jb2w::Instance> v;
    for (int k = 0; k < 30; k++) v.push_back({static_cast<uint32_t>(k % 6), 3 + (k % 8) * 19, 2 + (k / 8) * 15});
    return v;
}

struct Case {
    const char *name;
    std::string globals, data;
    Bitmap expect;
    bool oracle = true;  // false: a form the oracle does not implement
};

std::vector<Case> cases() {
    std::vector<Case> out;
    const int W = 157, H = 64;
    const Bitmap img = jb2w::pattern(W, H, 5);
    // Generic regions: each template, typical prediction, moved adaptive
    // pixels, a region placed inside a page with a black background.
    for (int t = 0; t < 4; t++)
        for (bool tp : {false, true}) {
            jb2w::Generic g;
            g.tmpl = t;
            g.tpgdon = tp;
            if (t != 0) g.at[0] = t == 1 ? 3 : 2;
            out.push_back({tp ? "generic with typical prediction" : "generic", "",
                           page_segment(W, H) + jb2w::segment(1, 38, {}, 1, jb2w::generic_region(g, img)), img});
        }
    {
        jb2w::Generic g;
        int at[8] = {-5, -2, 4, -1, -1, -3, 6, -2};
        for (int i = 0; i < 8; i++) g.at[i] = at[i];
        out.push_back({"generic with moved adaptive pixels", "", page_segment(W, H) + jb2w::segment(1, 38, {}, 1, jb2w::generic_region(g, img)), img});
    }
    {
        const Bitmap small = jb2w::pattern(40, 20, 9);
        Bitmap expect(W, H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) expect.set(x, y, (x >= 30 && x < 70 && y >= 10 && y < 30) ? small.at(x - 30, y - 10) : 1);
        out.push_back({"region on a black page, replacing", "",
                       page_segment(W, H, 4) + jb2w::segment(1, 38, {}, 1, jb2w::generic_region(jb2w::Generic(), small, 30, 10, 4)), expect});
    }
    // Refinement of what the page holds, and of an intermediate region
    // (which the oracle does not decode).
    for (int t = 0; t < 2; t++) {
        Bitmap rough = img;
        for (int y = 0; y < H; y += 3)
            for (int x = y % 5; x < W; x += 9) rough.set(x, y, 1 - rough.at(x, y));
        const std::string refined = jb2w::refine_region(t, rough, img, 0, 0);
        out.push_back({"refinement of the page", "",
                       page_segment(W, H) + jb2w::segment(1, 38, {}, 1, jb2w::generic_region(jb2w::Generic(), rough)) +
                           jb2w::segment(2, 42, {}, 1, refined),
                       img});
        out.push_back({"refinement of a region", "",
                       page_segment(W, H) + jb2w::segment(1, 36, {}, 1, jb2w::generic_region(jb2w::Generic(), rough)) +
                           jb2w::segment(2, 42, {1}, 1, refined),
                       img, false});
    }
    // A symbol dictionary and a text region, in the page's stream or in the
    // globals, with every reference corner, transposed or not.
    const std::vector<Bitmap> syms = glyphs();
    const Bitmap text = jb2w::draw(W, H, syms, placements());
    for (int corner = 0; corner < 4; corner++)
        for (bool tr : {false, true}) {
            jb2w::TextLayout L;
            L.refcorner = corner;
            L.transposed = tr;
            L.dsoffset = corner == 2 ? -3 : corner == 3 ? 5 : 0;
            const std::string dict = jb2w::segment(1, 0, {}, 1, jb2w::symbol_dict(syms, jb2w::Generic()));
            const std::string region = jb2w::segment(2, 6, {1}, 1, jb2w::text_region(W, H, syms, placements(), L));
            out.push_back({"symbols and text", "", page_segment(W, H) + dict + region, text});
        }
    // A dictionary of symbols refined from another's, moved by a pixel
    // or not, which the text region uses alone.
    for (int rt = 0; rt < 2; rt++) {
        std::vector<Bitmap> news;
        std::vector<uint32_t> ids;
        std::vector<int> dx;
        for (uint32_t i = 0; i < syms.size(); i++) {
            Bitmap b = syms[i];
            for (int k = 0; k < b.w; k += 3) b.set(k, k % b.h, 1 - b.at(k, k % b.h));
            news.push_back(b);
            ids.push_back(i);
            dx.push_back(i % 2 ? 1 : 0);
        }
        const std::string dicts = jb2w::segment(1, 0, {}, 1, jb2w::symbol_dict(syms, jb2w::Generic())) +
                                  jb2w::segment(2, 0, {1}, 1, jb2w::refined_dict(syms.size(), syms, ids, dx, news, rt));
        out.push_back({"refined symbols", "", page_segment(W, H) + dicts + jb2w::segment(3, 6, {2}, 1, jb2w::text_region(W, H, news, placements(), {})),
                       jb2w::draw(W, H, news, placements())});
    }
    // Halftone regions: a grid of patterns by gray value, upright or
    // turned, and one whose grid runs off the region with skipping on.
    {
        std::vector<Bitmap> pats;
        for (int k = 0; k < 6; k++) {
            Bitmap p(4, 4);
            for (int i = 0; i < k * 3 && i < 16; i++) p.set((i * 5) % 4, (i * 5 / 4) % 4, 1);
            pats.push_back(p);
        }
        struct Grid {
            int tmpl;
            bool skip;
            int gw, gh;
            int32_t gx, gy;
            uint16_t rx, ry;
        };
        const Grid grids[] = {{0, false, 39, 16, 0, 0, 1024, 0}, {1, true, 45, 20, -600, 300, 1024, 0},
                              {2, false, 30, 30, 2000, -4000, 870, 300}, {3, true, 60, 60, -9000, -3000, 700, 200}};
        for (const Grid &gr : grids) {
            jb2w::Halftone ht;
            ht.tmpl = gr.tmpl;
            ht.skip = gr.skip;
            ht.gw = gr.gw;
            ht.gh = gr.gh;
            ht.gx = gr.gx;
            ht.gy = gr.gy;
            ht.rx = gr.rx;
            ht.ry = gr.ry;
            std::vector<uint32_t> gray;
            for (int i = 0; i < gr.gw * gr.gh; i++) gray.push_back(static_cast<uint32_t>((i * 7 + i / gr.gw) % 6));
            Bitmap drawn;
            const std::string region = jb2w::halftone_region(W, H, ht, gray, pats, &drawn);
            out.push_back({"halftone", "",
                           page_segment(W, H) + jb2w::segment(1, 16, {}, 1, jb2w::pattern_dict(pats, gr.tmpl)) +
                               jb2w::segment(2, 22, {1}, 1, region),
                           drawn});
        }
    }
    // A region larger than its page is clipped to it, as readers show it.
    {
        const Bitmap big = jb2w::pattern(W + 40, H + 30, 8);
        Bitmap clipped(W, H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) clipped.set(x, y, big.at(x, y));
        out.push_back({"a region past its page", "", page_segment(W, H) + jb2w::segment(1, 38, {}, 1, jb2w::generic_region(jb2w::Generic(), big)),
                       clipped});
    }
    // A region of unknown length: its data ends at the coder's end marker
    // and the rows it really has (here 40 of 64).
    {
        std::string seg = jb2w::segment(1, 38, {}, 1, jb2w::generic_region(jb2w::Generic(), img) + jb2w::u32(40));
        seg.replace(7, 4, "\xFF\xFF\xFF\xFF");
        Bitmap top(W, H);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < W; x++) top.set(x, y, img.at(x, y));
        out.push_back({"a region of unknown length", "", page_segment(W, H) + seg, top});
    }
    // A whole file embedded, its header and a page count before the
    // segments (the oracle reads it as a file, not as a stream).
    out.push_back({"a file's header before the segments", "",
                   std::string("\x97JB2\r\n\x1a\n\x01\x00\x00\x00\x01", 13) + page_segment(W, H) +
                       jb2w::segment(1, 38, {}, 1, jb2w::generic_region(jb2w::Generic(), img)),
                   img, false});
    {
        jb2w::Generic g;
        g.tmpl = 2;
        const std::string dict = jb2w::segment(1, 0, {}, 0, jb2w::symbol_dict(syms, g));
        out.push_back({"symbols in the globals", dict, page_segment(W, H) + jb2w::segment(2, 6, {1}, 1, jb2w::text_region(W, H, syms, placements(), {})),
                       text});
    }
    return out;
}

TEST(Jbig2, DecodesWhatWasEncodedAsTheOracleDoes) {
    const bool oracle_ok = have_oracle();
    if (!oracle_ok && std::getenv("INKVEIL_REQUIRE_TOOLS") != nullptr) FAIL() << "jbig2dec missing";
    int n = 0;
    for (const Case &c : cases()) {
        SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(n++));
        const Decoded d = decode(c.globals, c.data, c.expect.w, c.expect.h);
        ASSERT_EQ(d.rc, 0) << d.err;
        EXPECT_EQ(first_difference(d.bm, c.expect), "");
        if (oracle_ok && c.oracle) {
            EXPECT_EQ(first_difference(oracle(c.globals, c.data), c.expect), "") << "jbig2dec disagrees";
        }
    }
}

// MMR-coded regions are fax data: a fixture from a fax encoder, wrapped as
// a generic region or as a halftone's bit planes, must decode to what the
// fax decoder makes of it.
TEST(Jbig2, MmrRegionIsFaxData) {
    const std::string fax = imgtest::read_fixture("ccitt_im_g4.bin");
    const int W = 203, H = 97;
    inkveil::CcittParms p;
    p.k = -1;
    p.columns = W;
    std::vector<uint8_t> rows(static_cast<size_t>((W + 7) / 8 * H));
    inkveil::ccitt_decode(p, reinterpret_cast<const uint8_t *>(fax.data()), static_cast<int64_t>(fax.size()), H, rows.data(), (W + 7) / 8);
    Bitmap expect(W, H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) expect.set(x, y, ((rows[static_cast<size_t>(y * ((W + 7) / 8) + x / 8)] >> (7 - x % 8)) & 1) ? 0 : 1);
    const std::string data = page_segment(W, H) + jb2w::segment(1, 38, {}, 1, jb2w::region_info(W, H, 0, 0) + std::string(1, '\x01') + fax);
    const Decoded d = decode("", data, W, H);
    ASSERT_EQ(d.rc, 0) << d.err;
    EXPECT_EQ(first_difference(d.bm, expect), "");
    if (have_oracle()) {
        EXPECT_EQ(first_difference(oracle("", data), expect), "");
    }

    // A halftone whose two bit planes are that fax image, one after the
    // other: the second cancels the first (each plane is the exclusive or
    // with the one above), so every black pixel picks pattern 2, the rest
    // pattern 0, on a grid of 2 x 2 cells.
    std::vector<Bitmap> pats(4, Bitmap(2, 2));
    pats[1].set(0, 0, 1);
    pats[2].set(0, 0, 1);
    pats[2].set(1, 1, 1);
    pats[3].set(1, 0, 1);
    const std::string grid = jb2w::u32(W) + jb2w::u32(H) + jb2w::u32(0) + jb2w::u32(0) + jb2w::u16(512) + jb2w::u16(0);
    const std::string ht = page_segment(2 * W, 2 * H) + jb2w::segment(1, 16, {}, 1, jb2w::pattern_dict(pats, 0)) +
                           jb2w::segment(2, 22, {1}, 1, jb2w::region_info(2 * W, 2 * H, 0, 0) + std::string(1, '\x01') + grid + fax + fax);
    Bitmap drawn(2 * W, 2 * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (expect.at(x, y)) {
                drawn.set(2 * x, 2 * y, 1);
                drawn.set(2 * x + 1, 2 * y + 1, 1);
            }
    const Decoded h = decode("", ht, 2 * W, 2 * H);
    ASSERT_EQ(h.rc, 0) << h.err;
    EXPECT_EQ(first_difference(h.bm, drawn), "");
    if (have_oracle()) {
        EXPECT_EQ(first_difference(oracle("", ht), drawn), "") << "jbig2dec disagrees";
    }
}

// A page of another size than the image dictionary's is cut or padded
// with white, and a page whose height is left open takes the image's.
TEST(Jbig2, PageSizeAgainstTheImage) {
    const Bitmap img = jb2w::pattern(40, 30, 3);
    const std::string region = jb2w::segment(1, 38, {}, 1, jb2w::generic_region(jb2w::Generic(), img));
    const Decoded cut = decode("", page_segment(40, 30) + region, 20, 40);
    ASSERT_EQ(cut.rc, 0) << cut.err;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 20; x++) ASSERT_EQ(cut.bm.at(x, y), y < 30 ? img.at(x, y) : 0) << x << "," << y;
    const Decoded open = decode("", page_segment(40, 0xFFFFFFFF) + region, 40, 30);
    ASSERT_EQ(open.rc, 0) << open.err;
    EXPECT_EQ(first_difference(open.bm, img), "");
}

TEST(Jbig2, HostileStreamsEndInAMessage) {
    const std::string page = page_segment(64, 64);
    const std::vector<Bitmap> syms = glyphs();
    const std::string dict = jb2w::segment(1, 0, {}, 1, jb2w::symbol_dict(syms, jb2w::Generic()));
    std::string huge_dict = jb2w::symbol_dict(syms, jb2w::Generic());
    huge_dict.replace(10, 8, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
    std::string many = jb2w::text_region(64, 64, syms, {{0, 1, 1}}, {});
    many.replace(19, 4, "\xFF\xFF\xFF\xFF");
    const std::string noise(5000, '\x5A');
    struct Bad {
        const char *what;
        std::string globals, data;
        const char *message;  // empty: decodes (within its limits)
    };
    const std::string pre = "page 1: image 5 is JBIG2 data inkveil cannot decode (";
    const Bad bad[] = {
        {"2^32 symbols", "", page + jb2w::segment(1, 0, {}, 1, huge_dict), "a symbol dictionary of 4294967295 symbols)"},
        {"region larger than the page", "", page + jb2w::segment(1, 38, {}, 1, jb2w::region_info(100000, 100000, 0, 0) + std::string(9, '\0')),
         "a region of 100000 x 100000 pixels on a page of 64 x 64)"},
        {"refinement of a missing region", "", page + jb2w::segment(2, 42, {1}, 1, jb2w::region_info(8, 8, 0, 0) + std::string(5, '\0')),
         "it refers to segment 1, which the data does not hold)"},
        {"globals of another image", jb2w::segment(7, 0, {}, 0, jb2w::symbol_dict(syms, jb2w::Generic())),
         page + jb2w::segment(2, 6, {1}, 1, jb2w::text_region(64, 64, syms, {{0, 1, 1}}, {})), "it refers to segment 1, which the data does not hold)"},
        {"four billion instances from noise", "", page + dict + jb2w::segment(2, 6, {1}, 1, many), ""},
        {"a region before the page", "", jb2w::segment(1, 38, {}, 1, jb2w::generic_region(jb2w::Generic(), Bitmap(4, 4))),
         "a region comes before the page information)"},
        {"no page", "", "", "it has no page information)"},
        {"truncated segment", "", page + jb2w::segment(1, 38, {}, 1, std::string(30, '\0')).substr(0, 25), "segment 1 ends early)"},
        {"unknown segment type", "", page + jb2w::segment(1, 33, {}, 1, ""), "segment 1 has unknown type 33)"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        const Decoded d = decode(b.globals, b.data, 64, 64);
        if (b.message[0] == '\0') {
            if (d.rc != 0) {
                EXPECT_NE(d.err.find(pre), std::string::npos) << d.err;
            }
            continue;
        }
        EXPECT_EQ(d.rc, -1);
        EXPECT_EQ(d.err, pre + b.message + " \xE2\x80\x94 no output written");
    }
    // Arithmetic data that never ends: a region whose coded data is cut
    // short decodes in full (the rest reads as the end marker), and the
    // page it is on keeps its size.
    const std::string full = jb2w::generic_region(jb2w::Generic(), jb2w::pattern(64, 64, 1));
    const Decoded cut = decode("", page + jb2w::segment(1, 38, {}, 1, full.substr(0, 40)), 64, 64);
    EXPECT_EQ(cut.rc, 0) << cut.err;
    const Decoded junk = decode("", page + jb2w::segment(1, 38, {}, 1, jb2w::region_info(64, 64, 0, 0) + std::string(9, '\0') + noise), 64, 64);
    EXPECT_EQ(junk.rc, 0) << junk.err;
}

TEST(Jbig2, RefusesByNameWhatItDoesNotDecode) {
    const std::string page = page_segment(64, 64);
    struct Unsupported {
        std::string data;
        const char *feature;
    };
    const Unsupported cases[] = {
        {page + jb2w::segment(1, 16, {}, 1, std::string("\x01\x04\x04\x00\x00\x00\x03", 7) + std::string(20, '\0')) +
             jb2w::segment(2, 22, {1}, 1, jb2w::region_info(8, 8, 0, 0) + std::string("\x09", 1) + std::string(40, '\0')),
         "MMR-coded halftone regions that skip cells"},
        {page + jb2w::segment(1, 0, {}, 1, std::string("\x00\x01", 2) + std::string(20, '\0')), "Huffman-coded symbol dictionaries"},
        {std::string("\x97JB2\r\n\x1a\n\x02", 9) + page, "files with their segment headers first"},
        {page + jb2w::segment(1, 6, {}, 1, jb2w::region_info(8, 8, 0, 0) + std::string("\x00\x01", 2) + std::string(20, '\0')),
         "Huffman-coded text regions"},
    };
    for (const Unsupported &u : cases) {
        const Decoded d = decode("", u.data, 64, 64);
        EXPECT_EQ(d.rc, -1);
        EXPECT_EQ(d.err, std::string("page 1: image 5 uses JBIG2 ") + u.feature + ", which inkveil cannot redact \xE2\x80\x94 no output written");
    }
}

}  // namespace
