// The region grid gives the rewriter every region a box may meet: for
// random pages of regions (small, page-sized, far off) and random boxes,
// any test that needs the region to come within its margin of the box
// finds a region through the grid exactly when one among all does.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "content/glyphs.h"
#include "content/region_index.h"
#include "inkveil.h"

namespace {

using inkveil::Box;
using inkveil::RegionGrid;

// The widest of the rewriter's tests: the box within 4 points of the region.
bool near(const Region &g, const Box &b) {
    return b.x0 <= static_cast<double>(g.x) + g.width + 4 && static_cast<double>(g.x) - 4 <= b.x1 &&
           b.y0 <= static_cast<double>(g.y) + g.height + 4 && static_cast<double>(g.y) - 4 <= b.y1;
}

}  // namespace

TEST(RegionGrid, FindsWhatTheWholeListFinds) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> pos(-50, 650), size(0.5, 40), big(100, 2000);
    for (int round = 0; round < 40; round++) {
        std::vector<Region> regions;
        const int n = 5 + round * 25;
        for (int i = 0; i < n; i++) {
            const bool wide = i % 17 == 0;
            regions.push_back(Region{1, static_cast<float>(pos(rng)), static_cast<float>(pos(rng)),
                                     static_cast<float>(wide ? big(rng) : size(rng)),
                                     static_cast<float>(wide ? big(rng) : size(rng))});
        }
        if (round % 5 == 4) regions.push_back(Region{1, 1e30f, -1e30f, 1e25f, 5});  // far off
        std::vector<int> all;
        for (int i = 0; i < static_cast<int>(regions.size()); i++) all.push_back(i);
        RegionGrid g;
        inkveil::region_grid_build(regions.data(), all, &g);
        if (regions.size() >= 16) {
            EXPECT_GT(g.nx, 0);
        }
        for (int k = 0; k < 500; k++) {
            const double x = pos(rng), y = pos(rng);
            const double w = k % 50 == 0 ? big(rng) : size(rng) / 4, h = size(rng) / 4;
            Box b{x, y, x + w, y + h};
            if (k % 97 == 0) b = Box{1e30, -1e30, 1e30, -1e30};
            if (k % 101 == 0) b.x1 = std::numeric_limits<double>::infinity();
            bool brute = false;
            for (const Region &r : regions) brute = brute || near(r, b);
            const bool grid = inkveil::region_grid_any(g, b, [&](int r) { return near(regions[r], b); });
            EXPECT_EQ(grid, brute) << "round " << round << " box " << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1;
        }
    }
}
