// The run-length decoder of the /RunLengthDecode filter.
//
// runlength_decode(in, n, limit, out) appends the decoded bytes of in[0, n)
// to out, never more than limit bytes.
//
// Outcomes:
//   kDecodeOk         the end-of-data byte (128) was read, or the input
//                     ended between two runs; the bytes were appended.
//   kDecodeBadData    the input ended inside a run: a literal run with fewer
//                     bytes than its length byte promises, or a repeat with
//                     no byte to repeat.
//   kDecodeOverLimit  the output would pass limit bytes.
//   kDecodeNoMemory   out could not grow.
// On every failure out->length is back where it was (out may have lost its
// storage when it could not grow). The call allocates only through out.
#ifndef INKVEIL_DECODE_RUNLENGTH_H
#define INKVEIL_DECODE_RUNLENGTH_H

#include <cstdint>

#include "base/buf.h"
#include "decode/outcome.h"

namespace inkveil {

int runlength_decode(const uint8_t *in, int64_t n, int64_t limit, GrowBuf *out);

}  // namespace inkveil

#endif
