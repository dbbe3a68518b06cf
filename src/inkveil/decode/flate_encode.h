// The compressor behind every stream the library writes anew (rewritten
// page content, forms, appearances): zlib-wrapped DEFLATE, so that readers
// take it as /FlateDecode and the library's own inflate reads it back.
//
// The work is done by libdeflate, a packaged compressor built for speed;
// this unit only sizes the output, appends it to a growable buffer and turns
// every failure into one result. flate_encode keeps no state between calls
// and is safe to call from several threads at once.
#ifndef INKVEIL_DECODE_FLATE_ENCODE_H
#define INKVEIL_DECODE_FLATE_ENCODE_H

#include <cstdint>

#include "base/buf.h"

namespace inkveil {

// The level the writer uses for new streams (see flate_encode.cpp for why).
constexpr int kFlateWriteLevel = 1;

// Appends the zlib-wrapped (RFC 1950) DEFLATE compression of in[0,n) to out. Returns 0, or -1 when memory ran out (out then lost its storage or is unchanged; caller fails).
//
// level is clamped to 1..12 (libdeflate's range: 1 fastest, 12 smallest).
// n = 0 gives a valid stream that inflates to nothing; in may then be null.
// A negative n is treated as 0. Sets no message: the caller names what it
// was writing.
int flate_encode(const uint8_t *in, int64_t n, int level, GrowBuf *out);

// A compressor kept across calls, for callers that compress many streams in
// a row: setting one up costs about as much as compressing a few KB, and
// a redaction's streams are a few KB each. Owned by its creator, used by one
// thread at a time.
struct FlateEncoder;

// A new encoder at level (clamped as above), or null when memory ran out.
FlateEncoder *flate_encoder_new(int level);
void flate_encoder_free(FlateEncoder *enc);

// flate_encode with enc's level and tables: the same bytes, the same outcomes.
int flate_encode_with(FlateEncoder *enc, const uint8_t *in, int64_t n, GrowBuf *out);

}  // namespace inkveil

#endif
