// The predictors a /DecodeParms dictionary may put after /FlateDecode or
// /LZWDecode: the TIFF horizontal predictor (2) and the PNG row filters
// (10 to 15). A predictor undoes a per-row differencing, so it never makes
// the data longer: PNG rows lose their leading filter-type byte, TIFF rows
// keep their size.
//
// predictor_decode(parms, in, n, out) appends the undone data of in[0, n)
// to out.
//
// Outcomes:
//   kDecodeOk         the rows were undone and appended (a last row cut
//                     short by the end of the data is undone as far as it
//                     goes). Predictor 1 copies the data as it is.
//   kDecodeBadParms   the parameters are not ones predictor_parms_check
//                     accepts; nothing is appended.
//   kDecodeBadRows    a PNG row names a filter type above 4.
//   kDecodeNoMemory   out could not grow.
// On every failure out->length is back where it was (out may have lost its
// storage when it could not grow). The call allocates only through out, and
// in must not lie inside out's block.
#ifndef INKVEIL_DECODE_PREDICTOR_H
#define INKVEIL_DECODE_PREDICTOR_H

#include <cstdint>

#include "base/buf.h"
#include "decode/outcome.h"

namespace inkveil {

// The /DecodeParms entries a predictor reads, defaults filled in.
struct PredictorParms {
    int64_t predictor = 1;
    int64_t colors = 1;
    int64_t bits_per_component = 8;
    int64_t columns = 1;
};

// Largest /Colors and /Columns accepted. Far beyond real images; the bounds
// keep a row's size well inside 64 bits.
constexpr int64_t kMaxPredictorColors = 256;
constexpr int64_t kMaxPredictorColumns = INT64_C(1) << 31;

// kDecodeOk when p can be applied: predictor 1, 2 or 10 to 15; colors 1 to
// kMaxPredictorColors; bits per component 1, 2, 4, 8 or 16; columns 1 to
// kMaxPredictorColumns. Else kDecodeBadParms.
int predictor_parms_check(const PredictorParms *p);

int predictor_decode(const PredictorParms *p, const uint8_t *in, int64_t n, GrowBuf *out);

}  // namespace inkveil

#endif
