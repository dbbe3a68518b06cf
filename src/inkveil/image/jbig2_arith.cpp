// The arithmetic decoder (see jbig2_arith.h): the probability estimation
// table of the adaptive coder, and the decoding loop with its
// renormalisation, which takes a byte whenever eight bits have been used.
#include "image/jbig2_arith.h"

#include <cstddef>

namespace inkveil {

namespace {

struct Qe {
    uint16_t qe;
    uint8_t nmps;
    uint8_t nlps;
    uint8_t swtch;
};

// The 47 states of the estimator: the less probable symbol's probability,
// the next state after each kind of symbol, and whether an LPS swaps the
// sense of the more probable one.
const Qe kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// Past the end the data reads as 0xFF bytes: a marker, which feeds ones.
inline uint32_t byte_at(const Jb2Arith *d, int64_t i) { return i < d->n ? d->in[i] : 0xFF; }

void byte_in(Jb2Arith *d) {
    if (byte_at(d, d->pos) == 0xFF) {
        if (byte_at(d, d->pos + 1) > 0x8F) {
            d->c += 0xFF00;
            d->ct = 8;
        } else {
            d->pos++;
            d->c += byte_at(d, d->pos) << 9;
            d->ct = 7;
        }
    } else {
        d->pos++;
        d->c += byte_at(d, d->pos) << 8;
        d->ct = 8;
    }
}

}  // namespace

void jb2_arith_init(Jb2Arith *d, const uint8_t *in, int64_t n) {
    d->in = in;
    d->n = n;
    d->pos = 0;
    d->c = byte_at(d, 0) << 16;
    byte_in(d);
    d->c <<= 7;
    d->ct -= 7;
    d->a = 0x8000;
}

int jb2_arith_bit(Jb2Arith *d, Jb2Cx *cx) {
    const Qe &q = kQe[*cx >> 1];
    int mps = *cx & 1;
    int bit;
    d->a -= q.qe;
    if ((d->c >> 16) < q.qe) {
        // The less probable interval was taken, unless it is the larger.
        if (d->a < q.qe) {
            bit = mps;
            *cx = static_cast<Jb2Cx>(q.nmps << 1 | mps);
        } else {
            bit = 1 - mps;
            *cx = static_cast<Jb2Cx>(q.nlps << 1 | (q.swtch ? 1 - mps : mps));
        }
        d->a = q.qe;
    } else {
        d->c -= static_cast<uint32_t>(q.qe) << 16;
        if (d->a & 0x8000) return mps;
        if (d->a < q.qe) {
            bit = 1 - mps;
            *cx = static_cast<Jb2Cx>(q.nlps << 1 | (q.swtch ? 1 - mps : mps));
        } else {
            bit = mps;
            *cx = static_cast<Jb2Cx>(q.nmps << 1 | mps);
        }
    }
    do {
        if (d->ct == 0) byte_in(d);
        d->a <<= 1;
        d->c <<= 1;
        d->ct--;
    } while ((d->a & 0x8000) == 0);
    return bit;
}

namespace {

inline int int_bit(Jb2Arith *d, Jb2IntCx *cx, uint32_t *prev) {
    int b = jb2_arith_bit(d, &cx->cx[*prev]);
    *prev = *prev < 256 ? (*prev << 1 | static_cast<uint32_t>(b)) : (((*prev << 1 | static_cast<uint32_t>(b)) & 511) | 256);
    return b;
}

}  // namespace

bool jb2_arith_int(Jb2Arith *d, Jb2IntCx *cx, int64_t *v) {
    uint32_t prev = 1;
    const int s = int_bit(d, cx, &prev);
    // A prefix of ones chooses how many bits follow and what they add to.
    static const int kBits[6] = {2, 4, 6, 8, 12, 32};
    static const int64_t kOffset[6] = {0, 4, 20, 84, 340, 4436};
    int k = 0;
    while (k < 5 && int_bit(d, cx, &prev) == 1) k++;
    int64_t val = 0;
    for (int i = 0; i < kBits[k]; i++) val = val << 1 | int_bit(d, cx, &prev);
    val += kOffset[k];
    if (s == 1 && val == 0) return false;
    *v = s ? -val : val;
    return true;
}

void jb2_id_init(Jb2IdCx *cx, int codelen) {
    cx->codelen = codelen;
    cx->cx.assign(static_cast<size_t>(1) << codelen, 0);
}

uint32_t jb2_arith_id(Jb2Arith *d, Jb2IdCx *cx) {
    uint32_t prev = 1;
    for (int i = 0; i < cx->codelen; i++) prev = prev << 1 | static_cast<uint32_t>(jb2_arith_bit(d, &cx->cx[prev]));
    return prev - (UINT32_C(1) << cx->codelen);
}

}  // namespace inkveil
