// The results the stream decoders of this folder share (LZW, run-length,
// the predictors and the growing DEFLATE decoder), so that the filter chain
// can turn each into its message the same way. The decoders themselves set
// no message: only the chain knows which stream it was decoding.
#ifndef INKVEIL_DECODE_OUTCOME_H
#define INKVEIL_DECODE_OUTCOME_H

namespace inkveil {

constexpr int kDecodeOk = 0;          // the data decoded; the bytes were appended
constexpr int kDecodeBadData = -1;    // the data breaks the format
constexpr int kDecodeOverLimit = -2;  // the output would pass the caller's limit
constexpr int kDecodeNoMemory = -3;   // the output buffer could not grow
constexpr int kDecodeBadParms = -4;   // parameters the decoder cannot apply
constexpr int kDecodeBadRows = -5;    // predictor rows that name no filter type

}  // namespace inkveil

#endif
