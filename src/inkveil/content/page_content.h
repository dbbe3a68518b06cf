// Page content assembly: a page's complete decoded content as one private
// byte buffer, plus the object numbers its /Contents entry names.
#ifndef INKVEIL_CONTENT_PAGE_CONTENT_H
#define INKVEIL_CONTENT_PAGE_CONTENT_H

#include <cstdint>

#include "base/buf.h"
#include "pdf/document.h"

namespace inkveil {

// The number of content object numbers a caller normally offers.
constexpr int kPageContentRefs = 64;

// Appends the decoded content of page (1-based page_no, used in messages
// with the object number, as "the page 2 content stream (object 7)") to
// out: a single referenced stream as it is, the streams of an array each
// followed by "\n" (a stream that decodes to nothing adds no separator).
// Records, in the order met and before looking them up, up to nums_cap
// positive object numbers named by /Contents in nums and sets *nums_count;
// later references are still decoded. Returns 1 when out holds at least one
// byte, 0 when the page is empty (no /Contents, null, an empty array, empty
// streams), -1 when its content cannot be had: a reference to an object the
// file does not hold or that is no stream, a value that is neither a
// reference, an array nor null, a stream that failed to decode, or out lost
// its storage (*failed 1, message in the last-error text, ending in refusal
// as decode_stream_obj's do; out may hold earlier pieces and the caller
// releases it).
int get_page_content(const Document *doc, const ObjectEntry *page, GrowBuf *out, int64_t *nums,
                     int nums_cap, int *nums_count, int page_no, const char *refusal,
                     int *failed);

}  // namespace inkveil

#endif
