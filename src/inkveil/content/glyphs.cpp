// Cover rectangles and the region rule.
#include "content/glyphs.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace inkveil {

RectVec::~RectVec() { std::free(items); }

float to_float(double d) {
    const double max = static_cast<double>(FLT_MAX);
    const double half_ulp = 0x1p103;  // half the float spacing at FLT_MAX
    if (d > max) return d < max + half_ulp ? FLT_MAX : HUGE_VALF;
    if (d < -max) return d > -max - half_ulp ? -FLT_MAX : -HUGE_VALF;
    return static_cast<float>(d);
}

namespace {

// Whether a page field truncated toward zero is an int (NaN is not): the
// floats strictly between these two convert without undefined behaviour.
bool page_field_fits(float page) { return page > -2147483904.0f && page < 2147483648.0f; }

}  // namespace

int region_page(float page) {
    if (page_field_fits(page)) return static_cast<int>(page);
    if (page != page) return 0;
    return page > 0 ? INT_MAX : INT_MIN;
}

bool region_on_page(const Region &r, int page) {
    // region_page without the saturation, asked for every glyph.
    const float p = r.page;
    if (!page_field_fits(p)) return false;
    return static_cast<int>(p) == page;
}

bool regions_on_page(const Region *regions, int count, int page) {
    for (int k = 0; k < count; k++)
        if (region_on_page(regions[k], page)) return true;
    return false;
}

int rectvec_push(RectVec *v, const CoverRect &r) {
    if (v->count >= v->capacity) {
        if (v->capacity > INT_MAX / 2) {
            v->oom = 1;
            return -1;
        }
        const int next = v->capacity > 0 ? v->capacity * 2 : 16;
        void *p = std::realloc(v->items, static_cast<size_t>(next) * sizeof(CoverRect));
        if (p == nullptr) {
            v->oom = 1;
            return -1;
        }
        v->items = static_cast<CoverRect *>(p);
        v->capacity = next;
    }
    v->items[v->count++] = r;
    return 0;
}

bool region_removes(const Region &r, const Box &box, double ox, double oy) {
    // The origin test: the bounds are float sums of the region's float
    // fields, as they always were.
    const float x_lo = r.x - 1.0f, x_hi = r.x + r.width + 1.0f;
    const float y_lo = r.y - 2.0f, y_hi = r.y + r.height + 2.0f;
    if (static_cast<double>(x_lo) <= ox && ox <= static_cast<double>(x_hi) &&
        static_cast<double>(y_lo) <= oy && oy <= static_cast<double>(y_hi))
        return true;
    if (box_empty(box)) return false;
    const double rx0 = r.x, rx1 = static_cast<double>(r.x) + r.width;
    const double ry0 = r.y, ry1 = static_cast<double>(r.y) + r.height;
    const double w = box.x1 - box.x0, h = box.y1 - box.y0;
    const double ow = std::min(rx1, box.x1) - std::max(rx0, box.x0);
    const double oh = std::min(ry1, box.y1) - std::max(ry0, box.y0);
    if (!(ow > 0) || !(oh > 0)) return false;
    return ow >= 0.5 * w && oh >= 0.25 * h;
}

bool region_meets(const Region &r, const Box &box) {
    if (box_empty(box)) return false;
    const double rx1 = static_cast<double>(r.x) + r.width, ry1 = static_cast<double>(r.y) + r.height;
    return box.x0 < rx1 && r.x < box.x1 && box.y0 < ry1 && r.y < box.y1;
}

CoverRect cover_of(const Box &b) {
    const double w = b.x1 - b.x0 + 2.0, h = b.y1 - b.y0 + 2.0;
    CoverRect r;
    r.x = to_float(b.x0 - 1.0);
    r.y = to_float(b.y0 - 1.0);
    r.width = to_float(w > 1.0 ? w : 1.0);
    r.height = to_float(h > 1.0 ? h : 1.0);
    return r;
}

}  // namespace inkveil
