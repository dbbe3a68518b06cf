// Which samples of an image a redaction covers. An image fills the unit
// square of the space its CTM maps to default user space; its W x H samples
// divide that square into cells, row 0 at the top. A sample is covered when
// any part of its cell with more than a vanishing area lies inside a region:
// the safe choice, so that no sample a region touches keeps its value. (A
// sample whose centre lies outside the region but whose cell reaches into it
// is blanked too; along the region's edge the blanked area may reach up to
// one sample beyond the box.)
//
// A CTM that flattens the square to a line or a point paints nothing, but
// its samples are still in the file: when that line touches a region, every
// sample counts as covered.
#ifndef INKVEIL_IMAGE_COVER_H
#define INKVEIL_IMAGE_COVER_H

#include <cstdint>
#include <vector>

#include "image/jpeg.h"

namespace inkveil {

// A region in default user space, x0 < x1 and y0 < y1.
struct UserRect {
    double x0, y0, x1, y1;
};

// Appends to *spans the covered columns [lo, hi) of each row, one span per
// region and row (spans of different regions may overlap). Returns the
// number of spans appended; 0 when no region meets the image.
int64_t cover_spans(const double ctm[6], int64_t width, int64_t height, const UserRect *regions, int count,
                    std::vector<CoverSpan> *spans);

}  // namespace inkveil

#endif
