// The stand-in LZW, run-length and predictor decoders (see the header).
#include "image/stopgap_filters.h"

#include <cstdlib>
#include <cstring>

namespace inkveil {

namespace {

// Three decoders share one pattern: reserve room through grow, write at the end of out, and only
// then move out->length, so a pointer into out->data is taken after the reserve. LZW carries a
// code table from one code to the next, run-length carries nothing between runs, and the
// predictors rebuild each sample from bytes already restored to its left or in the row above. On
// success a zero byte follows the data without being counted in length.
bool grow(GrowBuf *out, int64_t n) {
    buf_reserve(out, n);
    return out->data != nullptr;
}

}  // namespace

int img_lzw_decode(const uint8_t *in, int64_t n, bool early_change, int64_t limit, GrowBuf *out) {
    const int64_t base = out->length;
    // Each entry is its prefix code and last byte; its length is kept so an
    // entry can be written back to front without a stack.
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint16_t length[4096];
    for (int i = 0; i < 256; i++) {
        // Marks a root entry. It is never used as an index, because the stored length ends the
        // walk first.
        prefix[i] = 0xFFFF;
        suffix[i] = static_cast<uint8_t>(i);
        length[i] = 1;
    }
    // Codes 256 and 257 are taken by clear and end of data, so new entries start at 258.
    int next = 258;
    int width = 9;
    int prev = -1;
    uint32_t acc = 0;
    int bits = 0;
    int64_t pos = 0;
    for (;;) {
        while (bits < width && pos < n) {
            // At most 11 unread bits are left when a byte is shifted in, so older bits may fall
            // off the top of acc harmlessly.
            acc = (acc << 8) | in[pos++];
            bits += 8;
        }
        if (bits < width) break;
        int code = static_cast<int>((acc >> (bits - width)) & ((1u << width) - 1));
        bits -= width;
        if (code == 256) {
            next = 258;
            width = 9;
            prev = -1;
            continue;
        }
        if (code == 257) break;
        int entry;
        // The first code after the start or a clear has no predecessor, so it must be a plain byte
        // and adds no entry.
        if (prev < 0) {
            if (code > 255) return -1;
            entry = code;
        } else if (code < next) {
            entry = code;
        } else if (code == next) {
            entry = -1;  // the KwKwK case: prev's string plus its first byte
        } else {
            return -1;
        }
        // With codes 97, 258 the second equals next: prev's string "a" is written, then its first
        // byte again, giving "aa", which is also what entry 258 becomes.
        int emit = entry >= 0 ? entry : prev;
        int64_t len = length[emit] + (entry < 0 ? 1 : 0);
        // Tested before the reserve, so one long entry cannot push the output past limit.
        if (out->length - base + len > limit) {
            out->length = base;
            return -2;
        }
        if (!grow(out, len)) return -3;
        uint8_t *dst = out->data + out->length;
        int c = emit;
        // The chain yields the last byte first, so it fills dst backwards; dst[0] then holds the
        // first byte that the new entry needs as its suffix.
        for (int64_t i = length[emit] - 1; i >= 0; i--) {
            dst[i] = suffix[c];
            c = prefix[c];
        }
        if (entry < 0) dst[len - 1] = dst[0];
        out->length += len;
        // A full table stays as it is, and decoding goes on with it until a clear code.
        if (prev >= 0 && next < 4096) {
            prefix[next] = static_cast<uint16_t>(prev);
            suffix[next] = dst[0];
            length[next] = static_cast<uint16_t>(length[prev] + 1 > 4096 ? 4096 : length[prev] + 1);
            next++;
        }
        prev = code;
        // Early change widens the codes one entry sooner: to 10 bits when next reaches 511 instead
        // of 512.
        const int e = early_change ? 1 : 0;
        if (next + e >= 4096) width = 12;
        else if (next + e >= 2048) width = 12;
        else if (next + e >= 1024) width = 11;
        else if (next + e >= 512) width = 10;
    }
    if (out->data != nullptr) out->data[out->length] = 0;
    return 0;
}

int img_runlength_decode(const uint8_t *in, int64_t n, int64_t limit, GrowBuf *out) {
    const int64_t base = out->length;
    int64_t pos = 0;
    while (pos < n) {
        int len = in[pos++];
        if (len == 128) break;
        // Length byte 0 gives 1 and 127 gives 128; 129 gives 128 and 255 gives 2.
        int64_t count = len < 128 ? len + 1 : 257 - len;
        // A copy needs all its bytes in the input, while a repeat, tested below, needs just one.
        if (len < 128 && pos + count > n) {
            out->length = base;
            return -1;
        }
        if (len > 128 && pos >= n) {
            out->length = base;
            return -1;
        }
        if (out->length - base + count > limit) {
            out->length = base;
            return -2;
        }
        if (!grow(out, count)) return -3;
        if (len < 128) {
            std::memcpy(out->data + out->length, in + pos, static_cast<size_t>(count));
            pos += count;
        } else {
            std::memset(out->data + out->length, in[pos++], static_cast<size_t>(count));
        }
        out->length += count;
    }
    if (out->data != nullptr) out->data[out->length] = 0;
    return 0;
}

int img_predictor_decode(int64_t predictor, int64_t colors, int64_t bpc, int64_t columns,
                         const uint8_t *in, int64_t n, GrowBuf *out) {
    if (predictor == 1) {
        buf_bytes(out, in, n);
        return out->data != nullptr || n == 0 ? 0 : -3;
    }
    // Both sizes round up to whole bytes: 10 columns of one 1-bit color give row 2 and bpp 1. The
    // caller must pass positive values, since row is the step of the loops below.
    const int64_t row = (colors * bpc * columns + 7) / 8;
    const int64_t bpp = (colors * bpc + 7) / 8;
    const int64_t base = out->length;
    if (predictor == 2) {
        if (!grow(out, n)) return -3;
        uint8_t *dst = out->data + base;
        std::memcpy(dst, in, static_cast<size_t>(n));
        for (int64_t r = 0; r * row < n; r++) {
            uint8_t *p = dst + r * row;
            const int64_t have = n - r * row < row ? n - r * row : row;
            if (bpc == 8) {
                // Runs left to right so that p[i - colors] is already restored: 10, 5, 3 with one
                // color become 10, 15, 18.
                for (int64_t i = colors; i < have; i++) p[i] = static_cast<uint8_t>(p[i] + p[i - colors]);
            } else if (bpc == 16) {
                for (int64_t i = 2 * colors; i + 1 < have; i += 2) {
                    // Samples are big-endian and added whole, so a carry from the low byte reaches
                    // the high one. An odd last byte stays as it is.
                    unsigned v = ((p[i] << 8) | p[i + 1]) + ((p[i - 2 * colors] << 8) | p[i - 2 * colors + 1]);
                    p[i] = static_cast<uint8_t>(v >> 8);
                    p[i + 1] = static_cast<uint8_t>(v);
                }
            } else {
                const int64_t per_row = colors * columns;
                // avail stops at the samples present in a short last row, per_row before the
                // padding bits of a full one.
                const int64_t avail = have * 8 / bpc;
                const unsigned mask = (1u << bpc) - 1;
                for (int64_t i = colors; i < per_row && i < avail; i++) {
                    int64_t bit = i * bpc, pbit = (i - colors) * bpc;
                    // With 4-bit samples and one color, byte 0x35 holds 3 and 5; the second
                    // becomes 3 + 5 = 8, leaving 0x38.
                    unsigned a = (p[pbit >> 3] >> (8 - bpc - (pbit & 7))) & mask;
                    unsigned b = (p[bit >> 3] >> (8 - bpc - (bit & 7))) & mask;
                    unsigned v = (a + b) & mask;
                    int shift = static_cast<int>(8 - bpc - (bit & 7));
                    p[bit >> 3] = static_cast<uint8_t>((p[bit >> 3] & ~(mask << shift)) | (v << shift));
                }
            }
        }
        out->length = base + n;
        out->data[out->length] = 0;
        return 0;
    }
    // PNG: each row is a type byte and row bytes, undone against the row above.
    const int64_t rows = (n + row) / (row + 1);
    if (!grow(out, rows * row)) return -3;
    uint8_t *dst = out->data + base;
    int64_t pos = 0;
    int64_t written = 0;
    for (int64_t r = 0; pos < n; r++) {
        int type = in[pos++];
        const int64_t have = n - pos < row ? n - pos : row;
        uint8_t *cur = dst + written;
        // The row above is read from the output, already restored. It is always complete, because
        // a short row ends the loop.
        const uint8_t *up = r > 0 ? cur - row : nullptr;
        for (int64_t i = 0; i < have; i++) {
            // Neighbours outside the image count as 0, which covers the first row and the first
            // pixel of each row.
            int a = i >= bpp ? cur[i - bpp] : 0;
            int b = up != nullptr ? up[i] : 0;
            int c = up != nullptr && i >= bpp ? up[i - bpp] : 0;
            int x = in[pos + i];
            int v;
            switch (type) {
            case 0: v = x; break;
            case 1: v = x + a; break;
            case 2: v = x + b; break;
            // The sum is halved as an int, before any wrap to 8 bits.
            case 3: v = x + (a + b) / 2; break;
            case 4: {
                // Picks the neighbour nearest to a + b - c, ties going to a, then b. With a 10, b
                // 20 and c 12, p is 18 and the distances are 8, 2 and 6, so b is taken.
                int p = a + b - c;
                int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
                break;
            }
            default: out->length = base; return -1;
            }
            cur[i] = static_cast<uint8_t>(v);
        }
        pos += have;
        written += have;
        if (have < row) break;
    }
    out->length = base + written;
    out->data[out->length] = 0;
    return 0;
}

}  // namespace inkveil
