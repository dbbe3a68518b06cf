// Text objects as a reader reads them: the show operators of one BT..ET,
// their glyphs' text in content order, and the matches of a search text in
// it. Consumers (counting, the rewriter, the leak check's read-back) feed
// every show operator of a walk to textscan_add and call textscan_match
// at each text object's end.
//
// Word gaps: between two strings (of one TJ, or of two show operators) the
// pen may jump. A jump forward of more than 0.15 of the font size (the size
// of the second string's font, along the writing direction; a TJ number
// below -150, say), backwards by more than half the size, or across the
// line by more than half the size (a new line) reads as a space, as text
// extractors read it: Ghostscript's "(e)-302.242(n)" reads "e n". The gap
// is no character of its own next to a real space. A word hyphenated at a
// line end is joined, as text extractors join it: a hyphen (U+002D, a soft
// hyphen U+00AD, U+2010) that ends a line before a new one reads as
// nothing, so "con-" and "fidential" on two lines match "confidential",
// and a match across it removes the hyphen too. (A search text that
// holds the hyphen itself then does not match there.)
//
// Fast path: when the search text is printable ASCII, every font of the
// text object is a horizontal single-byte font whose codes for the search
// text's characters (in both cases) show those characters, and no string
// holds a code the font marks special (a ligature, another ASCII character
// than its own, a no-break space elsewhere than code 160; see FontInfo), the
// strings are searched as bytes (sixteen candidate places at a time) and
// glyphs are placed only for the operators a match touches. The result is
// the same as placing every glyph (the tests compare the two).
//
// textscan_add, textscan_match and text_count_matches are what the leak
// check's read-back can run on every content-like stream of an output.
#ifndef INKVEIL_TEXT_TEXTSCAN_H
#define INKVEIL_TEXT_TEXTSCAN_H

#include <cstdint>
#include <vector>

#include "text/interp.h"
#include "text/search.h"

namespace inkveil {

// Word-gap thresholds, in font sizes.
constexpr double kGapForward = 0.15;
constexpr double kGapBackward = 0.5;
constexpr double kGapAcross = 0.5;

struct ScanElem {
    Token tok;  // the string or number token
    bool is_string = false;
    double pen0 = 0, pen1 = 0;
    // The decoded bytes: in the content at ext, or in TextScan::pool from
    // bytes on (see scan_bytes).
    const uint8_t *ext = nullptr;
    int64_t bytes = 0, nbytes = 0;
    int64_t glyph0 = 0;             // its first glyph within its operator
};

struct ScanShow {
    ShowRec rec;
    Matrix trm;             // text matrix times CTM
    double inv[4] = {};     // the inverse of trm's linear part
    bool invertible = false;
    int64_t elem0 = 0, nelem = 0;  // in TextScan::elems
    int64_t glyph_base = 0;        // index of its first glyph in the text object
};

// Glyphs [first, last] of the text object (indexes as in ScanShow::glyph_base).
struct GlyphRange {
    int64_t first, last;
};

struct TextScan {
    const SearchText *search = nullptr;
    const uint8_t *data = nullptr;  // the content the operators were read from
    int64_t len = 0;
    std::vector<ScanShow> shows;
    std::vector<ScanElem> elems;
    std::vector<uint8_t> pool;
    int64_t text_bytes = 0;
    int64_t glyphs = 0;
    bool bytes_ok = true;  // every font so far allows the fast path
    const FontInfo *bytes_font = nullptr;  // the last font found to allow it
    // The matches found by the last textscan_match.
    std::vector<GlyphRange> matches;
    // Scratch.
    std::vector<uint8_t> stream;
    std::vector<int64_t> stream_elem;  // (stream offset, elem) pairs
    std::vector<char32_t> chars;
    std::vector<int64_t> char_glyph;
    std::vector<MatchSpan> spans;
    GlyphList gl;
};

// The decoded bytes of a string element.
inline const uint8_t *scan_bytes(const TextScan &ts, const ScanElem &e) {
    return e.ext != nullptr ? e.ext : ts.pool.data() + e.bytes;
}

// Starts a scan of one content stream (search may be null: nothing matches).
void textscan_begin(TextScan *ts, const SearchText *search, const uint8_t *data, int64_t len);

// Adds a show operator (pool: walker_bytes after it). Returns 0, 1 when the
// text object has grown past 8 MB of text and should be matched now (a
// match across that point is then not found), or -1 when memory ran out.
int textscan_add(TextScan *ts, const WalkOp &op, const uint8_t *pool);

// Finds the matches of the text object (into ts->matches). Returns 0, or -1
// when memory ran out.
int textscan_match(TextScan *ts);

// Forgets the text object (the matches stay until the next match).
void textscan_reset(TextScan *ts);

// What lies between string a of show sa and string b of show sb: 0
// nothing, 1 a word gap, 2 a change of line (a word gap too).
int gap_kind(const ScanShow &sa, const ScanElem &a, const ScanShow &sb, const ScanElem &b);
inline bool word_gap(const ScanShow &sa, const ScanElem &a, const ScanShow &sb, const ScanElem &b) {
    return gap_kind(sa, a, sb, b) != 0;
}

// The glyphs of show k of the text object, placed (into ts->gl), with
// their text when with_text.
int textscan_glyphs(TextScan *ts, int64_t k, bool with_text = true, int64_t from = 0,
                    int64_t to = INT64_MAX);

// The index of the show holding text-object glyph g.
int64_t textscan_show_of(const TextScan *ts, int64_t g);

// How many matches of search the content stream data[0, len) shows, read
// with the fonts of res (the stream's own resources: a page's inherited
// ones, a form's, a pattern's, an appearance's). Forms it paints are not
// entered: callers run it once per content-like stream. Returns 0 with
// *count set, or -1 when memory ran out (no message set).
int text_count_matches(const Document *doc, TextCache *cache, const uint8_t *data, int64_t len,
                       const ResourceRef &res, const SearchText &search, int64_t *count);

// Whether the content stream data[0, len), read with the fonts of res,
// shows any character a reader can extract (not white space, not the
// replacement character): 1 or 0, or -1 when memory ran out (no message
// set). Forms it paints are not entered.
int text_shows_characters(const Document *doc, TextCache *cache, const uint8_t *data,
                          int64_t len, const ResourceRef &res);

}  // namespace inkveil

#endif
