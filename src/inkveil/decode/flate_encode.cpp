// flate_encode: libdeflate's one-shot zlib compressor over a GrowBuf.
//
// Why level 3 for the streams the writer makes: page content is short,
// repetitive text (operators, numbers, font names). On the benchmark's
// generated files and on real producers' content, levels 1 to 6 all land
// within a few per cent of one another in size, while level 1 to 3 run at
// several hundred MB/s and level 6 at about half that (bench/README.md has
// the figures). Level 3 keeps most of level 6's gain over level 1 at close
// to level 1's speed. Outputs only have to stay near their inputs' sizes,
// not beat them, so the higher levels are not worth their time.
//
// A compressor is allocated per call: level 1 to 9 need a few hundred KB of
// tables, which costs a few microseconds against the milliseconds of the
// redaction around it, and it keeps the unit free of shared state.
#include "decode/flate_encode.h"

#include <libdeflate.h>

#include <cstddef>

namespace inkveil {

namespace {

struct CompressorHolder {
    libdeflate_compressor *c;
    ~CompressorHolder() {
        if (c != nullptr) libdeflate_free_compressor(c);
    }
};

}  // namespace

int flate_encode(const uint8_t *in, int64_t n, int level, GrowBuf *out) {
    if (n < 0) n = 0;
    static const uint8_t kNothing[1] = {0};
    if (n == 0 || in == nullptr) {
        in = kNothing;
        n = 0;
    }
    if (level < 1) level = 1;
    if (level > 12) level = 12;
    if (static_cast<uint64_t>(n) > SIZE_MAX) return -1;

    CompressorHolder holder{libdeflate_alloc_compressor(level)};
    if (holder.c == nullptr) return -1;
    const size_t bound = libdeflate_zlib_compress_bound(holder.c, static_cast<size_t>(n));
    if (bound > static_cast<uint64_t>(INT64_MAX) / 2) return -1;
    buf_reserve(out, static_cast<int64_t>(bound));
    if (out->data == nullptr) return -1;
    const size_t made = libdeflate_zlib_compress(holder.c, in, static_cast<size_t>(n),
                                                 out->data + out->length, bound);
    // The bound is the worst case, so a zero here cannot happen; leaving the
    // buffer as it was and failing is the safe answer if it ever does.
    if (made == 0) return -1;
    out->length += static_cast<int64_t>(made);
    out->data[out->length] = 0;
    return 0;
}

}  // namespace inkveil
