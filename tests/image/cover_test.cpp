// Which samples a region covers, for images placed upright, flipped, rotated,
// sheared and flattened: any overlap counts, an edge that only meets a
// cell boundary does not.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "image/cover.h"

namespace {

using namespace inkveil;

std::set<std::pair<int64_t, int64_t>> cells(const std::vector<double> &ctm, int64_t w, int64_t h, UserRect r) {
    std::vector<CoverSpan> spans;
    cover_spans(ctm.data(), w, h, &r, 1, &spans);
    std::set<std::pair<int64_t, int64_t>> out;
    for (const CoverSpan &s : spans)
        for (int64_t x = s.lo; x < s.hi; x++) out.insert({x, s.y});
    return out;
}

// Brute force: sample the cell densely and ask whether any point inside it
// (off its edges) lands in the region.
std::set<std::pair<int64_t, int64_t>> brute(const std::vector<double> &m, int64_t w, int64_t h, UserRect r) {
    std::set<std::pair<int64_t, int64_t>> out;
    for (int64_t y = 0; y < h; y++)
        for (int64_t x = 0; x < w; x++)
            for (int i = 1; i < 40 && !out.count({x, y}); i++)
                for (int j = 1; j < 40; j++) {
                    double u = (x + i / 40.0) / w, v = 1 - (y + j / 40.0) / h;
                    double px = m[0] * u + m[2] * v + m[4], py = m[1] * u + m[3] * v + m[5];
                    if (px > r.x0 && px < r.x1 && py > r.y0 && py < r.y1) {
                        out.insert({x, y});
                        break;
                    }
                }
    return out;
}

TEST(Cover, MatchesTheCellsTheRegionReaches) {
    struct Case {
        const char *name;
        std::vector<double> ctm;
        UserRect r;
    };
    const Case cases[] = {
        {"upright", {10, 0, 0, 8, 100, 200}, {102.5, 203.2, 106.1, 205.9}},
        {"flipped vertically", {10, 0, 0, -8, 100, 208}, {102.5, 203.2, 106.1, 205.9}},
        {"mirrored", {-10, 0, 0, 8, 110, 200}, {102.5, 203.2, 106.1, 205.9}},
        {"rotated 90", {0, 10, -8, 0, 108, 200}, {101.5, 202.2, 104.1, 208.9}},
        {"rotated 30", {8.66, 5, -4, 6.93, 104, 200}, {101.5, 203.2, 106.1, 207.9}},
        {"sheared", {10, 0, 3, 8, 100, 200}, {104.5, 202.2, 106.1, 206.9}},
        {"region larger than image", {10, 0, 0, 8, 100, 200}, {0, 0, 500, 500}},
        {"region beside the image", {10, 0, 0, 8, 100, 200}, {120, 200, 130, 208}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A 10 x 8 image on a square of about 10 x 8 points.
        auto got = cells(c.ctm, 10, 8, c.r);
        auto want = brute(c.ctm, 10, 8, c.r);
        // The computed set holds every cell the region reaches; with a
        // rotation it may hold a few more (the row's extent is taken whole).
        for (auto &p : want) EXPECT_TRUE(got.count(p)) << p.first << "," << p.second;
        if (c.ctm[1] == 0 && c.ctm[2] == 0) EXPECT_EQ(got, want);
        else EXPECT_LE(got.size(), want.size() + 8);
    }
}

TEST(Cover, EdgesOnCellBoundariesAndFlatImages) {
    // Region [2, 5] x [3, 6] on a 10 x 10 image on a 10 x 10 square: exactly
    // columns 2..4 and (from the top) rows 4..6.
    auto got = cells({10, 0, 0, 10, 0, 0}, 10, 10, {2, 3, 5, 6});
    std::set<std::pair<int64_t, int64_t>> want;
    for (int x = 2; x < 5; x++)
        for (int y = 4; y < 7; y++) want.insert({x, y});
    EXPECT_EQ(got, want);
    // The same at 300 dpi scale (72/300 points a sample), where the edges
    // are not exact in binary.
    const double s = 72.0 / 300.0;
    auto fine = cells({2550 * s, 0, 0, 3300 * s, 0, 0}, 2550, 3300, {300 * s, 600 * s, 900 * s, 1200 * s});
    EXPECT_EQ(fine.size(), 600u * 600u);
    // A flattened image (zero height) that a region touches is covered whole;
    // one that it misses is not.
    EXPECT_EQ(cells({10, 0, 0, 0, 0, 5}, 4, 3, {2, 4, 3, 6}).size(), 12u);
    EXPECT_EQ(cells({10, 0, 0, 0, 0, 5}, 4, 3, {2, 6, 3, 8}).size(), 0u);
    // Not finite: nothing.
    EXPECT_EQ(cells({1e308 * 10, 0, 0, 1, 0, 0}, 4, 3, {0, 0, 1, 1}).size(), 0u);
}

}  // namespace
