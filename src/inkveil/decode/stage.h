// The stages of the filter chain: one filter's decoder with its
// /DecodeParms applied, all with the same contract so that the chain can
// run them from one table. Each appends the decoded bytes of in[0, n) to
// out, never more than limit bytes; in must not lie inside out's block.
//
// Outcomes (decode/outcome.h):
//   kDecodeOk         the bytes were appended.
//   kDecodeBadData    the data breaks the filter's format.
//   kDecodeBadRows    (after /FlateDecode and /LZWDecode) a PNG row names a
//                     filter type above 4.
//   kDecodeBadParms   the predictor parameters cannot be applied.
//   kDecodeOverLimit  the output would pass limit bytes.
//   kDecodeNoMemory   out or a block of the stage's own could not grow.
// On every failure out->length is back where it was (out may have lost its
// storage when it could not grow).
#ifndef INKVEIL_DECODE_STAGE_H
#define INKVEIL_DECODE_STAGE_H

#include <cstdint>

#include "base/buf.h"
#include "decode/outcome.h"
#include "decode/parms.h"

namespace inkveil {

using StageFn = int (*)(const uint8_t *in, int64_t n, const DecodeParms *parms, int64_t limit,
                        GrowBuf *out);

// /FlateDecode, then the predictor of parms.
int stage_flate(const uint8_t *in, int64_t n, const DecodeParms *parms, int64_t limit, GrowBuf *out);
// /LZWDecode with parms' /EarlyChange, then the predictor of parms.
int stage_lzw(const uint8_t *in, int64_t n, const DecodeParms *parms, int64_t limit, GrowBuf *out);
// /RunLengthDecode; parms are not read.
int stage_runlength(const uint8_t *in, int64_t n, const DecodeParms *parms, int64_t limit,
                    GrowBuf *out);
// /ASCIIHexDecode; parms are not read.
int stage_asciihex(const uint8_t *in, int64_t n, const DecodeParms *parms, int64_t limit,
                   GrowBuf *out);
// /ASCII85Decode; parms are not read.
int stage_ascii85(const uint8_t *in, int64_t n, const DecodeParms *parms, int64_t limit,
                  GrowBuf *out);

}  // namespace inkveil

#endif
