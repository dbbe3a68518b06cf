// flate_encode: libdeflate's one-shot zlib compressor over a GrowBuf.
//
// Why level 1 for the streams the writer makes (kFlateWriteLevel): page
// content is short, repetitive text (operators, numbers, font names), and a
// redaction rewrites thousands of such streams. Measured on the rewritten
// content of the benchmark's 1,000-page file (4 MB in 1,000 streams) and of
// real files from five producers (3.8 MB in 353 streams), level 1 runs at
// 300 and 170 MB/s, level 6 at 145 and 70 MB/s, and level 6's output is
// 5 and 14 per cent smaller. Redaction time is what the output's size is
// traded against (bench/README.md), and the streams stay far smaller than
// uncompressed either way.
//
// flate_encode sets a compressor up per call, which keeps it free of shared
// state; flate_encode_with lets a caller with many streams keep one.
#include "decode/flate_encode.h"

#include <libdeflate.h>

#include <cstddef>
#include <cstdlib>

namespace inkveil {

struct FlateEncoder {
    libdeflate_compressor *c;
};

namespace {

int clamp_level(int level) { return level < 1 ? 1 : level > 12 ? 12 : level; }

}  // namespace

FlateEncoder *flate_encoder_new(int level) {
    libdeflate_compressor *c = libdeflate_alloc_compressor(clamp_level(level));
    if (c == nullptr) return nullptr;
    auto *enc = static_cast<FlateEncoder *>(std::malloc(sizeof(FlateEncoder)));
    if (enc == nullptr) {
        libdeflate_free_compressor(c);
        return nullptr;
    }
    enc->c = c;
    return enc;
}

void flate_encoder_free(FlateEncoder *enc) {
    if (enc == nullptr) return;
    libdeflate_free_compressor(enc->c);
    std::free(enc);
}

int flate_encode_with(FlateEncoder *enc, const uint8_t *in, int64_t n, GrowBuf *out) {
    if (n < 0) n = 0;
    static const uint8_t kNothing[1] = {0};
    if (n == 0 || in == nullptr) {
        in = kNothing;
        n = 0;
    }
    if (static_cast<uint64_t>(n) > SIZE_MAX) return -1;
    const size_t bound = libdeflate_zlib_compress_bound(enc->c, static_cast<size_t>(n));
    if (bound > static_cast<uint64_t>(INT64_MAX) / 2) return -1;
    buf_reserve(out, static_cast<int64_t>(bound));
    if (out->data == nullptr) return -1;
    const size_t made = libdeflate_zlib_compress(enc->c, in, static_cast<size_t>(n),
                                                 out->data + out->length, bound);
    // The bound is the worst case, so a zero here cannot happen; leaving the
    // buffer as it was and failing is the safe answer if it ever does.
    if (made == 0) return -1;
    out->length += static_cast<int64_t>(made);
    out->data[out->length] = 0;
    return 0;
}

int flate_encode(const uint8_t *in, int64_t n, int level, GrowBuf *out) {
    FlateEncoder *enc = flate_encoder_new(level);
    if (enc == nullptr) return -1;
    const int rc = flate_encode_with(enc, in, n, out);
    flate_encoder_free(enc);
    return rc;
}

}  // namespace inkveil
