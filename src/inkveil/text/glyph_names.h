// Glyph names: the Unicode text a glyph name stands for, by the rules of the
// glyph list (a suffix after the first period is dropped, underscores join
// the names of a ligature's parts, and uniXXXX / uXXXX[XX] spell the code
// points out), and the index of a name among the standard glyphs whose
// widths the standard 14 fonts give.
#ifndef INKVEIL_TEXT_GLYPH_NAMES_H
#define INKVEIL_TEXT_GLYPH_NAMES_H

#include <cstdint>

namespace inkveil {

// Longest glyph name looked at; a longer one (hostile, or garbage) stands
// for nothing.
constexpr int64_t kMaxGlyphName = 127;

// Writes the code points name[0, len) stands for into out (at most cap) and
// returns how many were written; 0 when the name means nothing known
// (.notdef, an unknown name, a malformed uni form).
int glyph_name_unicode(const char *name, int64_t len, char32_t *out, int cap);

// Index of name[0, len) in kStdGlyphNames, or -1.
int std_glyph_index(const char *name, int64_t len);

}  // namespace inkveil

#endif
