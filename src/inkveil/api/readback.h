// The read-back of a finished output: before anything is written, the
// produced file is loaded as a reader would load it and read in every way
// the search text (or, for a region redaction, a glyph under a region)
// could still be found there:
//   - every string of every dictionary, array and object, decoded, in
//     every encoding (api/verify_strings.h);
//   - every page's content, and every stream a page paints (forms at any
//     depth, tiling patterns, soft-mask groups, Type3 glyph procedures,
//     every annotation appearance), read by the same content reader as the
//     redaction: comments and dictionary strings included;
//   - every other stream decoded with the library's filters and searched as
//     bytes and as UTF-16. Only image data and font programs are excused; a
//     stream that cannot be decoded refuses the redaction.
// The byte search outside names (api/verify.h) runs beside it. A region
// redaction's output is read back too: no glyph the regions remove (by the
// text layer's rule) may be left under them.
#ifndef INKVEIL_API_READBACK_H
#define INKVEIL_API_READBACK_H

#include <cstdint>
#include <utility>
#include <vector>

#include "content/forms.h"
#include "inkveil.h"

namespace inkveil {

// search is the text of a text redaction (else null); regions and
// region_count those of a region redaction. Returns 0 when the output
// gives nothing away, 1 when it does (the message names where: "page 3
// content", "object 17, key /Alt", "Form XObject 12 used by page 2", with
// a few characters around the text when they can be shown), -1 when the
// check could not be completed (memory, or the output could not be read
// back; the message says why). Either failure means no output is written.
// When read is given, the stream data it read as content (pages, and what
// they paint) is appended to it as (start, length) pairs of the file, for
// the byte search to pass over: the content reader is the judge there.
int read_back_output(const uint8_t *file, int64_t len, const char *search, const Region *regions,
                     int region_count, std::vector<std::pair<int64_t, int64_t>> *read = nullptr);

// The same for a search already prepared (one text or a job's set).
// page_set, when given, has an entry per page: the search is asked of the
// pages whose entry is non-zero (the others' content only counts as read).
int read_back_search(const uint8_t *file, int64_t len, const SearchText *search, const Region *regions,
                     int region_count, std::vector<std::pair<int64_t, int64_t>> *read = nullptr,
                     const std::vector<uint8_t> *page_set = nullptr);

// Whether the content reader would still change the decoded content of a
// page (content, len bytes, drawn with res): remove a glyph that shows the
// search text or that a region removes, or rewrite an /ActualText or a
// comment that holds the search text. Covers do not count. The one place
// where the read-back asks the text layer about page content (the forms go
// through the form walk's checking mode); draws, when given, receives the
// Do operators. Returns 1 or 0, or -1 when memory ran out (message set).
int content_would_change(const RedactContext &ctx, const uint8_t *content, int64_t len,
                         const ResourceRef &res, int page_no, std::vector<FormDraw> *draws);

}  // namespace inkveil

#endif
