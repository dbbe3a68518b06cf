// Leak verification: searches the produced bytes of a text redaction for
// the search text once more, excusing matches inside opaque stream data,
// names, comment lines and the string values of a few keys.
#ifndef INKVEIL_API_VERIFY_H
#define INKVEIL_API_VERIFY_H

#include <cstdint>

#include "api/writer.h"

namespace inkveil {

// Returns 0 when every occurrence is excused, or -1 with the message
// "redaction incomplete: the search text still appears in %s — no output
// written" naming where the first unexcused occurrence lies.
int verify_no_leak(const uint8_t *data, int64_t len, const char *search,
                   const RawRanges &ranges);

}  // namespace inkveil

#endif
