// Runs of text as a reader reads them: the show operators of a content
// stream, their glyphs' text in content order, and the matches of a search
// text in it. Consumers (counting, the rewriter, the leak check's
// read-back) feed every show operator of a walk to textscan_add, tell the
// scan where text objects begin and end (textscan_object_ends), match the
// run where it cannot continue (textscan_breaks) and at the stream's end.
//
// Inside one text object, between two strings (of one TJ, or of two show
// operators) the pen may jump. A jump forward of more than 0.15 of the font
// size (the size of the second string's font, along the writing direction;
// a TJ number below -150, say), backwards by more than half the size, or
// across the line by more than half the size (a new line) reads as a space,
// as text extractors read it: Ghostscript's "(e)-302.242(n)" reads "e n".
// At a font size of 0 (text before any Tf) the pen does not move, and a
// string that starts where the last one ended joins it.
//
// Between text objects the join follows where the glyphs stand, in the
// space the walk is read in (a page's default user space), as a reader
// sees them: the second string continues the first when it starts on the
// same baseline (within half its font size across the line), going the
// same way (the baseline directions within about three degrees), no more
// than half its size back and no more than kGapFar font sizes forward of
// where the first ended (within 0.15 of the size: the same word; further:
// a space). It starts the next line (a space) when its baseline lies
// below the first's by more than half and at most kLineFar font sizes,
// and it starts back to the left of where the first ended but not further
// left than the start of the first's line by more than that line's width
// and two font sizes. Anything else ends the phrase, so no match reaches
// across it: another column (the next one starts above, or too far to
// the side), a cell of a table further along the row, a jump back along
// the line (text drawn out of order), another direction (rotated text), a
// change of writing mode. Text drawn out of order is read in the order it
// is drawn; what that misses is what the read-back's second reading, in
// the order of the page, is there to find (text/reading.h).
//
// The gap is no character of its own next to a real space. A word
// hyphenated at a line end is joined, as text extractors join it: a hyphen
// (U+002D, a soft hyphen U+00AD, U+2010) that ends a line before a new one
// reads as nothing, so "con-" and "fidential" on two lines match
// "confidential", and a match across it removes the hyphen too. (A search
// text that holds the hyphen itself then does not match there.)
//
// A glyph without text, or whose text is a control character (see
// silent_char), reads as nothing: "Sec", code 0, "ret" matches "secret",
// and a match over it removes it with its neighbours. (A search text that
// holds a control character reads control characters as they are.)
//
// A search text that is not valid UTF-8 (read as Latin-1 characters, see
// text/search.h) matches single-byte fonts' codes as well as their text:
// the codes read as their Latin-1 characters in a second reading of the
// run, and the matches of both count.
//
// Fast path: when the search text is printable ASCII, every font of the
// run is a horizontal single-byte font whose codes for the search text's
// characters (in both cases) show those characters, and no string holds a
// code the font marks special (a ligature, another ASCII character than
// its own, a control character, a no-break space elsewhere than code 160;
// see FontInfo), the strings are searched as bytes (sixteen candidate
// places at a time) and glyphs are placed only for the operators a match
// touches. The result is the same as placing every glyph (the tests
// compare the two).
//
// Bounds: a run is matched and begun anew once it holds 8 MB of text or
// kMaxRunShows show operators (a match across that point is then not
// found by this reading); work is linear in the run.
//
// textscan_add, textscan_match and text_count_matches are what the leak
// check's read-back can run on every content-like stream of an output.
#ifndef INKVEIL_TEXT_TEXTSCAN_H
#define INKVEIL_TEXT_TEXTSCAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "text/interp.h"
#include "text/search.h"

namespace inkveil {

// Word-gap thresholds, in font sizes.
constexpr double kGapForward = 0.15;
constexpr double kGapBackward = 0.5;
constexpr double kGapAcross = 0.5;
// Between text objects: the furthest jump forward along a line, and down
// to the next line, that still joins (in font sizes).
constexpr double kGapFar = 3.0;
constexpr double kLineFar = 3.0;
constexpr int64_t kMaxRunShows = 1 << 16;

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
    int64_t glyph_base = 0;        // index of its first glyph in the run
    int64_t obj = 0;               // the text object it belongs to (TextScan::object)
};

// Glyphs [first, last] of the run (indexes as in ScanShow::glyph_base).
struct GlyphRange {
    int64_t first, last;
    int32_t term = 0;  // the term of a set that matched (MatchSpan::term)
};

