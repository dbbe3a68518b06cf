// The LZW decoder of the /LZWDecode filter (variable code width, 9 to 12
// bits, most significant bit first), as older PDF writers compressed page
// content before DEFLATE became the rule.
//
// lzw_decode(in, n, early_change, limit, out) appends the decoded bytes of
// in[0, n) to out, never more than limit bytes.
//
// Outcomes:
//   kDecodeOk         the end-of-data code was read, or the input ended
//                     (between codes, or with fewer than a code's bits left,
//                     which are padding); the bytes were appended.
//   kDecodeBadData    a code that names no table entry yet (above the next
//                     free one), or code 258 and up right after a clear code
//                     or at the start, where the table holds single bytes only.
//   kDecodeOverLimit  the output would pass limit bytes.
//   kDecodeNoMemory   out could not grow.
// On every failure out->length is back where it was (out may have lost its
// storage when it could not grow). The call allocates only through out.
//
// early_change is the /EarlyChange parameter: true (the default) widens the
// code one entry early, false at the natural point.
#ifndef INKVEIL_DECODE_LZW_H
#define INKVEIL_DECODE_LZW_H

#include <cstdint>

#include "base/buf.h"
#include "decode/outcome.h"

namespace inkveil {

int lzw_decode(const uint8_t *in, int64_t n, bool early_change, int64_t limit, GrowBuf *out);

}  // namespace inkveil

#endif
