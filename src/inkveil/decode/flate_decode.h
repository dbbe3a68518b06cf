// DEFLATE decoding into a growing buffer, for the /FlateDecode filter and the
// object-stream loader: the library's own inflate works in a block of fixed
// size, and this unit finds the size.
//
// flate_decode(in, n, limit, out) appends the inflated bytes of the
// zlib-wrapped data in[0, n) to out, never more than limit bytes (limit is
// clamped to inflate's own cap, kInflateMaxRoom).
//
// It first offers inflate room for four times the input plus 4 KB and,
// each time the output did not fit, four times as much again, up to limit.
// Each try starts over (inflate cannot resume), so the total work is at
// most about a third more than one run with the final room.
//
// Outcomes:
//   kDecodeOk         inflate succeeded (its truncated-on-data-error result
//                     included, see inflate.h), or the data ran out before
//                     its final block: what inflated whole is taken, as
//                     readers take it; the bytes were appended.
//   kDecodeBadData    inflate failed for any reason but room.
//   kDecodeOverLimit  the output did not fit in limit bytes.
//   kDecodeNoMemory   out could not grow to the room of a try.
// On every failure out->length is back where it was (out may have lost its
// storage when it could not grow). in must not lie inside out's block.
#ifndef INKVEIL_DECODE_FLATE_DECODE_H
#define INKVEIL_DECODE_FLATE_DECODE_H

#include <cstdint>

#include "base/buf.h"
#include "decode/outcome.h"

namespace inkveil {

int flate_decode(const uint8_t *in, int64_t n, int64_t limit, GrowBuf *out);

}  // namespace inkveil

#endif
