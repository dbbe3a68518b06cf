// Where a shading painted with sh can paint (see shading.h).
#include "content/shading.h"

#include <cmath>

#include "image/pdf_value.h"

namespace inkveil {

namespace {

// Four finite numbers of an array, as a box.
bool array_box(const PvTree &t, int a, Box *out) {
    if (!pv_is(t, a, PvKind::array) || t.nodes[a].count != 4) return false;
    double v[4];
    for (int i = 0; i < 4; i++)
        if (!pv_number(t, pv_elem(t, a, i), &v[i]) || !std::isfinite(v[i])) return false;
    *out = Box{std::fmin(v[0], v[2]), std::fmin(v[1], v[3]), std::fmax(v[0], v[2]), std::fmax(v[1], v[3])};
    return true;
}

// A radial shading (type 3) that neither end extends: the box around its
// two circles. Any other value of /Extend than two falses, or one given by
// reference, extends nothing we can be sure of.
bool radial_box(const PvTree &t, int d, Box *out) {
    int64_t type = 0;
    if (!pv_integer(t, pv_get(t, d, "ShadingType"), &type) || type != 3) return false;
    const int ext = pv_get(t, d, "Extend");
    if (ext >= 0) {
        if (!pv_is(t, ext, PvKind::array) || t.nodes[ext].count != 2) return false;
        for (int i = 0; i < 2; i++) {
            const int e = pv_elem(t, ext, i);
            if (!pv_is(t, e, PvKind::boolean) || t.nodes[e].num != 0) return false;
        }
    }
    const int c = pv_get(t, d, "Coords");
    if (!pv_is(t, c, PvKind::array) || t.nodes[c].count != 6) return false;
    double v[6];
    for (int i = 0; i < 6; i++)
        if (!pv_number(t, pv_elem(t, c, i), &v[i]) || !std::isfinite(v[i])) return false;
    // A negative radius is no circle a reader agrees on.
    if (v[2] < 0 || v[5] < 0) return false;
    const double xs[4] = {v[0] - v[2], v[0] + v[2], v[3] - v[5], v[3] + v[5]};
    const double ys[4] = {v[1] - v[2], v[1] + v[2], v[4] - v[5], v[4] + v[5]};
    Box b;
    for (int i = 0; i < 4; i++) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return false;
        box_add(&b, xs[i], ys[i]);
    }
    *out = b;
    return true;
}

ShadingBounds read_bounds(const Document *doc, const ResValue &v) {
    ShadingBounds sb;
    const uint8_t *buf = nullptr;
    int64_t start = 0, end = 0;
    if (v.num > 0) {
        if (!object_dict(doc, v.num, &buf, &start, &end)) return sb;
    } else {
        if (v.buf == nullptr) return sb;
        buf = v.buf;
        start = v.off;
        end = v.end;
    }
    PvTree t;
    const int root = pv_parse(buf, end, start, &t, nullptr);
    if (!pv_is(t, root, PvKind::dict)) return sb;
    Box b;
    if (array_box(t, pv_get(t, root, "BBox"), &b)) sb.bbox = b;
    if (radial_box(t, root, &b)) sb.circles = b;
    return sb;
}

// Narrows *area (unbounded while !*bounded) to a box given in user space.
void narrow(Box *area, bool *bounded, const Box &user, const Matrix &ctm) {
    if (box_empty(user)) return;
    Box mapped;
    if (!box_map_finite(user, ctm, &mapped)) return;
    *area = *bounded ? box_intersect(*area, mapped) : mapped;
    *bounded = true;
}

}  // namespace

bool shading_paint_box(const Document *doc, TextCache *cache, const ResourceRef &res, const uint8_t *data,
                       const WalkOp &op, ShadingMemo *memo, Box *out, int *oom) {
    *out = Box{};
    if (op.deep) return false;
    Box area;
    bool bounded = false;
    if (op.clip_known) {
        area = op.clip;
        bounded = true;
    }
    ResValue v;
    if (doc != nullptr && op.name.kind == kTokName &&
        cached_resource(cache, doc, res, "Shading", data + op.name.start + 1, op.name.end - op.name.start - 1,
                        &v, oom)) {
        const std::pair<const uint8_t *, int64_t> key =
            v.num > 0 ? std::make_pair(static_cast<const uint8_t *>(nullptr), v.num) : std::make_pair(v.buf, v.off);
        auto it = memo->known.find(key);
        if (it == memo->known.end()) it = memo->known.emplace(key, read_bounds(doc, v)).first;
        narrow(&area, &bounded, it->second.bbox, op.ctm);
        narrow(&area, &bounded, it->second.circles, op.ctm);
    } else {
        // A name that leads nowhere paints nothing a reader agrees on.
        return false;
    }
    if (!bounded) return false;
    *out = area;
    return true;
}

}  // namespace inkveil
