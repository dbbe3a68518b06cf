// The CCITT fax decoder (see ccitt.h). Codes are looked up in tables indexed
// by the next 12 (white runs, modes) or 13 (black runs) bits; a row is
// decoded into the list of positions where its colour changes, which the
// next row reads as its reference, and then painted into the output.
#include "image/ccitt.h"

#include <cstring>
#include <vector>

namespace inkveil {

namespace {

struct Code {
    uint16_t bits;  // the code, right-aligned
    uint8_t len;
    int16_t value;
};

// Run-length codes: terminating (0..63), make-up (64..1728) and the
// extended make-up codes both colours share (1792..2560).
const Code kWhite[] = {
    {0x35, 8, 0},    {0x7, 6, 1},     {0x7, 4, 2},     {0x8, 4, 3},     {0xB, 4, 4},
    {0xC, 4, 5},     {0xE, 4, 6},     {0xF, 4, 7},     {0x13, 5, 8},    {0x14, 5, 9},
    {0x7, 5, 10},    {0x8, 5, 11},    {0x8, 6, 12},    {0x3, 6, 13},    {0x34, 6, 14},
    {0x35, 6, 15},   {0x2A, 6, 16},   {0x2B, 6, 17},   {0x27, 7, 18},   {0xC, 7, 19},
    {0x8, 7, 20},    {0x17, 7, 21},   {0x3, 7, 22},    {0x4, 7, 23},    {0x28, 7, 24},
    {0x2B, 7, 25},   {0x13, 7, 26},   {0x24, 7, 27},   {0x18, 7, 28},   {0x2, 8, 29},
    {0x3, 8, 30},    {0x1A, 8, 31},   {0x1B, 8, 32},   {0x12, 8, 33},   {0x13, 8, 34},
    {0x14, 8, 35},   {0x15, 8, 36},   {0x16, 8, 37},   {0x17, 8, 38},   {0x28, 8, 39},
    {0x29, 8, 40},   {0x2A, 8, 41},   {0x2B, 8, 42},   {0x2C, 8, 43},   {0x2D, 8, 44},
    {0x4, 8, 45},    {0x5, 8, 46},    {0xA, 8, 47},    {0xB, 8, 48},    {0x52, 8, 49},
    {0x53, 8, 50},   {0x54, 8, 51},   {0x55, 8, 52},   {0x24, 8, 53},   {0x25, 8, 54},
    {0x58, 8, 55},   {0x59, 8, 56},   {0x5A, 8, 57},   {0x5B, 8, 58},   {0x4A, 8, 59},
    {0x4B, 8, 60},   {0x32, 8, 61},   {0x33, 8, 62},   {0x34, 8, 63},   {0x1B, 5, 64},
    {0x12, 5, 128},  {0x17, 6, 192},  {0x37, 7, 256},  {0x36, 8, 320},  {0x37, 8, 384},
    {0x64, 8, 448},  {0x65, 8, 512},  {0x68, 8, 576},  {0x67, 8, 640},  {0xCC, 9, 704},
    {0xCD, 9, 768},  {0xD2, 9, 832},  {0xD3, 9, 896},  {0xD4, 9, 960},  {0xD5, 9, 1024},
    {0xD6, 9, 1088}, {0xD7, 9, 1152}, {0xD8, 9, 1216}, {0xD9, 9, 1280}, {0xDA, 9, 1344},
    {0xDB, 9, 1408}, {0x98, 9, 1472}, {0x99, 9, 1536}, {0x9A, 9, 1600}, {0x18, 6, 1664},
    {0x9B, 9, 1728},
};

const Code kBlack[] = {
    {0x37, 10, 0},    {0x2, 3, 1},      {0x3, 2, 2},      {0x2, 2, 3},      {0x3, 3, 4},
    {0x3, 4, 5},      {0x2, 4, 6},      {0x3, 5, 7},      {0x5, 6, 8},      {0x4, 6, 9},
    {0x4, 7, 10},     {0x5, 7, 11},     {0x7, 7, 12},     {0x4, 8, 13},     {0x7, 8, 14},
    {0x18, 9, 15},    {0x17, 10, 16},   {0x18, 10, 17},   {0x8, 10, 18},    {0x67, 11, 19},
    {0x68, 11, 20},   {0x6C, 11, 21},   {0x37, 11, 22},   {0x28, 11, 23},   {0x17, 11, 24},
    {0x18, 11, 25},   {0xCA, 12, 26},   {0xCB, 12, 27},   {0xCC, 12, 28},   {0xCD, 12, 29},
    {0x68, 12, 30},   {0x69, 12, 31},   {0x6A, 12, 32},   {0x6B, 12, 33},   {0xD2, 12, 34},
    {0xD3, 12, 35},   {0xD4, 12, 36},   {0xD5, 12, 37},   {0xD6, 12, 38},   {0xD7, 12, 39},
    {0x6C, 12, 40},   {0x6D, 12, 41},   {0xDA, 12, 42},   {0xDB, 12, 43},   {0x54, 12, 44},
    {0x55, 12, 45},   {0x56, 12, 46},   {0x57, 12, 47},   {0x64, 12, 48},   {0x65, 12, 49},
    {0x52, 12, 50},   {0x53, 12, 51},   {0x24, 12, 52},   {0x37, 12, 53},   {0x38, 12, 54},
    {0x27, 12, 55},   {0x28, 12, 56},   {0x58, 12, 57},   {0x59, 12, 58},   {0x2B, 12, 59},
    {0x2C, 12, 60},   {0x5A, 12, 61},   {0x66, 12, 62},   {0x67, 12, 63},   {0xF, 10, 64},
    {0xC8, 12, 128},  {0xC9, 12, 192},  {0x5B, 12, 256},  {0x33, 12, 320},  {0x34, 12, 384},
    {0x35, 12, 448},  {0x6C, 13, 512},  {0x6D, 13, 576},  {0x4A, 13, 640},  {0x4B, 13, 704},
    {0x4C, 13, 768},  {0x4D, 13, 832},  {0x72, 13, 896},  {0x73, 13, 960},  {0x74, 13, 1024},
    {0x75, 13, 1088}, {0x76, 13, 1152}, {0x77, 13, 1216}, {0x52, 13, 1280}, {0x53, 13, 1344},
    {0x54, 13, 1408}, {0x55, 13, 1472}, {0x5A, 13, 1536}, {0x5B, 13, 1600}, {0x64, 13, 1664},
    {0x65, 13, 1728},
};

const Code kExtended[] = {
    {0x8, 11, 1792},  {0xC, 11, 1856},  {0xD, 11, 1920},  {0x12, 12, 1984}, {0x13, 12, 2048},
    {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1C, 12, 2368},
    {0x1D, 12, 2432}, {0x1E, 12, 2496}, {0x1F, 12, 2560},
};

enum Mode : int16_t { kPass = -10, kHoriz, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3, kExt };

const Code kModes[] = {
    {0x1, 4, kPass}, {0x1, 3, kHoriz}, {0x1, 1, kV0},   {0x3, 3, kVR1}, {0x3, 6, kVR2},
    {0x3, 7, kVR3},  {0x2, 3, kVL1},   {0x2, 6, kVL2},  {0x2, 7, kVL3}, {0x1, 7, kExt},
};

constexpr int kPeekBits = 13;

// One lookup table: for every 13-bit window, the code it starts with (len 0
// when none).
struct Table {
    uint8_t len[1 << kPeekBits];
    int16_t value[1 << kPeekBits];
};

void fill(Table *t, const Code *codes, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const Code &c = codes[i];
        const int shift = kPeekBits - c.len;
        const uint32_t first = static_cast<uint32_t>(c.bits) << shift;
        for (uint32_t k = 0; k < (1u << shift); k++) {
            t->len[first + k] = c.len;
            t->value[first + k] = c.value;
        }
    }
}

struct Tables {
    Table white, black, modes;
    Tables() {
        std::memset(this, 0, sizeof(*this));
        fill(&white, kWhite, sizeof(kWhite) / sizeof(kWhite[0]));
        fill(&white, kExtended, sizeof(kExtended) / sizeof(kExtended[0]));
        fill(&black, kBlack, sizeof(kBlack) / sizeof(kBlack[0]));
        fill(&black, kExtended, sizeof(kExtended) / sizeof(kExtended[0]));
        fill(&modes, kModes, sizeof(kModes) / sizeof(kModes[0]));
    }
};

const Tables &tables() {
    static const Tables t;  // built once, thread-safe
    return t;
}

struct Bits {
    const uint8_t *in;
    int64_t n;
    int64_t pos = 0;  // in bits
    int64_t total() const { return n * 8; }
    bool done() const { return pos >= total(); }
    uint32_t peek(int k) const {
        uint32_t v = 0;
        for (int i = 0; i < k; i++) {
            int64_t p = pos + i;
            uint32_t b = p < total() ? (in[p >> 3] >> (7 - (p & 7))) & 1u : 0u;
            v = (v << 1) | b;
        }
        return v;
    }
    void skip(int k) { pos += k; }
    void align() { pos = (pos + 7) & ~INT64_C(7); }
};

// Peeks 13 bits faster than bit by bit when they lie inside the data.
uint32_t peek13(const Bits &b) {
    const int64_t byte = b.pos >> 3;
    if (byte + 2 < b.n) {
        uint32_t w = (static_cast<uint32_t>(b.in[byte]) << 16) | (static_cast<uint32_t>(b.in[byte + 1]) << 8) |
                     b.in[byte + 2];
        return (w >> (11 - (b.pos & 7))) & 0x1FFF;
    }
    return b.peek(kPeekBits);
}

// A whole run of one colour: make-up codes then a terminating one. Returns
// the run, or -1 for a code that is not valid or data that ran out.
int64_t read_run(Bits *b, bool black) {
    const Table &t = black ? tables().black : tables().white;
    int64_t run = 0;
    for (int guard = 0; guard < 64; guard++) {
        if (b->done()) return -1;
        uint32_t w = peek13(*b);
        int len = t.len[w];
        if (len == 0) return -1;
        b->skip(len);
        int v = t.value[w];
        run += v;
        if (v < 64) return run;
    }
    return -1;
}

// At the start of a row: steps over fill bits and one end-of-line code.
// Returns 1 when an end-of-line was read, 0 when none was there, -1 when a
// second one follows at once (the end of the data).
int skip_eol(Bits *b) {
    int64_t save = b->pos;
    int64_t zeros = 0;
    while (!b->done() && b->peek(1) == 0) {
        b->skip(1);
        zeros++;
    }
    if (zeros >= 11 && !b->done()) {
        b->skip(1);  // the 1 that ends it
        // Another end-of-line straight after: end of block (RTC / EOFB).
        if (b->peek(12) == 1) return -1;
        return 1;
    }
    b->pos = save;
    return 0;
}

void paint_row(uint8_t *row, int64_t row_bytes, const int32_t *changes, int count, int64_t columns,
               bool black_is_1) {
    const uint8_t white = black_is_1 ? 0x00 : 0xFF;
    std::memset(row, white, static_cast<size_t>(row_bytes));
    for (int i = 0; i + 1 < count + 1; i += 2) {
        int64_t s = changes[i];
        int64_t e = i + 1 < count ? changes[i + 1] : columns;
        if (s >= columns) break;
        if (e > columns) e = columns;
        for (int64_t x = s; x < e;) {
            if ((x & 7) == 0 && x + 8 <= e) {
                int64_t bytes = (e - x) / 8;
                std::memset(row + x / 8, black_is_1 ? 0xFF : 0x00, static_cast<size_t>(bytes));
                x += bytes * 8;
                continue;
            }
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            if (black_is_1) row[x >> 3] |= bit;
            else row[x >> 3] &= static_cast<uint8_t>(~bit);
            x++;
        }
    }
}

}  // namespace

