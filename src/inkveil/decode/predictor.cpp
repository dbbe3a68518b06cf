// Predictor undoing (contract in predictor.h).
//
// Format notes:
// - A row holds Columns samples of Colors components of BitsPerComponent
//   bits, packed most significant bit first and padded to a whole byte.
// - PNG (10 to 15): every row starts with a filter-type byte; the value of
//   /Predictor only says the writer used PNG filters, and each row's own
//   byte decides (0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth). The filters
//   work on bytes: "left" is the byte one whole pixel back (at least one
//   byte back when a pixel is smaller than a byte), "up" the same byte of
//   the previous row, zero before the first pixel and above the first row.
// - TIFF (2): no filter byte; each component of a pixel after the first in
//   a row is stored as its difference from the same component of the pixel
//   before, modulo 2^BitsPerComponent. 16-bit components are big-endian.
#include "decode/predictor.h"

#include <cstdlib>
#include <cstring>

namespace inkveil {

namespace {

// Bytes of one row without the PNG filter byte.
int64_t row_bytes(const PredictorParms *p) {
    return (p->colors * p->bits_per_component * p->columns + 7) / 8;
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Undoes the PNG rows of in into dst, which has room for n bytes; the
// previous row is read back from dst. Returns the bytes written, or -1 for
// a filter type above 4.
int64_t png_rows(const PredictorParms *p, const uint8_t *in, int64_t n, uint8_t *dst) {
    const int64_t row = row_bytes(p);
    const int64_t bits = p->colors * p->bits_per_component;
    const int64_t bpp = bits >= 8 ? bits / 8 : 1;
    int64_t pos = 0;
    int64_t written = 0;
    const uint8_t *prev = nullptr;  // the previous output row, or none
    while (pos < n) {
        const uint8_t type = in[pos++];
        const int64_t len = n - pos < row ? n - pos : row;
        const uint8_t *src = in + pos;
        uint8_t *cur = dst + written;
        switch (type) {
            case 0:
                std::memcpy(cur, src, static_cast<size_t>(len));
                break;
            case 1:
                for (int64_t i = 0; i < len; i++)
                    cur[i] = static_cast<uint8_t>(src[i] + (i >= bpp ? cur[i - bpp] : 0));
                break;
            case 2:
                for (int64_t i = 0; i < len; i++)
                    cur[i] = static_cast<uint8_t>(src[i] + (prev ? prev[i] : 0));
                break;
            case 3:
                for (int64_t i = 0; i < len; i++) {
                    const int left = i >= bpp ? cur[i - bpp] : 0;
                    const int up = prev ? prev[i] : 0;
                    cur[i] = static_cast<uint8_t>(src[i] + ((left + up) >> 1));
                }
                break;
            case 4:
                for (int64_t i = 0; i < len; i++) {
                    const uint8_t left = i >= bpp ? cur[i - bpp] : 0;
                    const uint8_t up = prev ? prev[i] : 0;
                    const uint8_t corner = prev && i >= bpp ? prev[i - bpp] : 0;
                    cur[i] = static_cast<uint8_t>(src[i] + paeth(left, up, corner));
                }
                break;
            default:
                return -1;
        }
        pos += len;
        written += len;
        prev = cur;  // a short last row is never read as a previous row
    }
    return written;
}

// Undoes TIFF differencing in place, row by row, over buf[0, n).
void tiff_rows(const PredictorParms *p, uint8_t *buf, int64_t n) {
    const int64_t row = row_bytes(p);
    const int64_t bpc = p->bits_per_component;
    const int64_t colors = p->colors;
    for (int64_t start = 0; start < n; start += row) {
        uint8_t *r = buf + start;
        const int64_t len = n - start < row ? n - start : row;
        if (bpc == 8) {
            for (int64_t i = colors; i < len; i++) r[i] = static_cast<uint8_t>(r[i] + r[i - colors]);
        } else if (bpc == 16) {
            const int64_t step = 2 * colors;
            for (int64_t i = step; i + 1 < len; i += 2) {
                const unsigned v = ((r[i] << 8) | r[i + 1]) + ((r[i - step] << 8) | r[i - step + 1]);
                r[i] = static_cast<uint8_t>(v >> 8);
                r[i + 1] = static_cast<uint8_t>(v);
            }
        } else {
            // 1, 2 or 4 bits: components are read and rewritten one at a
            // time; the sum of the one colors back is already undone.
            const int64_t whole = len * 8 / bpc;
            const int64_t count = whole < colors * p->columns ? whole : colors * p->columns;
            const unsigned mask = (1u << bpc) - 1;
            auto get = [&](int64_t k) {
                const int64_t bit = k * bpc;
                return (r[bit >> 3] >> (8 - bpc - (bit & 7))) & mask;
            };
            for (int64_t k = colors; k < count; k++) {
                const unsigned v = (get(k) + get(k - colors)) & mask;
                const int64_t bit = k * bpc;
                const int sh = static_cast<int>(8 - bpc - (bit & 7));
                r[bit >> 3] = static_cast<uint8_t>((r[bit >> 3] & ~(mask << sh)) | (v << sh));
            }
        }
    }
}

}  // namespace

int predictor_parms_check(const PredictorParms *p) {
    const int64_t pr = p->predictor;
    if (pr != 1 && pr != 2 && (pr < 10 || pr > 15)) return kDecodeBadParms;
    if (p->colors < 1 || p->colors > kMaxPredictorColors) return kDecodeBadParms;
    const int64_t b = p->bits_per_component;
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) return kDecodeBadParms;
    if (p->columns < 1 || p->columns > kMaxPredictorColumns) return kDecodeBadParms;
    return kDecodeOk;
}

int predictor_decode(const PredictorParms *p, const uint8_t *in, int64_t n, GrowBuf *out) {
    if (predictor_parms_check(p) != kDecodeOk) return kDecodeBadParms;
    if (n < 0) n = 0;
    const int64_t base = out->length;
    buf_reserve(out, n);
    if (out->data == nullptr) return kDecodeNoMemory;
    uint8_t *dst = out->data + base;
    int64_t written = n;
    if (p->predictor >= 10) {
        written = png_rows(p, in, n, dst);
        if (written < 0) {
            out->data[base] = 0;
            return kDecodeBadRows;
        }
    } else {
        if (n > 0) std::memcpy(dst, in, static_cast<size_t>(n));
        if (p->predictor == 2) tiff_rows(p, dst, n);
    }
    out->length = base + written;
    out->data[out->length] = 0;
    return kDecodeOk;
}

}  // namespace inkveil
