// The covered-sample computation of cover.h: each region is mapped into the
// image's sample grid (a parallelogram there, as the CTM may rotate or
// shear), and clipped to each row's strip; the strip's extent in x gives
// that row's span.
#include "image/cover.h"

#include <cmath>

namespace inkveil {

namespace {

// Less than this much of a sample's width or height is no overlap: a region
// edge that meets a cell boundary exactly, up to rounding, leaves the next
// cell alone.
constexpr double kEps = 1e-6;

struct Pt {
    double x, y;
};

// Clips the convex polygon p (n points) to lo <= y <= hi; returns the new
// point count in q.
int clip_y(const Pt *p, int n, double lo, double hi, Pt *q) {
    Pt tmp[16];
    int m = 0;
    // Against y >= lo.
    for (int i = 0; i < n; i++) {
        Pt a = p[i], b = p[(i + 1) % n];
        bool ain = a.y >= lo, bin = b.y >= lo;
        if (ain) tmp[m++] = a;
        if (ain != bin) tmp[m++] = {a.x + (b.x - a.x) * (lo - a.y) / (b.y - a.y), lo};
    }
    int k = 0;
    for (int i = 0; i < m; i++) {
        Pt a = tmp[i], b = tmp[(i + 1) % m];
        bool ain = a.y <= hi, bin = b.y <= hi;
        if (ain) q[k++] = a;
        if (ain != bin) q[k++] = {a.x + (b.x - a.x) * (hi - a.y) / (b.y - a.y), hi};
    }
    return k;
}

int64_t clamp64(double v, int64_t lo, int64_t hi) {
    if (!(v > static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(v);
}

}  // namespace

int64_t cover_spans(const double m[6], int64_t width, int64_t height, const UserRect *regions, int count,
                    std::vector<CoverSpan> *spans) {
    int64_t added = 0;
    // Sample grid (px, py) to user space: u = px / W, v = 1 - py / H, then
    // the CTM.
    const double a = m[0] / width, b = m[1] / width;
    const double c = -m[2] / height, d = -m[3] / height;
    const double e = m[2] + m[4], f = m[3] + m[5];
    const double det = a * d - b * c;
    bool finite = true;
    for (int i = 0; i < 6; i++) finite = finite && std::isfinite(m[i]);
    if (!finite) return 0;
    const double scale = std::fabs(m[0] * m[3]) + std::fabs(m[1] * m[2]);
    if (det == 0 || std::fabs(m[0] * m[3] - m[1] * m[2]) <= 1e-12 * (scale > 0 ? scale : 1)) {
        // A flattened image: covered whole when its corners' bounds touch a
        // region.
        double xs[4] = {m[4], m[0] + m[4], m[2] + m[4], m[0] + m[2] + m[4]};
        double ys[4] = {m[5], m[1] + m[5], m[3] + m[5], m[1] + m[3] + m[5]};
        double x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
        for (int i = 1; i < 4; i++) {
            x0 = std::fmin(x0, xs[i]);
            x1 = std::fmax(x1, xs[i]);
            y0 = std::fmin(y0, ys[i]);
            y1 = std::fmax(y1, ys[i]);
        }
        for (int r = 0; r < count; r++) {
            const UserRect &q = regions[r];
            if (x0 <= q.x1 && x1 >= q.x0 && y0 <= q.y1 && y1 >= q.y0) {
                for (int64_t y = 0; y < height; y++) spans->push_back({y, 0, width});
                return height;
            }
        }
        return 0;
    }
    for (int r = 0; r < count; r++) {
        const UserRect &q = regions[r];
        const double ux[4] = {q.x0, q.x1, q.x1, q.x0};
        const double uy[4] = {q.y0, q.y0, q.y1, q.y1};
        Pt poly[4];
        double ymin = INFINITY, ymax = -INFINITY;
        for (int i = 0; i < 4; i++) {
            const double x = ux[i] - e, y = uy[i] - f;
            poly[i] = {(d * x - c * y) / det, (-b * x + a * y) / det};
            ymin = std::fmin(ymin, poly[i].y);
            ymax = std::fmax(ymax, poly[i].y);
        }
        if (!std::isfinite(ymin) || !std::isfinite(ymax)) continue;
        const int64_t row0 = clamp64(std::floor(ymin + kEps), 0, height);
        const int64_t row1 = clamp64(std::ceil(ymax - kEps), 0, height);
        for (int64_t y = row0; y < row1; y++) {
            Pt clipped[16];
            int k = clip_y(poly, 4, static_cast<double>(y), static_cast<double>(y + 1), clipped);
            if (k == 0) continue;
            double xmin = INFINITY, xmax = -INFINITY, cy0 = INFINITY, cy1 = -INFINITY;
            for (int i = 0; i < k; i++) {
                xmin = std::fmin(xmin, clipped[i].x);
                xmax = std::fmax(xmax, clipped[i].x);
                cy0 = std::fmin(cy0, clipped[i].y);
                cy1 = std::fmax(cy1, clipped[i].y);
            }
            if (cy1 - cy0 <= kEps) continue;  // the region only grazes this row
            const int64_t lo = clamp64(std::floor(xmin + kEps), 0, width);
            const int64_t hi = clamp64(std::ceil(xmax - kEps), 0, width);
            if (hi <= lo) continue;
            spans->push_back({y, lo, hi});
            added++;
        }
    }
    return added;
}

}  // namespace inkveil