int64_t ccitt_decode(const CcittParms &p, const uint8_t *in, int64_t n, int64_t max_rows, uint8_t *out,
                     int64_t row_bytes) {
    return ccitt_decode_used(p, in, n, max_rows, out, row_bytes, nullptr);
}

int64_t ccitt_decode_used(const CcittParms &p, const uint8_t *in, int64_t n, int64_t max_rows, uint8_t *out,
                          int64_t row_bytes, int64_t *bits_used) {
    const int64_t columns = p.columns;
    const uint8_t white = p.black_is_1 ? 0x00 : 0xFF;
    if (bits_used != nullptr) *bits_used = 0;
    if (max_rows <= 0) return 0;
    std::memset(out, white, static_cast<size_t>(max_rows * row_bytes));
    if (columns < 1 || columns > kCcittMaxColumns || row_bytes < (columns + 7) / 8) return 0;

    // Change positions of the reference row and the row being decoded, each
    // closed by the column count written twice (b1 and b2 always exist).
    std::vector<int32_t> ref(static_cast<size_t>(columns + 4)), cur(static_cast<size_t>(columns + 4));
    int ref_count = 0;
    ref[0] = ref[1] = static_cast<int32_t>(columns);
    Bits b{in, n};
    const Tables &tb = tables();
    int64_t row = 0;
    for (; row < max_rows; row++) {
        if (b.done()) break;
        bool two_d = p.k < 0;
        if (p.byte_align && row > 0) b.align();
        // Fill bits and an end-of-line code may stand before any row (Group 4
        // writers rarely put one there, but some do); two in a row end the
        // data (Group 3's return to control, Group 4's end of block).
        if (skip_eol(&b) < 0) break;
        if (p.k > 0) {
            if (b.done()) break;
            two_d = b.peek(1) == 0;
            b.skip(1);
        }

        int count = 0;
        bool ok = true;
        if (!two_d) {
            int64_t a0 = 0;
            bool black = false;
            while (a0 < columns) {
                int64_t run = read_run(&b, black);
                if (run < 0) {
                    ok = false;
                    break;
                }
                a0 += run;
                if (a0 > columns) a0 = columns;
                cur[count++] = static_cast<int32_t>(a0);
                black = !black;
                if (count >= columns + 2) break;
            }
        } else {
            int64_t a0 = -1;
            bool black = false;
            int bi = 0;
            while (a0 < columns) {
                // b1: the first change on the reference row right of a0 to
                // the colour opposite a0's; b2 the one after it.
                while (bi > 0 && ref[bi - 1] > a0) bi--;
                while (bi < ref_count && ref[bi] <= a0) bi++;
                if ((bi & 1) != (black ? 1 : 0)) bi++;
                const int64_t b1 = bi < ref_count ? ref[bi] : columns;
                const int64_t b2 = bi + 1 < ref_count ? ref[bi + 1] : columns;
                if (b.done()) {
                    ok = false;
                    break;
                }
                uint32_t w = peek13(b);
                int len = tb.modes.len[w];
                if (len == 0) {
                    ok = false;
                    break;
                }
                b.skip(len);
                const int mode = tb.modes.value[w];
                if (mode == kPass) {
                    a0 = b2;
                } else if (mode == kHoriz) {
                    int64_t start = a0 < 0 ? 0 : a0;
                    int64_t r1 = read_run(&b, black);
                    int64_t r2 = r1 < 0 ? -1 : read_run(&b, !black);
                    if (r2 < 0) {
                        ok = false;
                        break;
                    }
                    int64_t a1 = start + r1 > columns ? columns : start + r1;
                    int64_t a2 = a1 + r2 > columns ? columns : a1 + r2;
                    if (count + 2 > columns + 2) {
                        ok = false;
                        break;
                    }
                    cur[count++] = static_cast<int32_t>(a1);
                    cur[count++] = static_cast<int32_t>(a2);
                    a0 = a2;
                } else if (mode == kExt) {
                    ok = false;  // uncompressed mode and other extensions: not used in PDF
                    break;
                } else {
                    const int delta = mode == kV0    ? 0
                                      : mode == kVR1 ? 1
                                      : mode == kVR2 ? 2
                                      : mode == kVR3 ? 3
                                      : mode == kVL1 ? -1
                                      : mode == kVL2 ? -2
                                                     : -3;
                    int64_t a1 = b1 + delta;
                    if (a1 < 0 || a1 < a0 || a1 > columns) {
                        ok = false;
                        break;
                    }
                    if (count + 1 > columns + 2) {
                        ok = false;
                        break;
                    }
                    cur[count++] = static_cast<int32_t>(a1);
                    a0 = a1;
                    black = !black;
                }
            }
        }
        if (!ok) break;
        paint_row(out + row * row_bytes, row_bytes, cur.data(), count, columns, p.black_is_1);
        // The row just decoded is the next one's reference.
        std::swap(ref, cur);
        ref_count = count;
        ref[count] = ref[count + 1] = static_cast<int32_t>(columns);
    }
    if (bits_used != nullptr) {
        // An end-of-block mark after the last row belongs to the data.
        if (row == max_rows && skip_eol(&b) < 0) b.skip(12);
        *bits_used = b.pos < b.total() ? b.pos : b.total();
    }
    return row;
}

}  // namespace inkveil
