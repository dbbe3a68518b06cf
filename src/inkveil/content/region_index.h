// The regions of one page bucketed by place, so that testing a glyph or a
// path against them looks at the few near it, not at every region of the
// job: a job of thousands of regions over pages of thousands of glyphs
// would otherwise cost their product.
#ifndef INKVEIL_CONTENT_REGION_INDEX_H
#define INKVEIL_CONTENT_REGION_INDEX_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "inkveil.h"
#include "text/interp.h"

namespace inkveil {

// A grid over the regions' area: each region is listed in every cell its
// rectangle, widened by a margin, meets (a region over most of the grid is
// listed once, apart). The margin covers every test the rewriter makes
// (the near test's 4 points, the origin rule's 1 and 2), so the regions a
// box meets are always among those of the cells it meets.
struct RegionGrid {
    std::vector<int> all;     // every region of the page, in job order
    std::vector<int> wide;    // those over most of the grid
    std::vector<int> start;   // cell c lists cells_list[start[c], start[c + 1])
    std::vector<int> cells_list;
    double x0 = 0, y0 = 0, cw = 1, ch = 1;
    int nx = 0, ny = 0;       // 0: no grid, all is read whole
};

// Builds the grid of the regions (indices into regions) of one page.
void region_grid_build(const Region *regions, const std::vector<int> &on_page, RegionGrid *g);

// Calls f(index) for the regions of g that box (in page space) may meet,
// some perhaps more than once, until f returns true. Returns whether one
// did. A box that is not finite, or covers much of the grid, reads every
// region.
template <class F>
bool region_grid_any(const RegionGrid &g, const Box &box, F &&f) {
    const bool finite = std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1);
    if (g.nx == 0 || !finite || box.x0 > box.x1 || box.y0 > box.y1) {
        for (int r : g.all)
            if (f(r)) return true;
        return false;
    }
    auto cell = [](double v, double origin, double size, int n) {
        const double c = std::floor((v - origin) / size);
        return c < 0 ? 0 : c >= n ? n - 1 : static_cast<int>(c);
    };
    const int cx0 = cell(box.x0, g.x0, g.cw, g.nx), cx1 = cell(box.x1, g.x0, g.cw, g.nx);
    const int cy0 = cell(box.y0, g.y0, g.ch, g.ny), cy1 = cell(box.y1, g.y0, g.ch, g.ny);
    if (static_cast<int64_t>(cx1 - cx0 + 1) * (cy1 - cy0 + 1) * 4 > static_cast<int64_t>(g.nx) * g.ny) {
        for (int r : g.all)
            if (f(r)) return true;
        return false;
    }
    for (int r : g.wide)
        if (f(r)) return true;
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++) {
            const int c = cy * g.nx + cx;
            for (int k = g.start[c]; k < g.start[c + 1]; k++)
                if (f(g.cells_list[k])) return true;
        }
    return false;
}

}  // namespace inkveil

#endif
