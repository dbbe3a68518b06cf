// The page-tree walk: lists the page objects of a loaded object table in
// document order (depth first, /Kids in written order).
#ifndef INKVEIL_PDF_PAGETREE_H
#define INKVEIL_PDF_PAGETREE_H

#include <cstdint>

#include "pdf/document.h"

namespace inkveil {

// Deepest node examined: the root is depth 0.
constexpr int kPageTreeMaxDepth = 64;

// Visits node num at depth: a page (/Type /Page, or below the root a
// dictionary without a stream, /Type or /Kids, as readers take it) is
// appended to doc->pages; any other object is walked as an interior node
// through its /Kids array (or the array object /Kids names),
// once (visited map, one byte per object number up to visited_max; may be
// null). Whatever cannot be followed is left out, and noted in the
// document: the first number that names no object (doc->missing_kid), a
// node past the depth limit (doc->tree_too_deep), the first node whose
// dictionary does not close (doc->damaged_node), the first kid that is
// neither a page nor a node (doc->not_a_node). A /Kids array holding an
// inline dictionary sets doc->inline_kids and ends that node. Every node whose
// /Kids were read is listed in doc->node_pages with the pages found below it.
// A kid already reached (through a loop, or listed twice) is not walked
// again: its node goes into doc->cut_kids with the kids kept.
// Returns 0, or -1 when the page list cannot grow (nothing written past it).
int walk_pages(Document *doc, int64_t num, int depth, uint8_t *visited, int64_t visited_max);

}  // namespace inkveil

#endif
