// The adaptive binary arithmetic decoder of JBIG2 data, and the two integer
// decoders built on it (signed integers with an out-of-band value, and
// symbol IDs of a fixed bit count).
//
// The decoder never reads past its input: once the data runs out it reads
// as an endless marker, which decodes to some sequence of bits like any
// other. Data that "never ends" is therefore no different from data that
// ends early; what bounds the work is the caller, which decodes no more
// bits than the bitmaps it was allowed to allocate hold.
#ifndef INKVEIL_IMAGE_JBIG2_ARITH_H
#define INKVEIL_IMAGE_JBIG2_ARITH_H

#include <cstdint>
#include <vector>

namespace inkveil {

// One context's state: its probability estimate's index (bits 1-7) and its
// more probable symbol (bit 0). A fresh context is 0.
using Jb2Cx = uint8_t;

struct Jb2Arith {
    const uint8_t *in = nullptr;
    int64_t n = 0;
    int64_t pos = 0;
    uint32_t c = 0;
    uint32_t a = 0;
    int ct = 0;
};

// Starts decoding in[0, n).
void jb2_arith_init(Jb2Arith *d, const uint8_t *in, int64_t n);

// Decodes one bit in context *cx.
int jb2_arith_bit(Jb2Arith *d, Jb2Cx *cx);

// The contexts of one integer decoder (512 of them, as a 9-bit history of
// the bits decoded so far indexes them).
struct Jb2IntCx {
    Jb2Cx cx[512] = {};
};

// Decodes a signed integer; returns false for the out-of-band value.
// Values past the 32 bits the coding allows cannot occur (the largest is
// 2^32 - 1 + 4436), so *v always fits.
bool jb2_arith_int(Jb2Arith *d, Jb2IntCx *cx, int64_t *v);

// Symbol IDs: codelen bits, each in the context of the bits before it.
struct Jb2IdCx {
    int codelen = 0;
    std::vector<Jb2Cx> cx;  // 2^codelen contexts
};

// Sizes cx for codelen bits (at most 24). Throws std::bad_alloc.
void jb2_id_init(Jb2IdCx *cx, int codelen);
uint32_t jb2_arith_id(Jb2Arith *d, Jb2IdCx *cx);

}  // namespace inkveil

#endif
