// Where a shading painted with sh can paint: a region redaction removes an
// sh whose whole painted area lies under a region, so what it needs is a box
// the paint is sure to stay inside. An sh paints over the whole clip; the
// shading's /BBox, when it has one, bounds it further, and so do the two
// circles of a radial shading that is not extended (every circle between
// them lies inside the box around both). An axial shading paints a band
// that runs on without end across its axis, so its coordinates bound
// nothing. Whatever cannot be read for sure bounds nothing: the answer may
// be too large, never too small.
#ifndef INKVEIL_CONTENT_SHADING_H
#define INKVEIL_CONTENT_SHADING_H

#include <cstdint>
#include <map>
#include <utility>

#include "pdf/document.h"
#include "text/interp.h"
#include "text/resources.h"

namespace inkveil {

// What one shading dictionary bounds, in shading space; a box is unused
// when empty.
struct ShadingBounds {
    Box bbox;     // its /BBox
    Box circles;  // a radial shading without /Extend: the box around both circles
};

// The bounds of the shadings one stream paints, read once each (keyed by
// object number, or by where a dictionary written in place stands).
struct ShadingMemo {
    std::map<std::pair<const uint8_t *, int64_t>, ShadingBounds> known;
};

// The box the sh operator op (of content data, with resources res) paints
// inside, in the walk's space: true with *out set when it is bounded, false
// when it may reach anywhere the walk's start allows (no clip known, the
// state lost to a deep q, a name that resolves to nothing). *out may be
// empty: the clip leaves nothing to paint. May throw std::bad_alloc; sets
// *oom when the resource lookup ran out of memory.
bool shading_paint_box(const Document *doc, TextCache *cache, const ResourceRef &res, const uint8_t *data,
                       const WalkOp &op, ShadingMemo *memo, Box *out, int *oom);

}  // namespace inkveil

#endif