struct TextScan {
    const SearchText *search = nullptr;
    // Characters built as shown, not folded: what a reviewer is shown of a
    // match (textscan_match_texts), never what is matched.
    bool keep_case = false;
    const uint8_t *data = nullptr;  // the content the operators were read from
    int64_t len = 0;
    std::vector<ScanShow> shows;
    std::vector<ScanElem> elems;
    std::vector<uint8_t> pool;
    int64_t text_bytes = 0;
    int64_t glyphs = 0;
    bool bytes_ok = true;  // every font so far allows the fast path
    const FontInfo *bytes_font = nullptr;  // the last font found to allow it
    int64_t object = 0;     // text objects begun or ended so far in the stream
    int64_t last_show = -1, last_elem = -1;  // the run's last string with bytes
    bool raw_codes = false;      // the search text is not UTF-8 (see above)
    bool keep_controls = false;  // the search text holds a control character
    bool zero_size = false;      // some show of the run is at font size 0
    // Glyphs of the run to read as nothing (empty: none): what a rewrite
    // removes, to see what the rest reads as (textscan_match_after).
    std::vector<uint8_t> gone;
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
// run has grown past its bounds and should be matched now (a match across
// that point is then not found), or -1 when memory ran out.
int textscan_add(TextScan *ts, const WalkOp &op, const uint8_t *pool);

// A BT or an ET: true when the run should be matched now (a scan without a
// search text, kept for region tests, goes one text object at a time).
bool textscan_object_ends(TextScan *ts);

// Whether show operator op, about to be added, starts a new phrase: no
// match can reach from the run into it, so the run can be matched now.
bool textscan_breaks(const TextScan *ts, const WalkOp &op);

// Finds the matches of the run (into ts->matches). Returns 0, or -1 when
// memory ran out.
int textscan_match(TextScan *ts);

// The matches of the run (into ts->matches, sorted, none overlapping) once
// the glyphs of the matches found have gone as well: at font size 0 the
// glyphs on either side of a removed match stand together and can read as
// the text again ("Sec" + "Secret" + "ret"), so the run is read again
// without them, up to a few times. The matches of the first reading alone
// are those textscan_match finds (*first gets their count). Returns 0, or
// -1 when memory ran out.
int textscan_match_after(TextScan *ts, int64_t *first);

// What a reviewer is shown of each match of ts->matches: its characters as
// the matcher read them (ligatures as their letters, a word gap as one
// space) and up to `context` characters of the same phrase either side, in
// UTF-8. Places every glyph of the run once more, so only finding asks for
// it. Returns 0, or -1 when memory ran out.
struct MatchText {
    std::string before, text, after;
};
int textscan_match_texts(TextScan *ts, int context, std::vector<MatchText> *out);

// Forgets the run (the matches stay until the next match).
void textscan_reset(TextScan *ts);

// What lies between string a of show sa and string b of show sb of one
// text object: 0 nothing, 1 a word gap, 2 a change of line (a word gap
// too).
int gap_kind(const ScanShow &sa, const ScanElem &a, const ScanShow &sb, const ScanElem &b);
inline bool word_gap(const ScanShow &sa, const ScanElem &a, const ScanShow &sb, const ScanElem &b) {
    return gap_kind(sa, a, sb, b) != 0;
}

// Joins across text objects and inside them (see above), string after
// string of a run: join_next returns 0 to 2 as gap_kind does, or 3 where
// the phrase ends.
struct JoinState {
    const ScanShow *ps = nullptr;
    const ScanElem *pe = nullptr;
    double lx = 0, ly = 0;  // where the current line began, in the walk's space
};
int join_next(JoinState *j, const TextScan &ts, const ScanShow &s, const ScanElem &e);

// The glyphs of show k of the run, placed (into ts->gl), with
// their text when with_text.
int textscan_glyphs(TextScan *ts, int64_t k, bool with_text = true, int64_t from = 0,
                    int64_t to = INT64_MAX);

// The index of the show holding run glyph g.
int64_t textscan_show_of(const TextScan *ts, int64_t g);

// How many matches of search the content stream data[0, len) shows, read
// with the fonts of res (the stream's own resources: a page's inherited
// ones, a form's, a pattern's, an appearance's). Forms it paints are not
// entered: callers run it once per content-like stream. Returns 0 with
// *count set, -1 when memory ran out, or walker_next's code for content
// past the walker's limits (no message set).
int text_count_matches(const Document *doc, TextCache *cache, const uint8_t *data, int64_t len,
                       const ResourceRef &res, const SearchText &search, int64_t *count,
                       std::vector<int64_t> *term_tally = nullptr, int64_t *glyphs = nullptr);

// Whether the content stream data[0, len), read with the fonts of res,
// shows any character a reader can extract (not white space, not the
// replacement character): 1 or 0, or -1 when memory ran out (no message
// set). Forms it paints are not entered.
int text_shows_characters(const Document *doc, TextCache *cache, const uint8_t *data,
                          int64_t len, const ResourceRef &res);

}  // namespace inkveil

#endif
