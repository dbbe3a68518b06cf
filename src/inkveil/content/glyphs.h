// Cover rectangles and the region rule: which glyphs a region removes, and
// the boxes a redaction paints.
#ifndef INKVEIL_CONTENT_GLYPHS_H
#define INKVEIL_CONTENT_GLYPHS_H

#include <cstdint>

#include "inkveil.h"
#include "text/interp.h"

namespace inkveil {

struct CoverRect {
    float x, y, width, height;
};

// Growable array: first 16 rectangles, then doubling. When an append
// cannot grow the block, nothing is written and oom is set.
struct RectVec {
    CoverRect *items = nullptr;
    int count = 0;
    int capacity = 0;
    int oom = 0;
    RectVec() = default;
    RectVec(const RectVec &) = delete;
    RectVec &operator=(const RectVec &) = delete;
    ~RectVec();
};

// The page a region names: its page field truncated toward zero, saturated
// at the ends of int (a float beyond them cannot be converted); 0 for NaN.
int region_page(float page);

// Whether a region applies to the page: region_page names it, without
// saturating (a field outside the int range, or NaN, names no page).
bool region_on_page(const Region &r, int page);

// Whether any of the count regions applies to the page.
bool regions_on_page(const Region *regions, int count, int page);

// Returns 0, or -1 (and sets oom) when the array cannot grow.
int rectvec_push(RectVec *v, const CoverRect &r);

// The region rule, in default user space: a region removes a glyph whose
// origin lies inside it (widened by 1 point left and right and 2 points
// below and above, as before), and a glyph whose box it covers for at least
// half of the box's width and a quarter of its height.
bool region_removes(const Region &r, const Box &box, double ox, double oy);

// Whether box (page space) overlaps the region at all.
bool region_meets(const Region &r, const Box &box);

// The cover of a text match: the box around its glyphs with one point of
// margin on every side, at least one point wide and high.
CoverRect cover_of(const Box &b);

// A double as a float, finite values beyond the float range saturated the
// way IEEE rounding takes them.
float to_float(double d);

}  // namespace inkveil

#endif
