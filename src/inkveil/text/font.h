// Fonts as the text layer sees them: how a string operand splits into
// character codes, the Unicode text of each code, its advance, and the
// glyph extent used for boxes. A font dictionary is read once per operation
// and kept in a FontCache, so a font shared by 10,000 pages is parsed once.
//
// Everything a font dictionary says is hostile input. A font that cannot be
// read (a missing object, garbage in /Widths, a broken ToUnicode CMap, a
// reference loop) is never an error: each part that could not be read falls
// back to a sound default. The only failure is running out of memory.
//
// Units: advances and extents are in text space per unit of font size, so
// a glyph 500 units wide in a 1000-unit em has advance 0.5 (for Type3 fonts
// the /FontMatrix turns glyph space into this unit).
#ifndef INKVEIL_TEXT_FONT_H
#define INKVEIL_TEXT_FONT_H

#include <cstdint>
#include <memory>

#include "pdf/document.h"

namespace inkveil {

struct Font;             // one font dictionary, read (text/font.cpp)
struct FontCacheTable;   // the cache's storage (text/font.cpp)

// Every font one operation has read, by object number (and inline
// dictionaries by their position). Owns the fonts; they live as long as the
// cache.
struct FontCache {
    std::unique_ptr<FontCacheTable> table;
    FontCache();
    ~FontCache();
    FontCache(const FontCache &) = delete;
    FontCache &operator=(const FontCache &) = delete;
};

// The font of object num, read on first use. Null only when memory ran out
// (*oom set to 1; no message is written here). A number that names no font
// dictionary gives the default font.
const Font *font_get(const Document *doc, FontCache *cache, int64_t num, int *oom);

// The same for a font dictionary written inline in a resource dictionary:
// buf[dict_off] is its "<<", end bounds the scan.
const Font *font_get_inline(const Document *doc, FontCache *cache, const uint8_t *buf,
                            int64_t dict_off, int64_t end, int *oom);

// The font used when Tf names nothing that can be resolved: one byte per
// code, the code's Latin-1 character as its text, half an em wide.
const Font *font_default(FontCache *cache, int *oom);

// Splits the next code off s[0, n) (n >= 1): returns how many bytes it takes
// (1 to 4, never more than n) and stores the code in *code. Simple and Type3
// fonts take one byte; Type0 fonts follow their CMap's code space (a byte
// sequence that matches no range takes the shortest range's length, as
// readers do).
int font_next_code(const Font *f, const uint8_t *s, int64_t n, uint32_t *code);

// Writes the Unicode text of code into out (at most cap characters; a
// ligature gives several) and returns how many were written. 0 means the
// font does not say; callers then treat the code as unknown text.
int font_unicode(const Font *f, uint32_t code, char32_t *out, int cap);

// Horizontal advance of code (w0), text space per unit of font size.
double font_advance(const Font *f, uint32_t code);

// Vertical writing: true for Identity-V and other vertical CMaps. Then
// font_vertical gives the vertical advance w1 (negative: downwards) and the
// position vector (vx, vy) from the glyph's horizontal origin to its
// vertical one, both per unit of font size.
bool font_is_vertical(const Font *f);
void font_vertical(const Font *f, uint32_t code, double *w1, double *vx, double *vy);

// The glyph's extent above (ascent > 0) and below (descent <= 0) the
// baseline, per unit of font size, from the font descriptor; when it says
// nothing usable, 0.75 and -0.25, and font_metrics_known is false.
double font_ascent(const Font *f);
double font_descent(const Font *f);
bool font_metrics_known(const Font *f);

// True for a simple font whose advances are only a guess: not embedded, no
// /Widths, no /MissingWidth, and a name that points to no standard font's
// metrics. Viewers draw such text with a font of their own choosing, so
// region tests widen its glyphs to every place a plausible advance
// (kGuessedAdvanceMin to kGuessedAdvanceMax per unit of font size) could
// put them.
bool font_widths_guessed(const Font *f);
constexpr double kGuessedAdvanceMin = 0.2;
constexpr double kGuessedAdvanceMax = 1.0;

// True when every code of the font is one byte: word spacing (Tw) then
// applies to code 32, and only then.
bool font_single_byte(const Font *f);

// Added beside font_single_byte for fonts that mix code lengths: true when
// word spacing applies to the code font_next_code just split off in len
// bytes, that is when it is the one-byte code 32 (in a composite font, one
// whose code space makes 32 a one-byte code).
bool font_word_space(const Font *f, uint32_t code, int len);

// Type3 fonts: glyph space to text space, the stream object of a code's
// glyph procedure (0 when none) and the font's own /Resources object (0
// when none or inline). Other fonts: null and 0.
const double *font_type3_matrix(const Font *f);
int64_t font_type3_proc(const Font *f, uint32_t code);
int64_t font_type3_resources(const Font *f);

}  // namespace inkveil

#endif
