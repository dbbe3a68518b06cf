// The content-stream rewriter: reads one content stream with the content
// interpreter, removes the glyphs that match the search text or that a
// region removes, rewrites the /ActualText strings of marked content that
// hold the search text, and appends a cover block ("\nq\n", the colour
// line, one "re f" line per rectangle, "Q\n"). Under a region, a path it
// covers whole loses its painting (its operator becomes n) and a shading
// painted with sh that it covers whole (content/shading.h) goes with its
// operand.
//
// Removal leaves everything else where it was: a show operator with removed
// glyphs is written again as a TJ (T* first for ', Tw, Tc and T* for "), in
// which each run of removed glyphs, with the TJ numbers inside it, becomes
// one number of the same displacement. No code is ever written that shows
// a different glyph.
//
// The cover block is painted in the space the stream starts in (a page's
// default user space, a form's own space) whatever the content leaves in
// force: when it ends inside q, inside a text object, or with a cm, a clip
// or a gs at its outermost level, the content is wrapped in q..Q (text
// object and open q's closed, and a q put before each Q that would pop
// below its start, so that Q pops nothing of the wrapper).
#ifndef INKVEIL_CONTENT_REWRITER_H
#define INKVEIL_CONTENT_REWRITER_H

#include <cstdint>
#include <vector>

#include "base/buf.h"
#include "base/flags.h"
#include "content/glyphs.h"
#include "inkveil.h"
#include "text/interp.h"
#include "text/search.h"
#include "text/text_string.h"
#include "text/textscan.h"

namespace inkveil {

// One place a stream is drawn on a page, for the region tests: the page,
// and the matrix from the stream's space to the page's default user space.
struct ContentUse {
    int page = 1;
    Matrix to_page;
};

// A Do operator: the object its name resolves to and the CTM at it (in the
// space the walk started in). split: in a page's own content, the index in
// ImageWork::splits of the copy the Do was renamed for (content/images.h),
// or -1. deep: the Do lies past the q depth the walker saves (its CTM may
// be that of a deeper level).
struct FormDraw {
    int64_t num = 0;
    Matrix ctm;
    int32_t split = -1;
    bool deep = false;
};

struct ImageWork;  // content/images.h

// A match as the rewriter removes it, for a caller that only looks: the
// term it counts for, what it reads as, and the covers painted over it (one
// per line it spans, in the space the stream starts in).
struct FoundMatch {
    int32_t term = 0;
    int64_t stream = 0;  // the form or appearance that shows it; 0: the page's own content
    MatchText text;
    std::vector<CoverRect> boxes;
};

struct ContentJob {
    const Document *doc = nullptr;  // null: names resolve to nothing
    TextCache *cache = nullptr;     // required
    ResourceRef res;
    const SearchText *search = nullptr;  // null: no text search
    // When given, each match adds one to the entry of its term (a set's
    // MatchSpan::term); the vector has an entry for every term.
    std::vector<int64_t> *term_tally = nullptr;
    // When given, the term of each match is appended (a tally that costs
    // what was found, not the number of terms).
    std::vector<int32_t> *term_hits = nullptr;
    int64_t *glyph_tally = nullptr;  // when given, the glyphs its text objects show are added
    const Region *regions = nullptr;
    int region_count = 0;
    // Where the stream is drawn; none given: once, on page `page`, in the
    // page's own space.
    const ContentUse *uses = nullptr;
    int use_count = 0;
    int page = 1;                // for messages, and the default use
    bool paint_regions = true;   // the regions of the page are painted (page content only)
    bool paint_covers = true;    // text-match covers are painted (not in pattern cells)
    int red = 0, green = 0, blue = 0;
    // When given, every Do operator whose name resolves through res is
    // listed here.
    std::vector<FormDraw> *draws = nullptr;
    // When given (region redactions), inline images the regions cover have
    // their samples overwritten (content/images.h).
    ImageWork *images = nullptr;
    // The clip the stream starts with in its own space, when has_clip (a
    // form's /BBox): a shading it paints stays inside it.
    Box clip;
    bool has_clip = false;
    // When given, every text match is appended here as it is removed, with
    // up to found_context characters around it.
    std::vector<FoundMatch> *found = nullptr;
    int found_context = 0;
};

// How a content stream is handed over and written.
enum class Rewrite : uint32_t {
    // Append the cover block for the matches and regions.
    covers = 1,
    // The content already stands at the end of out (data is out->data +
    // out->length - length) and is rewritten there.
    content_in_out = 2,
};
INKVEIL_FLAGS(Rewrite)

// Rewrites data[0, length) into out (appended), or, with
// Rewrite::content_in_out, where it stands at the end of out. Without
// Rewrite::covers no cover block is written (job.paint_* aside). Sets *modified to 1 when anything was removed or painted (never
// to 0); counter, when given, is incremented once per text match. Returns
// 0, or -1 with the message set when memory ran out or when the rewriting
// would give an unterminated inline image an end.
int redact_content(uint8_t *data, int64_t length, GrowBuf *out, const ContentJob &job,
                   int *modified, int64_t *counter, Flags<Rewrite> how = Rewrite::covers);

// The same without a document: every font is the default font (one byte per
// code, its Latin-1 character, half an em wide). For tests and fuzzing.
int redact_page_content(uint8_t *data, int64_t length, GrowBuf *out, const char *search,
                        const Region *regions, int region_count, int page, int red, int green,
                        int blue, int *modified, int64_t *counter,
                        Flags<Rewrite> how = Rewrite::covers);

// Whether the content data[0, len) holds the pattern in a string (any
// string, shown or not, decoded and read in every way text/text_string.h
// lists) or in a comment; an inline image's samples are passed over. What
// the read-back asks of content besides the rewriter's own answer: a string
// the content reader does not show is in the file all the same.
bool content_holds_hidden_text(const uint8_t *data, int64_t len, const TextPattern &pattern);

}  // namespace inkveil

#endif
