// The content-stream rewriter: one pass over decoded content that blanks
// matching or covered glyphs in place, then appends the content and a cover
// block ("\nq\n", the colour line, one "re f" line per rectangle, "Q\n").
#ifndef INKVEIL_CONTENT_REWRITER_H
#define INKVEIL_CONTENT_REWRITER_H

#include <cstdint>

#include "base/buf.h"
#include "base/flags.h"
#include "inkveil.h"

namespace inkveil {

// How redact_page_content treats its content.
enum class Rewrite : uint32_t {
    // Append the cover block for the matches and regions (see below).
    covers = 1,
    // The content already stands at the end of out and is blanked there.
    content_in_out = 2,
};
INKVEIL_FLAGS(Rewrite)

// data may be null when length is 0. Sets *modified to 1 when a cover block
// was appended (never to 0). counter, when given, is incremented once per
// text match. The sample data of an inline image (after BI ... ID, up to
// its EI) is passed over unread; an ID without an EI skips nothing. Without
// Rewrite::covers (a pattern cell, repeated over the area it fills and not
// always allowed colours of its own) matches are blanked but no cover block
// is appended, and *modified tells whether any was. Returns 0, or -1 when
// memory ran out (a glyph run, the rectangle list or out could not grow) or
// when the blanking would give an unterminated inline image an end (which
// changes how the rest of the stream reads); the message is then set, and
// data may already be partly blanked. With Rewrite::content_in_out the content
// already stands at the end of out (data is out->data + out->length -
// length) and is blanked there: only the cover block is appended.
int redact_page_content(uint8_t *data, int64_t length, GrowBuf *out, const char *search,
                        const Region *regions, int region_count, int page, int red, int green,
                        int blue, int *modified, int64_t *counter,
                        Flags<Rewrite> how = Rewrite::covers);

}  // namespace inkveil

#endif
