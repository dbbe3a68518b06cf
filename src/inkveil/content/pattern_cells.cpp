// Tiling pattern cells under regions (see pattern_cells.h).
#include "content/pattern_cells.h"

#include <cmath>
#include <cstring>

#include "content/forms.h"
#include "content/glyphs.h"
#include "pdf/lexer.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

// The numbers of /key: one number, or an array of up to cap of them.
// Returns how many were read (0 when the value is anything else).
int cell_numbers(const Document *doc, const ObjectEntry *e, const char *key, double *out, int cap) {
    const uint8_t *buf = nullptr;
    int64_t start = 0, end = 0;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    start = skip_ws(buf, end, start);
    const int64_t v = dict_value(buf, end, start, reinterpret_cast<const uint8_t *>(key),
                                 static_cast<int64_t>(std::strlen(key)));
    if (v < 0 || v >= end) return 0;
    const bool array = buf[v] == '[';
    // For an array the lexer starts past the bracket, for a lone number on the number itself; the
    // loop then stops after one token in that case.
    Lexer lx{buf, end, array ? v + 1 : v};
    Token t;
    int n = 0;
    while (n < cap && lex_next(&lx, &t) && t.kind != kTokArrayClose) {
        // One token that is not a finite number voids the whole value, so a box such as [0 0 /a
        // 10] counts as unread, not as two numbers.
        if (t.kind != kTokNumber || !std::isfinite(t.num)) return 0;
        out[n++] = t.num;
        if (!array) break;
    }
    return n;
}

bool invert(const Matrix &m, Matrix *out) {
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    *out = Matrix{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det,
                  (m.b * m.e - m.a * m.f) / det};
    // A determinant just above the limit can still blow the quotients up to infinity, so the
    // result is checked as well.
    return std::isfinite(out->a) && std::isfinite(out->b) && std::isfinite(out->c) && std::isfinite(out->d) &&
           std::isfinite(out->e) && std::isfinite(out->f);
}

// How far past a region a repetition is still taken: the glyph tests widen
// a region by up to 2 points, and a cell's glyph may reach past its box.
constexpr double kRegionSlack = 4;

}  // namespace

bool pattern_cell_box(const Document *doc, const ObjectEntry *e, Box *out) {
    double bb[4];
    if (cell_numbers(doc, e, "BBox", bb, 4) != 4) return false;
    *out = Box{std::fmin(bb[0], bb[2]), std::fmin(bb[1], bb[3]), std::fmax(bb[0], bb[2]), std::fmax(bb[1], bb[3])};
    return true;
}

// Works backwards: each region is mapped into the cell's space, where the repetitions form a plain
// grid, and the grid indices it meets are solved for. On whole, tiles may already hold part of a
// list, so go by the return value.
CellTiles pattern_cell_tiles(const Document *doc, const ObjectEntry *e, const std::vector<ContentUse> &parents,
                             const Region *regions, int region_count, std::vector<ContentUse> *tiles) {
    tiles->clear();
    Box cell;
    double xs = 0, ys = 0;
    if (!pattern_cell_box(doc, e, &cell) || cell_numbers(doc, e, "XStep", &xs, 1) != 1 ||
        cell_numbers(doc, e, "YStep", &ys, 1) != 1)
        return CellTiles::whole;
    // The sign of a step does not matter, since the indices run both ways from zero.
    xs = std::fabs(xs);
    ys = std::fabs(ys);
    if (!(xs > 1e-6) || !(ys > 1e-6)) return CellTiles::whole;
    const Matrix pm = form_matrix(doc, e);
    for (const ContentUse &p : parents) {
        Box media;
        const bool has_media = p.page >= 1 && p.page <= doc->page_count &&
                               page_media_box(doc, doc_find(doc, doc->pages[p.page - 1].num), &media);
        const Matrix to_page = mat_mul(pm, p.to_page);
        Matrix back;
        bool inverted = false;
        for (int i = 0; i < region_count; i++) {
            const Region &r = regions[i];
            if (!region_on_page(r, p.page)) continue;
            // Inverted once per parent, and only when a region lies on its page, so an unusable
            // matrix elsewhere does not empty the cell.
            if (!inverted && !invert(to_page, &back)) return CellTiles::whole;
            inverted = true;
            Box rb{r.x - kRegionSlack, r.y - kRegionSlack, static_cast<double>(r.x) + r.width + kRegionSlack,
                   static_cast<double>(r.y) + r.height + kRegionSlack};
            if (has_media) rb = box_intersect(rb, media);
            if (box_empty(rb)) continue;
            Box q;
            if (!box_map_finite(rb, back, &q)) return CellTiles::whole;
            // The repetitions (i, j) whose box, moved by (i xs, j ys), meets q.
            const double i0 = std::ceil((q.x0 - cell.x1) / xs), i1 = std::floor((q.x1 - cell.x0) / xs);
            // With a cell from 0 to 10, a step of 10 and q from 12 to 25, this gives ceil(0.2) = 1
            // to floor(2.5) = 2. Boxes that merely touch q count too.
            const double j0 = std::ceil((q.y0 - cell.y1) / ys), j1 = std::floor((q.y1 - cell.y0) / ys);
            // A step wider than the cell leaves gaps: cell 0 to 10, step 50, q 20 to 30 gives 1 to
            // 0, no repetition.
            if (!(i1 >= i0) || !(j1 >= j0)) continue;
            const double n = (i1 - i0 + 1) * (j1 - j0 + 1);
            // The limit is shared by all parents and regions, and is tested in doubles before
            // anything is listed, so a huge count cannot overflow an integer.
            if (!(n <= static_cast<double>(kMaxPatternTiles - static_cast<int64_t>(tiles->size()))))
                return CellTiles::whole;
            for (double ti = i0; ti <= i1; ti++)
                for (double tj = j0; tj <= j1; tj++) {
                    ContentUse u;
                    u.page = p.page;
                    // The shift comes first because the steps are measured in the cell's space. A
                    // repetition met by two regions is listed twice.
                    u.to_page = mat_mul(Matrix{1, 0, 0, 1, ti * xs, tj * ys}, to_page);
                    tiles->push_back(u);
                }
        }
    }
    return tiles->empty() ? CellTiles::none : CellTiles::listed;
}

}  // namespace inkveil
