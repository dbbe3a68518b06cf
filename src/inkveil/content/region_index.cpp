// The regions of a page on a grid (see region_index.h).
#include "content/region_index.h"

#include <algorithm>

namespace inkveil {

namespace {

// Few regions are read whole: a grid would cost more than it saves.
constexpr size_t kGridFrom = 16;
constexpr int kMaxCells = 64;  // a side

// A region's rectangle widened by the margin: 4 points, and a millionth of
// its coordinates' size, for the float sums the tests make of far-off
// regions' fields.
Box widened(const Region &r) {
    const double x = r.x, y = r.y, w = r.width, h = r.height;
    const double mx = 4 + 1e-6 * (std::fabs(x) + std::fabs(w));
    const double my = 4 + 1e-6 * (std::fabs(y) + std::fabs(h));
    return Box{x - mx, y - my, x + w + mx, y + h + my};
}

}  // namespace

void region_grid_build(const Region *regions, const std::vector<int> &on_page, RegionGrid *g) {
    *g = RegionGrid{};
    g->all = on_page;
    if (on_page.size() < kGridFrom) return;
    Box area = widened(regions[on_page[0]]);
    for (int r : on_page) {
        const Box b = widened(regions[r]);
        area.x0 = std::min(area.x0, b.x0);
        area.y0 = std::min(area.y0, b.y0);
        area.x1 = std::max(area.x1, b.x1);
        area.y1 = std::max(area.y1, b.y1);
    }
    if (!(std::isfinite(area.x0) && std::isfinite(area.y0) && std::isfinite(area.x1) && std::isfinite(area.y1)))
        return;
    const int side = std::min<int>(kMaxCells, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(on_page.size())))));
    g->nx = g->ny = side;
    g->x0 = area.x0;
    g->y0 = area.y0;
    g->cw = (area.x1 - area.x0) / side;
    g->ch = (area.y1 - area.y0) / side;
    if (!(g->cw > 0) || !(g->ch > 0) || !std::isfinite(g->cw) || !std::isfinite(g->ch)) {
        g->nx = g->ny = 0;
        return;
    }
    auto cell = [](double v, double origin, double size, int n) {
        const double c = std::floor((v - origin) / size);
        return c < 0 ? 0 : c >= n ? n - 1 : static_cast<int>(c);
    };
    // Counted, then listed: cell c's regions in job order.
    const int cells = side * side;
    std::vector<int> count(static_cast<size_t>(cells) + 1, 0);
    auto each_cell = [&](const Box &b, auto &&visit) {
        const int cx0 = cell(b.x0, g->x0, g->cw, side), cx1 = cell(b.x1, g->x0, g->cw, side);
        const int cy0 = cell(b.y0, g->y0, g->ch, side), cy1 = cell(b.y1, g->y0, g->ch, side);
        if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) * 4 > cells) return false;
        for (int cy = cy0; cy <= cy1; cy++)
            for (int cx = cx0; cx <= cx1; cx++) visit(cy * side + cx);
        return true;
    };
    std::vector<uint8_t> is_wide(on_page.size(), 0);
    for (size_t i = 0; i < on_page.size(); i++)
        if (!each_cell(widened(regions[on_page[i]]), [&](int c) { count[static_cast<size_t>(c) + 1]++; })) {
            is_wide[i] = 1;
            g->wide.push_back(on_page[i]);
        }
    for (int c = 0; c < cells; c++) count[static_cast<size_t>(c) + 1] += count[static_cast<size_t>(c)];
    g->start = count;
    g->cells_list.assign(static_cast<size_t>(count[static_cast<size_t>(cells)]), 0);
    std::vector<int> fill(count.begin(), count.end() - 1);
    for (size_t i = 0; i < on_page.size(); i++)
        if (!is_wide[i])
            each_cell(widened(regions[on_page[i]]),
                      [&](int c) { g->cells_list[static_cast<size_t>(fill[static_cast<size_t>(c)]++)] = on_page[i]; });
}

}  // namespace inkveil
