// Tiling pattern cells under regions. A cell is drawn again and again over
// the area its pattern fills, so a region that meets that area may cover
// any repetition of what the cell holds. The cell keeps one copy of its
// content for all of them: whatever a region covers at one repetition goes
// from every repetition (more removal, never less).
//
// The area is taken as the whole of the pattern's parent space on the page
// (the page's media box, or a form's /BBox where the form is drawn): where
// the fills lie is not followed, so a region anywhere a page could paint
// the pattern counts.
#ifndef INKVEIL_CONTENT_PATTERN_CELLS_H
#define INKVEIL_CONTENT_PATTERN_CELLS_H

#include <cstdint>
#include <vector>

#include "content/rewriter.h"
#include "inkveil.h"
#include "pdf/document.h"
#include "text/interp.h"

namespace inkveil {

// Repetitions of one cell followed before the cell is emptied whole
// instead (a tiny step under a big region).
constexpr int64_t kMaxPatternTiles = 4096;

enum class CellTiles : uint8_t {
    none,   // no repetition meets a region: the cell stays as it is
    listed, // the repetitions that may meet one are in *tiles
    whole,  // too many, or a step, box or matrix that does not read: empty it
};

// The repetitions of tiling pattern e that may meet a region, each as the
// matrix from the cell's space to its page's default space, for the given
// places of the pattern's parent space (a page: the identity there; a form:
// its places).
CellTiles pattern_cell_tiles(const Document *doc, const ObjectEntry *e, const std::vector<ContentUse> &parents,
                             const Region *regions, int region_count, std::vector<ContentUse> *tiles);

// The cell's /BBox, normalised. False when it does not read.
bool pattern_cell_box(const Document *doc, const ObjectEntry *e, Box *out);

}  // namespace inkveil

#endif
