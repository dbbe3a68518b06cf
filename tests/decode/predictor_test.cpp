// The predictors: rows worked out by hand for each PNG filter type and each
// TIFF component size, a round trip through a test-side encoder of every
// PNG type over several pixel sizes, short last rows, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decode/predictor.h"

namespace {

using namespace inkveil;
using Bytes = std::vector<uint8_t>;

struct Decoded {
    int rc;
    Bytes bytes;
};

Decoded run(const PredictorParms &p, const Bytes &in) {
    GrowBuf out;
    buf_str(&out, "pre");
    const int rc = predictor_decode(&p, in.data(), static_cast<int64_t>(in.size()), &out);
    Decoded d{rc, {}};
    if (out.data != nullptr) {
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data), 3), "pre");
        EXPECT_EQ(out.data[out.length], 0);
        d.bytes.assign(out.data + 3, out.data + out.length);
    }
    return d;
}

PredictorParms parms(int64_t predictor, int64_t colors, int64_t bpc, int64_t columns) {
    PredictorParms p;
    p.predictor = predictor;
    p.colors = colors;
    p.bits_per_component = bpc;
    p.columns = columns;
    return p;
}

TEST(Predictor, PngRowsByHand) {
    // Three one-byte pixels a row; the filter byte of each row picks its type
    // whatever /Predictor (10 to 15) says.
    const Bytes in = {1, 10, 5, 5,      // Sub:     10 15 20
                      2, 1, 1, 1,       // Up:      11 16 21
                      3, 0, 0, 0,       // Average:  5 10 15
                      4, 2, 0, 250,     // Paeth:    7 10  9 (up, up, up)
                      4, 1, 3, 0,       // Paeth:    8 13 13 (up, up, left)
                      0, 9, 8,          // None, cut short: 9 8
                      };
    const Bytes want = {10, 15, 20, 11, 16, 21, 5, 10, 15, 7, 10, 9, 8, 13, 13, 9, 8};
    for (int predictor = 10; predictor <= 15; predictor++) {
        Decoded d = run(parms(predictor, 1, 8, 3), in);
        EXPECT_EQ(d.rc, kDecodeOk);
        EXPECT_EQ(d.bytes, want) << predictor;
    }
    Decoded bad = run(parms(12, 1, 8, 3), {0, 1, 2, 3, 5, 1, 2, 3});
    EXPECT_EQ(bad.rc, kDecodeBadRows);
    EXPECT_TRUE(bad.bytes.empty());
}

// The PNG filters, written from their definitions, to check the decoder
// against rows filtered every way.
Bytes png_encode(const Bytes &raw, int64_t row, int64_t bpp, uint64_t seed) {
    Bytes out;
    for (size_t start = 0; start < raw.size(); start += static_cast<size_t>(row)) {
        const int type = static_cast<int>((seed >> (start % 61)) % 5);
        out.push_back(static_cast<uint8_t>(type));
        const size_t end = std::min(raw.size(), start + static_cast<size_t>(row));
        for (size_t i = start; i < end; i++) {
            const int64_t k = static_cast<int64_t>(i - start);
            const int a = k >= bpp ? raw[i - bpp] : 0;
            const int b = start > 0 ? raw[i - row] : 0;
            const int c = k >= bpp && start > 0 ? raw[i - row - bpp] : 0;
            int pred = 0;
            if (type == 1) pred = a;
            if (type == 2) pred = b;
            if (type == 3) pred = (a + b) / 2;
            if (type == 4) {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            out.push_back(static_cast<uint8_t>(raw[i] - pred));
        }
    }
    return out;
}

TEST(Predictor, PngRoundTripOverPixelSizes) {
    struct Case {
        int64_t colors, bpc, columns;
    } cases[] = {{1, 8, 17}, {3, 8, 10}, {4, 8, 7}, {1, 1, 13}, {2, 4, 5}, {3, 16, 4}, {1, 2, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.colors << "x" << c.bpc << "x" << c.columns);
        const int64_t row = (c.colors * c.bpc * c.columns + 7) / 8;
        const int64_t bits = c.colors * c.bpc;
        const int64_t bpp = bits >= 8 ? bits / 8 : 1;
        Bytes raw;
        uint32_t x = 7;
        for (int64_t i = 0; i < row * 9 + row / 2; i++) {
            x = x * 1664525 + 1013904223;
            raw.push_back(static_cast<uint8_t>(x >> 24));
        }
        Decoded d = run(parms(15, c.colors, c.bpc, c.columns), png_encode(raw, row, bpp, x));
        ASSERT_EQ(d.rc, kDecodeOk);
        EXPECT_EQ(d.bytes, raw);
    }
}

TEST(Predictor, TiffRowsByHand) {
    struct Case {
        PredictorParms p;
        Bytes in, want;
    } cases[] = {
        // Two 8-bit components a pixel, two rows of three pixels, then a cut row.
        {parms(2, 2, 8, 3), {1, 2, 1, 1, 1, 1, 5, 5, 1, 1, 1, 255, 7, 7, 1},
         {1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 5, 7, 7, 8}},
        // 16-bit big-endian: 0x00FF + 0x0002 carries into the high byte.
        {parms(2, 1, 16, 2), {0x00, 0xFF, 0x00, 0x02}, {0x00, 0xFF, 0x01, 0x01}},
        // 1 bit: differences become running parity; a new row starts afresh.
        {parms(2, 1, 1, 8), {0x80, 0x41}, {0xFF, 0x7E}},
        // 4 bits, three a row: F, F+2, +1 modulo 16; the pad nibble stays.
        {parms(2, 1, 4, 3), {0xF2, 0x1A}, {0xF1, 0x2A}},
        // Predictor 1: as it stands.
        {parms(1, 1, 8, 1), {3, 1, 4}, {3, 1, 4}},
    };
    for (const Case &c : cases) {
        Decoded d = run(c.p, c.in);
        EXPECT_EQ(d.rc, kDecodeOk);
        EXPECT_EQ(d.bytes, c.want);
    }
}

TEST(Predictor, ParametersOutsideTheFormatAreRefused) {
    const PredictorParms bad[] = {parms(3, 1, 8, 1),  parms(16, 1, 8, 1), parms(0, 1, 8, 1),
                                  parms(12, 0, 8, 1), parms(12, 257, 8, 1), parms(12, 1, 3, 1),
                                  parms(12, 1, 32, 1), parms(12, 1, 8, 0),
                                  parms(2, 1, 8, kMaxPredictorColumns + 1)};
    for (const PredictorParms &p : bad) {
        EXPECT_EQ(predictor_parms_check(&p), kDecodeBadParms);
        Decoded d = run(p, {0, 1, 2});
        EXPECT_EQ(d.rc, kDecodeBadParms);
        EXPECT_TRUE(d.bytes.empty());
    }
    // The largest accepted row is far longer than the data: one short row.
    Decoded d = run(parms(12, kMaxPredictorColors, 16, kMaxPredictorColumns), {2, 1, 2});
    EXPECT_EQ(d.rc, kDecodeOk);
    EXPECT_EQ(d.bytes, (Bytes{1, 2}));
}

}  // namespace
