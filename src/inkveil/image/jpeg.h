// JPEG data (/DCTDecode) through libjpeg-turbo's libjpeg interface: decoding
// to samples, and redaction in the coefficient domain so that every 8 x 8
// block a region does not meet is written back bit for bit as it was.
//
// The libjpeg interface is used, not the TurboJPEG one, because only it
// reads and writes the quantized coefficients (jpeg_read_coefficients /
// jpeg_write_coefficients). Library errors never leave through the
// library's default handler (which would end the process): they come back
// as a failure with the library's own text in the message. Decoding is
// bounded: the header's dimensions are checked against the budget before
// any sample is produced, the library's memory is capped, and a
// progressive file is cut off after kJpegMaxScans scans, or when its scans
// times its blocks pass kJpegMaxScanBlocks.
#ifndef INKVEIL_IMAGE_JPEG_H
#define INKVEIL_IMAGE_JPEG_H

#include <cstdint>
#include <vector>

#include "base/buf.h"
#include "image/image_decode.h"

namespace inkveil {

constexpr int kJpegMaxScans = 1000;
// Scans times the image's blocks: what a decoding may pass over in all
// (real progressive files have about ten scans).
constexpr int64_t kJpegMaxScanBlocks = INT64_C(1) << 26;

// One covered span of a row: columns [lo, hi) of row y.
struct CoverSpan {
    int64_t y;
    int64_t lo;
    int64_t hi;
};

// Decodes JPEG data to 8-bit samples with the data's own dimensions and
// components (1, 3 or 4; YCbCr becomes RGB, YCCK becomes CMYK as stored).
// color_transform is the /ColorTransform parameter (-1 when not given).
// Returns 0, or -1 with the message set (naming desc).
int jpeg_decode_samples(const uint8_t *in, int64_t n, int color_transform, ImageBudget *budget,
                        const char *desc, Samples *out);

// The dimensions and component count in the JPEG header. Returns 0 or -1
// (message set).
int jpeg_probe(const uint8_t *in, int64_t n, const char *desc, int64_t *width, int64_t *height,
               int *ncomp);

// Redacts JPEG data in the coefficient domain: every sample in a span is
// given the component values fill (as the decoded samples would read, 0..255
// per component, in the order of the decoded samples), and the file is
// written again with the same quantization tables and sampling. Blocks no
// span meets keep their coefficients exactly; blocks wholly inside the
// spans become flat (only DC, set to the fill); blocks partly covered are
// decoded, painted and transformed again. The new file is appended to out.
// Returns 0, or -1 with the message set.
int jpeg_redact(const uint8_t *in, int64_t n, int color_transform, const std::vector<CoverSpan> &spans,
                const int fill[kMaxComponents], ImageBudget *budget, const char *desc, GrowBuf *out);

}  // namespace inkveil

#endif
