// The content interpreter: one pull-style walker over a content stream that
// every reader of content uses (counting, rewriting, region tests, and the
// read-back and image and drawing removal built on top). walker_next hands
// out one operator at a time with its operands and the graphics and text
// state in force; a consumer that wants the glyphs of a text-showing
// operator asks show_glyphs for them. No callbacks: the consumer decides
// what to look at.
//
// What is tracked: q/Q (a bounded stack; pops below the start are counted
// and otherwise ignored), cm, BT/ET, Tf (resolved through the resources),
// Tc, Tw (applied on the single-byte code 32 only), Tz, TL, Ts, Tr, Td, TD,
// Tm, T*, ', ", the numbers of TJ, the text matrix across show operators,
// the path under construction (its box in default user space), the box of
// the clipping path that W and W* set (part of the graphics state; text
// clipping modes are not followed, so the clip a walk knows is never
// smaller than the real one) and inline images, whose data is passed over
// unread.
//
// Coordinates: every box is in the space the walk was started in (the
// initial CTM maps content space to it: the identity for a page, which
// gives the page's default user space; a form's /Matrix times the CTM at
// its Do; a pattern's /Matrix; an appearance's Rect-BBox-Matrix mapping;
// a Type3 glyph's /FontMatrix times the text rendering matrix).
#ifndef INKVEIL_TEXT_INTERP_H
#define INKVEIL_TEXT_INTERP_H

#include <cstdint>
#include <memory>

#include "pdf/document.h"
#include "text/font.h"
#include "pdf/lexer.h"
#include "text/resources.h"

