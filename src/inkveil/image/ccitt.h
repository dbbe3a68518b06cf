// A decoder of its own for CCITT Group 3 and Group 4 fax data
// (/CCITTFaxDecode): K < 0 two-dimensional Group 4, K = 0 one-dimensional
// Group 3, K > 0 mixed Group 3 where a tag bit after each end-of-line says
// how the next row is coded. /EncodedByteAlign, /EndOfLine, /EndOfBlock and
// /BlackIs1 are honoured.
//
// It is written here rather than taken from a library: the packaged fax
// decoders come inside image-format libraries much larger than this, and
// what is needed is small enough to be read whole and bounded by
// construction. Every code read consumes at least one bit, every row ends
// at its column count, and decoding stops at max_rows or at the end of the
// data, so a stream that never ends costs no more than its own length.
#ifndef INKVEIL_IMAGE_CCITT_H
#define INKVEIL_IMAGE_CCITT_H

#include <cstdint>

#include "image/image_model.h"

namespace inkveil {

// Widest row decoded (about 3.5 m at 300 dots an inch): the decoder keeps
// two rows of change positions, four bytes a column each.
constexpr int64_t kCcittMaxColumns = INT64_C(1) << 20;

// Decodes in[0, n) into rows of p.columns one-bit samples, row_bytes bytes
// a row (at least (columns + 7) / 8), at most max_rows rows, into out
// (max_rows * row_bytes bytes, which the call fills completely: rows the
// data does not reach are white). A sample is 0 for black and 1 for white,
// or the other way round with BlackIs1, as PDF reads them.
//
// Returns the number of rows decoded from the data. Decoding stops early,
// without failing, at the end of the data, at an end-of-block mark, or at a
// code that is not valid (damaged data: the rows after it stay white, as
// readers show them).
int64_t ccitt_decode(const CcittParms &p, const uint8_t *in, int64_t n, int64_t max_rows,
                     uint8_t *out, int64_t row_bytes);

// The same, also setting *bits_used to the bits of in the rows took, with
// an end-of-block mark straight after them (where coded images follow one
// another in one stream).
int64_t ccitt_decode_used(const CcittParms &p, const uint8_t *in, int64_t n, int64_t max_rows,
                          uint8_t *out, int64_t row_bytes, int64_t *bits_used);

}  // namespace inkveil

#endif
