// The leak check's second reading: a content stream's text read in the
// order of the page rather than the order it is drawn in, so that a fault
// of the matcher's joins (text/textscan.h) shows as a refusal, not as a
// match left on the page.
//
// Every glyph (or, for a horizontal single-byte font read as bytes, every
// string) is placed in the walk's space and read by where it stands:
// pieces going the same way (to half a degree) are sorted into lines by
// their baselines (a piece within half its font size of a line's baseline
// is on it), and each line's pieces along the baseline. On a line, a gap of
// more than 0.15 of the font size is a space, and one of more than kGapFar
// sizes ends a phrase (a column, a table cell). A piece of a line joins a
// piece of the line above with a space (or, after a hyphen, with nothing)
// when it lies below it by at most kLineFar sizes and the two overlap
// along the baseline; so two columns read as two runs of text, however
// their lines interleave. The text is then searched with the same case
// folding and matching characters as the first reading; glyphs without
// text and control characters read as nothing.
//
// At a font size of 0 every glyph stands at its origin, and pieces join
// only where they stand at one point.
//
// Limits: glyphs at a point a double cannot hold are not read here (the
// first reading reads them in the order drawn); single-byte codes are read
// as text, not as codes; a stream of more than kReadPieces pieces is read
// kReadPieces at a time (a match across the edge is then not found here;
// the number is no multiple of the first reading's bound on a run, so the
// two seldom cut one stream at the same place). Time is n log n in the
// pieces; memory linear in them.
#ifndef INKVEIL_TEXT_READING_H
#define INKVEIL_TEXT_READING_H

#include <cstdint>

#include "text/interp.h"
#include "text/search.h"

namespace inkveil {

constexpr int64_t kReadPieces = 3 << 15;

// The matches of search in data[0, len) read with the fonts of res, in
// content order (text_count_matches's reading) into *drawn and in the order
// of the page into *placed, from one walk. Returns 0, or -1 when memory ran
// out (no message set).
int text_check_matches(const Document *doc, TextCache *cache, const uint8_t *data, int64_t len,
                       const ResourceRef &res, const SearchText &search, int64_t *drawn, int64_t *placed);

}  // namespace inkveil

#endif
