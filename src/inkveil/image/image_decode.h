// From an image's stream data to its samples: the filter chain run to the
// end, then the samples laid out as PDF packs them (rows of width x
// components x bits, each row starting on a byte, components interleaved,
// most significant bits first; 16-bit samples big-endian).
//
// Decoding is bounded by an ImageBudget: an image is refused before any
// decoding when its samples would pass the per-image limit or what is left
// of the operation's total, so dimensions of 2^31 x 2^31, or a hundred
// thousand pages of scans, cost a message and no memory.
#ifndef INKVEIL_IMAGE_IMAGE_DECODE_H
#define INKVEIL_IMAGE_IMAGE_DECODE_H

#include <cstdint>
#include <vector>

#include "base/buf.h"
#include "image/image_model.h"

namespace inkveil {

struct ImageBudget {
    int64_t per_image = INT64_C(1) << 30;  // bytes of samples one image may take
    int64_t total = INT64_C(32) << 30;     // bytes of samples all images of an operation may take
    int64_t used = 0;
};

// A redaction's images may take 128 times the file's size plus 128 MiB in
// all (the codecs' own structures charged as samples).
constexpr int64_t kImageBudgetPerByte = 128;
constexpr int64_t kImageBudgetBase = INT64_C(128) << 20;
inline int64_t image_budget_total(int64_t file_len) {
    if (file_len < 0) file_len = 0;
    return file_len > (INT64_MAX - kImageBudgetBase) / kImageBudgetPerByte ? INT64_MAX
                                                                            : kImageBudgetPerByte * file_len + kImageBudgetBase;
}

// Takes n bytes from the budget. Returns 0, or -1 with the message set
// ("<desc> needs N bytes of samples, more than ...") and nothing taken.
int budget_take(ImageBudget *b, int64_t n, const char *desc);

// An image's decoded samples. The block is malloc'ed, owned, and exactly
// row_bytes * height bytes; the destructor frees it.
struct Samples {
    uint8_t *data = nullptr;
    int64_t width = 0;
    int64_t height = 0;
    int ncomp = 0;
    int bpc = 0;
    int64_t row_bytes = 0;
    // True when the data ended before the last sample: the missing samples
    // are zero (for CCITT data: white rows).
    bool short_data = false;
    Samples() = default;
    Samples(const Samples &) = delete;
    Samples &operator=(const Samples &) = delete;
    Samples(Samples &&o) noexcept;
    Samples &operator=(Samples &&o) noexcept;
    ~Samples();
};

// Allocates a zeroed block for width x height samples. Returns 0, or -1
// (nothing allocated) when the size overflows or memory is short.
int samples_alloc(Samples *s, int64_t width, int64_t height, int ncomp, int bpc);

// Runs steps[0, count) (none of them ccitt, dct or jpx) over in[0, n) and
// appends the result to out, at most limit bytes (more is cut off: image
// data past its last row is never read). Returns 0, or -1 with the message
// set, naming desc and the filter that failed.
int unfilter(const uint8_t *in, int64_t n, const std::vector<FilterStep> &steps, size_t count,
             int64_t limit, GrowBuf *out, const char *desc);

// Decodes the stream data of the image info describes into *out. For
// DCT and JPX data the data's own dimensions, component count and depth
// govern (out says what they are; a JPX image's 16-bit components come out
// as 16 bits, all others as 8). Returns 0, or -1 with the message set
// (naming desc): over budget, a filter failed, data that cannot be decoded.
int image_decode(const ImageInfo &info, const uint8_t *data, int64_t len, ImageBudget *budget,
                 const char *desc, Samples *out);

}  // namespace inkveil

#endif