namespace inkveil {

// Row-vector affine matrix [a b 0; c d 0; e f 1]: (x, y) -> (a x + c y + e,
// b x + d y + f).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// m1 then m2 (the point goes through m1 first).
Matrix mat_mul(const Matrix &m1, const Matrix &m2);
void mat_apply(const Matrix &m, double x, double y, double *ox, double *oy);
bool mat_is_identity(const Matrix &m);

// An axis-aligned box; empty when x0 > x1.
struct Box {
    double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
};
inline bool box_empty(const Box &b) { return b.x0 > b.x1 || b.y0 > b.y1; }
void box_add(Box *b, double x, double y);
void box_union(Box *b, const Box &o);
// The box around the four corners of b mapped through m.
Box box_map(const Box &b, const Matrix &m);
// The same, false when a corner does not map to a finite point (box_map
// then leaves it out, and its box is too small to be relied on).
bool box_map_finite(const Box &b, const Matrix &m, Box *out);
// The part two boxes share (empty when they share none).
Box box_intersect(const Box &a, const Box &b);

// A character that a reader passes over as nothing inside a word: the C0
// and C1 control codes (a font without text for its code 0 or 9 shows a
// character of these through its Latin-1 reading). DEL is kept.
inline bool silent_char(char32_t c) { return c < 0x20 || (c >= 0x80 && c < 0xA0); }

// What the interpreter keeps about a font besides what font.h answers,
// worked out once per font per operation.
struct FontInfo {
    const Font *font = nullptr;
    bool single_byte = true;
    bool vertical = false;
    // How an ASCII search can read a single-byte font's strings as bytes:
    // every code shows itself as one character (ident, below 128), or one
    // character no ASCII character matches, except the codes marked special
    // (a ligature, an ASCII character other than its own, a no-break space
    // other than code 160; nbsp_160 tells whether 160 is one). A string
    // without special codes, searched for characters ident holds, reads
    // the same as bytes as it does glyph by glyph.
    bool latin1 = false;
    bool nbsp_160 = false;
    bool ident[128] = {};
    uint8_t special[256] = {};
    bool special_low = false;  // some code from 32 to 127 is special
    double ascent = 0.9, descent = -0.25;  // box extent per unit of font size
    double adv[256] = {};                  // single-byte fonts: w0 by code
    double adv_min = 0, adv_max = 0;       // and the least and greatest of them
    bool widths_guessed = false;           // font_widths_guessed
};

struct TextCacheTable;  // text/interp.cpp
struct TextScan;        // text/textscan.h

// What one operation shares between its walks: the fonts (font.h) and the
// interpreter's own facts about them. Owns both; callers keep one per
// operation so a font used on 10,000 pages is read once.
struct TextCache {
    FontCache fonts;
    std::unique_ptr<TextCacheTable> table;
    TextCache();
    ~TextCache();
    TextCache(const TextCache &) = delete;
    TextCache &operator=(const TextCache &) = delete;
};

// The FontInfo of a font (null only when memory ran out: *oom set).
const FontInfo *font_info(TextCache *cache, const Font *f, int *oom);

// What a name of a resource category (/Font, /XObject) of res resolves to,
// looked up in an index of that dictionary built once per operation, so a
// stream of a million names in a dictionary of a hundred thousand costs no
// more than reading both. False when it resolves to nothing; sets *oom when
// memory ran out.
bool cached_resource(TextCache *cache, const Document *doc, const ResourceRef &res,
                     const char *category, const uint8_t *name, int64_t len, ResValue *out, int *oom);

// Working space one operation's walks share, so that a document of 10,000
// pages does not allocate it 10,000 times: a text scan lent to one user at
// a time. scan_borrow returns the cache's scan, or null when it is lent
// out or memory ran out (the caller then uses its own); scan_return gives
// it back.
TextScan *scan_borrow(TextCache *cache);
void scan_return(TextCache *cache, TextScan *scan);

enum class Op : uint8_t {
    kOther,  // any operator not listed (colours, dash, marked points...)
    q, Q, cm, gs, BT, ET, Tf, Tc, Tw, Tz, TL, Ts, Tr, Td, TD, Tm, Tstar,
    Tj, TJ, Quote, DQuote,
    Do, InlineImage, BDC, BMC, EMC,
    m, l, c, v, y, h, re,
    S, s, f, F, fstar, B, Bstar, b, bstar, n,  // path painting (n ends a path unpainted)
    W, Wstar, sh, d0, d1,
};

// Text state: part of the graphics state, saved by q.
struct TextState {
    const FontInfo *font = nullptr;  // null until a Tf (the default font then)
    double size = 0;
    double char_space = 0;   // Tc
    double word_space = 0;   // Tw
    double scale = 1;        // Tz / 100
    double leading = 0;      // TL
    double rise = 0;         // Ts
    int render = 0;          // Tr
};

// One string or number of a show operator's operand, in order.
struct ShowElem {
    Token tok;          // the string or number token
    bool is_string = false;
    // Strings: the decoded bytes, either in the content itself (ext, for a
    // string with nothing to decode) or in the walker's pool from bytes on.
    const uint8_t *ext = nullptr;
    int64_t bytes = 0;
    int64_t nbytes = 0;
    int64_t glyph0 = 0; // strings: index of its first glyph in the operator
    double pen0 = 0;    // pen (text space, along the writing direction) before it
    // And after it; NaN for the one plain string of a Tj, ' or " in a
    // single-byte horizontal font, whose advance the walker works out only
    // when a later show needs it (text_advance gives it).
    double pen1 = 0;
    bool special = false;  // strings: holds a code FontInfo::special marks
};

// Everything needed to place a show operator's glyphs again later.
struct ShowRec {
    Op op = Op::Tj;
    int64_t start = 0;  // first operand byte
    int64_t kw = 0;     // the operator keyword
    int64_t end = 0;    // one past the keyword
    TextState ts;       // in force for the glyphs (after " set Tw and Tc)
    Matrix tm;          // text matrix at the first glyph (after the T* of ' and ")
    Matrix ctm;         // the CTM, in the walk's space
    int64_t glyphs = 0; // glyphs shown
};

// One operator with the state in force.
struct WalkOp {
    Op op = Op::kOther;
    int64_t start = 0;  // first byte of the first operand (the keyword when none)
    int64_t kw = 0;     // the keyword (for an inline image: "BI")
    int64_t end = 0;    // one past the keyword (inline image: past "EI")
    const Token *args = nullptr;  // operand tokens in order, arrays and dictionaries flattened
    int nargs = 0;
    int depth = 0;      // q depth before the operator
    Matrix ctm;         // the CTM before the operator
    // Show operators (Tj TJ ' "): the glyphs' record, and the strings and
    // numbers of the operand in order (in the walker's buffers, valid until
    // the next walker_next).
    ShowRec show;
    const ShowElem *elems = nullptr;
    int nelems = 0;
    // Do, sh, gs, Tf and operators not listed in Op (scn, cs): the last name
    // operand; BDC and BMC: the tag. Kind kTokName when there is one.
    Token name;
    // Inline images: the dictionary between BI and ID, the data between ID
    // and EI; closed false when no EI ends it (the bytes after ID are then
    // read as content, and data_end is data_start).
    int64_t dict_start = 0, dict_end = 0, data_start = 0, data_end = 0;
    bool closed = true;
    // Path painting and clipping operators: the path's box in the walk's
    // space (control points of curves included), empty for an empty path
    // and for one with a point a double cannot hold (its box is not known).
    Box path_box;
    // The clipping path in force before the operator: its box in the walk's
    // space when clip_known (empty when the clip leaves nothing), else no
    // clip is known beyond what the walk started with.
    Box clip;
    bool clip_known = false;
    // The q depth is past what the walker saves. Always false: the walk
    // stops at kWalkTooDeep instead.
    bool deep = false;
    // Q popping below the walk's start (the state is then left as it is).
    bool underflow = false;
};

struct WalkerState;  // text/interp.cpp

// The walker. Owns its buffers; data, the document and the cache must
// outlive it. A null document resolves no names (every Tf selects the
// default font).
struct ContentWalker {
    std::unique_ptr<WalkerState> st;
    ContentWalker();
    ~ContentWalker();
    ContentWalker(const ContentWalker &) = delete;
    ContentWalker &operator=(const ContentWalker &) = delete;
};

// Starts a walk over data[0, len). Returns 0, or -1 when memory ran out.
int walker_init(ContentWalker *w, const Document *doc, TextCache *cache, const uint8_t *data,
                int64_t len, const ResourceRef &res, const Matrix &ctm);

// The most graphics states q may save at once, and operand tokens one
// operator may have, in a walk.
constexpr int kWalkMaxDepth = 1 << 16;
constexpr int64_t kWalkMaxOperands = INT64_C(1) << 20;
// walker_next's returns for content past them: a q beyond kWalkMaxDepth
// saved states, an operator with more than kWalkMaxOperands operands. The
// walk cannot go on without misplacing what follows, so it stops there.
constexpr int kWalkTooDeep = -2;
constexpr int kWalkTooManyOperands = -3;

// The next operator: 1 with *op filled, 0 at the end, -1 when memory ran
// out, kWalkTooDeep or kWalkTooManyOperands at a limit (and every call
// after it). No message is set here.
int walker_next(ContentWalker *w, WalkOp *op);

// Sets the message of a walk stopped at a limit (code: walker_next's
// return): place is "a content stream of page 3" or "the Form XObject
// stream (object 12)", what what was not done.
void walker_limit_error(int code, const char *place, const char *what);
// The same for "a content stream of page <page>".
void walker_page_limit_error(int code, int page, const char *what);

// Sets the clip the walk starts with (a form's /BBox, in its own space),
// before the first walker_next.
void walker_set_clip(ContentWalker *w, const Box &clip);

// The q depth now, and the first offset where an inline image began that
// no EI ends (-1 when none).
int walker_depth(const ContentWalker *w);
int64_t walker_open_image(const ContentWalker *w);
// The state now (after the last operator returned).
const TextState &walker_text_state(const ContentWalker *w);
const Matrix &walker_ctm(const ContentWalker *w);
// The decoded string bytes of the last show operator (see ShowElem::bytes).
const uint8_t *walker_bytes(const ContentWalker *w);

// One placed glyph.
struct Glyph {
    uint32_t code = 0;
    int64_t elem = 0;      // index of its string among the operator's elements
    int64_t byte = 0;      // first decoded byte of its code in that string
    int nbytes = 1;
    int64_t src_start = 0; // source bytes of its code in the content
    int64_t src_end = 0;
    int64_t text_off = 0;  // its Unicode text: GlyphList::text[text_off, +text_len)
    int text_len = 0;
    double advance = 0;    // displacement along the writing direction, text space
    double tj = 0;         // the same as a TJ number (thousandths of the font size, negated)
    double ox = 0, oy = 0; // origin, in the walk's space
    double qx[4] = {}, qy[4] = {};  // the glyph's corners, in the walk's space
    Box box;               // the box around them
    // For a font whose widths are a guess (font_widths_guessed), the box
    // around every place the glyph could be drawn at plausible advances of
    // it and the show's glyphs before it; empty for other fonts.
    Box reach;
};

// Glyphs of one show operator (reused between calls; grows with malloc).
struct GlyphList {
    Glyph *items = nullptr;
    int64_t count = 0, cap = 0;
    int64_t first = 0;  // the operator's index of items[0]
    char32_t *text = nullptr;
    int64_t text_count = 0, text_cap = 0;
    // Working space of show_glyphs, kept between calls.
    Token *toks = nullptr;
    int64_t toks_cap = 0;
    uint8_t *bytes = nullptr;
    int64_t bytes_cap = 0;
    int64_t *src = nullptr;
    int64_t src_cap = 0;
    GlyphList() = default;
    GlyphList(const GlyphList &) = delete;
    GlyphList &operator=(const GlyphList &) = delete;
    ~GlyphList();
};

// The glyphs a show operator shows, from its record and the content it was
// read from. Unicode text: font_unicode, else the code's Latin-1 character
// for single-byte codes, else none (with_text false: not looked up, every
// text_len 0). Only the operator's glyphs [from, to) are stored (out->first
// is from). Returns 0, or -1 when memory ran out.
int show_glyphs(const uint8_t *data, int64_t len, const ShowRec &rec, GlyphList *out,
                bool with_text = true, int64_t from = 0, int64_t to = INT64_MAX);

// The box of a run of a single-byte, horizontal font's glyphs from pen x0
// to pen x1 along the baseline of a show whose text rendering matrix (text
// matrix times CTM) is trm: the box around all of their boxes, as
// show_glyphs gives them.
Box text_span_box(const TextState &ts, const Matrix &trm, double x0, double x1);

// The advance of a decoded string in the given text state (the sum of its
// glyphs' displacements along the writing direction).
double text_advance(const TextState &ts, const uint8_t *s, int64_t n);

// A single-byte, horizontal font's glyph of code as a TJ number (its
// advance with Tc and Tw, negated, in thousandths of the font size); 0 for
// other fonts and a size of 0.
double glyph_tj(const TextState &ts, uint32_t code);

}  // namespace inkveil

#endif
