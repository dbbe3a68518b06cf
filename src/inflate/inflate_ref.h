// inflate_ref: the reference DEFLATE decoder, kept beside the fast one in
// inflate.cpp as its yardstick.
//
// It decodes exactly the way the format is described: codes are read one
// bit at a time and matched against per-length code counts and a list of
// symbols in canonical order, with no lookup tables. It is slow on purpose
// and simple enough to check by eye. The library itself never calls it; the
// tests and the fuzz harness run it on the same input as
// inflate_decompress and demand the same outcome, the same produced length
// and the same bytes.
#ifndef INKVEIL_INFLATE_REF_H
#define INKVEIL_INFLATE_REF_H

#include <cstdint>

namespace inkveil {

// Same contract, outcomes and limits as inflate_decompress (inflate.h),
// including that on success nothing past *out_len bytes of out is written.
int inflate_decompress_ref(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t room,
                           int64_t *out_len);

}  // namespace inkveil

#endif
