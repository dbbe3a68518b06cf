// Writes the seeds of the image_jbig2 target (fuzz/corpus/image_jbig2/gen-*)
// with the tests' JBIG2 encoder, which make_seeds.py (Python) does not
// have. A development aid, built by hand:
//     g++ -std=c++20 -Itests/image fuzz/make_jbig2_seeds.cpp -o /tmp/seeds && /tmp/seeds fuzz/corpus/image_jbig2
#include <fstream>
#include <string>
#include <vector>

#include "jbig2_writer.h"

namespace {

// The file starts with four bytes: width and height each stored minus one, so 1 to 256 fits a byte
// (96 becomes 95), then the length of the globals, high byte first, which must stay below 65536.
// The rest after the globals is the data, whose length is not stored.
void put(const std::string &dir, const std::string &name, int w, int h, const std::string &globals, const std::string &data) {
    std::ofstream f(dir + "/gen-" + name, std::ios::binary);
    f.put(static_cast<char>(w - 1));
    f.put(static_cast<char>(h - 1));
    f.put(static_cast<char>(globals.size() >> 8));
    f.put(static_cast<char>(globals.size() & 255));
    f << globals << data;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    const int W = 96, H = 48;
    const std::string page = jb2w::segment(0, 48, {}, 1, jb2w::page_info(W, H));
    const jb2w::Bitmap img = jb2w::pattern(W, H, 5);
    // One seed per template 0 to 3, with tpgdon set on the odd ones.
    for (int t = 0; t < 4; t++) {
        jb2w::Generic g;
        g.tmpl = t;
        g.tpgdon = t % 2 == 1;
        put(dir, "generic-t" + std::to_string(t), W, H, "", page + jb2w::segment(1, 38, {}, 1, jb2w::generic_region(g, img)));
    }
    jb2w::Bitmap rough = img;
    // Flips one pixel in every seventh column, the row wrapping at H (x = 49 gives row 1), so the
    // refinement has differences to code.
    for (int x = 0; x < W; x += 7) rough.set(x, x % H, 1 - rough.at(x, x % H));
    // Segment 2 refers to segment 1, so both must be built from the same rough bitmap.
    put(dir, "refine", W, H, "",
        page + jb2w::segment(1, 36, {}, 1, jb2w::generic_region(jb2w::Generic(), rough)) +
            jb2w::segment(2, 42, {1}, 1, jb2w::refine_region(0, rough, img, 0, 0)));
    std::vector<jb2w::Bitmap> syms;
    for (int i = 0; i < 4; i++) syms.push_back(jb2w::pattern(4 + i, i < 2 ? 6 : 8, 9u + static_cast<uint32_t>(i)));
    std::vector<jb2w::Instance> inst;
    for (int k = 0; k < 12; k++) inst.push_back({static_cast<uint32_t>(k % 4), 2 + (k % 6) * 14, 3 + (k / 6) * 20});
    const std::string dict = jb2w::segment(1, 0, {}, 1, jb2w::symbol_dict(syms, jb2w::Generic()));
    jb2w::TextLayout L;
    put(dir, "text", W, H, "", page + dict + jb2w::segment(2, 6, {1}, 1, jb2w::text_region(W, H, syms, inst, L)));
    // The dictionary moves to the globals but keeps segment number 1, so the reference {1} still
    // resolves.
    L.refcorner = 2;
    L.transposed = true;
    put(dir, "text-globals", W, H, dict, page + jb2w::segment(2, 6, {1}, 1, jb2w::text_region(W, H, syms, inst, L)));
    std::vector<jb2w::Bitmap> pats;
    for (int k = 0; k < 4; k++) {
        jb2w::Bitmap p(3, 3);
        // Pattern k has its first 2k pixels set in row order: 0, 2, 4 or 6 of 9.
        for (int i = 0; i < 2 * k; i++) p.set(i % 3, i / 3, 1);
        pats.push_back(p);
    }
    jb2w::Halftone ht;
    // Grid steps are in 1/256 pixel: column 33 of the first row starts at (33 * 768 - 300) >> 8 =
    // 97, past the 96-pixel width, so there are cells to skip.
    ht.skip = true;
    ht.gw = 34;
    ht.gh = 18;
    ht.gx = -300;
    ht.rx = 768;
    ht.ry = 40;
    std::vector<uint32_t> gray;
    // Values cycle 0, 1, 2, 3, staying within the four patterns.
    for (int i = 0; i < ht.gw * ht.gh; i++) gray.push_back(static_cast<uint32_t>(i * 5 % 4));
    jb2w::Bitmap drawn;
    put(dir, "halftone", W, H, "",
        page + jb2w::segment(1, 16, {}, 1, jb2w::pattern_dict(pats, 0)) +
            jb2w::segment(2, 22, {1}, 1, jb2w::halftone_region(W, H, ht, gray, pats, &drawn)));
    return 0;
}
