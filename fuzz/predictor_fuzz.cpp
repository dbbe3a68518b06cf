// libFuzzer target for predictor_decode. Input: four bytes of parameters
// (predictor, colors, bits per component, columns, each picked from a small
// table or taken as a number), then the data. Besides the promises of every
// outcome, undoing a predictor must be exactly invertible: applying the
// predictor again (the same PNG filter type per row, or TIFF differencing)
// to the result must give back the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec_fuzz_support.h"
#include "decode/predictor.h"

namespace {

// PNG filtering of raw rows with the given filter types (from the input).
std::vector<uint8_t> png_filter(const uint8_t *raw, int64_t n, int64_t row, int64_t bpp,
                                const uint8_t *types) {
    std::vector<uint8_t> out;
    for (int64_t start = 0, r = 0; start < n; start += row, r++) {
        const int type = types[r];
        out.push_back(static_cast<uint8_t>(type));
        const int64_t end = n - start < row ? n : start + row;
        for (int64_t i = start; i < end; i++) {
            const int64_t k = i - start;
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

// TIFF differencing of raw rows, done on whole components.
std::vector<uint8_t> tiff_filter(const uint8_t *raw, int64_t n, const inkveil::PredictorParms &p) {
    std::vector<uint8_t> out(raw, raw + n);
    const int64_t row = (p.colors * p.bits_per_component * p.columns + 7) / 8;
    const int64_t bpc = p.bits_per_component;
    for (int64_t start = 0; start < n; start += row) {
        const int64_t len = n - start < row ? n - start : row;
        const int64_t count = std::min(len * 8 / bpc, p.colors * p.columns);
        auto get = [&](const uint8_t *r, int64_t k) -> unsigned {
            const int64_t bit = k * bpc;
            if (bpc == 16) return (r[bit >> 3] << 8) | r[(bit >> 3) + 1];
            return (r[bit >> 3] >> (8 - bpc - (bit & 7))) & ((1u << bpc) - 1);
        };
        // Back to front, so each difference uses the original neighbour.
        for (int64_t k = count - 1; k >= p.colors; k--) {
            const unsigned mask = bpc == 16 ? 0xffff : (1u << bpc) - 1;
            const unsigned v = (get(raw + start, k) - get(raw + start, k - p.colors)) & mask;
            const int64_t bit = k * bpc;
            uint8_t *r = out.data() + start;
            if (bpc == 16) {
                r[bit >> 3] = static_cast<uint8_t>(v >> 8);
                r[(bit >> 3) + 1] = static_cast<uint8_t>(v);
            } else {
                const int sh = static_cast<int>(8 - bpc - (bit & 7));
                r[bit >> 3] = static_cast<uint8_t>((r[bit >> 3] & ~(mask << sh)) | (v << sh));
            }
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    static const int64_t kPredictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 0, 3, 16};
    static const int64_t kBits[] = {1, 2, 4, 8, 16, 3, 0};
    inkveil::PredictorParms p;
    p.predictor = kPredictors[data[0] % (sizeof kPredictors / sizeof kPredictors[0])];
    p.colors = data[1] % 6;
    p.bits_per_component = kBits[data[2] % (sizeof kBits / sizeof kBits[0])];
    p.columns = data[3] < 250 ? data[3] : int64_t{1} << (data[3] - 219);  // up to 2^36
    const uint8_t *in = data + 4;
    const int64_t n = static_cast<int64_t>(size - 4);

    inkveil::GrowBuf out;
    fuzz::codec_prefix(&out);
    const int rc = inkveil::predictor_decode(&p, in, n, &out);
    fuzz::codec_check(rc, out, n);
    const bool valid = inkveil::predictor_parms_check(&p) == inkveil::kDecodeOk;
    fuzz::check(valid == (rc != inkveil::kDecodeBadParms), "parameter check and decoder disagree");
    if (rc != inkveil::kDecodeOk) return 0;

    const uint8_t *res = out.data + fuzz::kCodecPrefixLen;
    const int64_t len = out.length - fuzz::kCodecPrefixLen;
    std::vector<uint8_t> again;
    if (p.predictor >= 10) {
        const int64_t row = (p.colors * p.bits_per_component * p.columns + 7) / 8;
        const int64_t bits = p.colors * p.bits_per_component;
        std::vector<uint8_t> types;
        for (int64_t at = 0; at < n; at += row + 1) types.push_back(in[at]);
        again = png_filter(res, len, row, bits >= 8 ? bits / 8 : 1, types.data());
        // A row that held its filter byte but no data leaves nothing to
        // filter again; the input then ends in that byte.
        if (static_cast<int64_t>(again.size()) == n - 1) again.push_back(in[n - 1]);
    } else if (p.predictor == 2) {
        again = tiff_filter(res, len, p);
    } else {
        again.assign(res, res + len);
    }
    fuzz::check(static_cast<int64_t>(again.size()) == n &&
                    (n == 0 || std::memcmp(again.data(), in, static_cast<size_t>(n)) == 0),
                "predicting the result again does not give the input back");
    return 0;
}
