// Redacting one image: the samples a region covers are overwritten in the
// image data itself, and the image is written back with a new dictionary.
//
// The value written into a covered sample:
//   - DeviceGray, DeviceRGB, DeviceCMYK, CalGray, CalRGB and ICCBased (by its
//     component count): the region's colour, converted;
//   - Indexed: the palette entry nearest to the region's colour in the base
//     space;
//   - Lab: a neutral of the colour's lightness;
//   - Separation and DeviceN: full tint of every colourant (the value that
//     paints most ink);
//   - an /ImageMask stencil: the value that paints nothing. The box covers
//     the area anyway; blanking to "paint nothing" removes the stencil's
//     shape like any other removed content, and along the box's edge (where
//     the covered cells may reach past the box) it leaves the page as it was
//     instead of a fringe in the stencil's colour.
// Every value honours /Decode: what is stored is the sample that decodes to
// it. The image's /SMask is made opaque and its /Mask stencil made to paint
// over the same area (mapped through the unit square at their own sizes),
// so the blanked samples show as the box does.
//
// The image is written back losslessly with Flate, except JPEG data, which
// is redacted in the coefficient domain and stays JPEG (see jpeg.h): the
// untouched area keeps its exact coefficients. An image the regions cover
// whole (not JPEG 2000 data) is written with Flate from the fill alone,
// without decoding its data. JPEG 2000 data is written
// with Flate at 8 or 16 bits. Inline images are written as base-85 text
// over that ([/A85 /Fl] or [/A85 /DCT]): back in a content stream, binary
// data could hold the "EI" that ends an inline image for a reader. Samples the data lacks (a stream shorter than
// the image) are written as zero, so the new image is complete.
#ifndef INKVEIL_IMAGE_IMAGE_REDACT_H
#define INKVEIL_IMAGE_IMAGE_REDACT_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/buf.h"
#include "image/cover.h"
#include "image/image_decode.h"

namespace inkveil {

// One more place an image is drawn at: the CTM there and the regions of
// that page.
struct ImagePlace {
    double ctm[6] = {1, 0, 0, 1, 0, 0};
    const UserRect *regions = nullptr;
    int region_count = 0;
};

struct ImageRedactJob {
    const PvTree *tree = nullptr;  // the image's dictionary (an inline image's pairs as one)
    int dict = -1;
    bool is_inline = false;
    const uint8_t *data = nullptr;  // the stream data as stored
    int64_t len = 0;
    double ctm[6] = {1, 0, 0, 1, 0, 0};  // the unit square to default user space
    const UserRect *regions = nullptr;
    int region_count = 0;
    // Further places the same image is drawn at (an image several pages or
    // forms share): a sample is covered when any place covers it.
    const ImagePlace *more_places = nullptr;
    int more_count = 0;
    double rgb[3] = {0, 0, 0};  // the region colour, 0..1
    Resolver *resolver = nullptr;
    ImageBudget *budget = nullptr;
    const char *desc = "an image";  // "page 3: image 12"
    // The object numbers the new dictionary names for its rewritten soft
    // mask and mask (0: the numbers they have).
    int64_t smask_num_out = 0;
    int64_t mask_num_out = 0;
};

struct ImageRewrite {
    bool changed = false;  // false: nothing covered, nothing to write
    int64_t num = 0;       // masks: the object rewritten
    std::string dict;      // "<< ... >>", or an inline image's "/W 4 /H 4 ..." pairs
    GrowBuf data;
};

struct ImageRedactResult {
    ImageRewrite image, smask, mask;
};

// Redacts one image. Returns 1 when samples were covered (out->image holds
// the new dictionary and data, and out->smask / out->mask the rewritten
// masks when there are any), 0 when no region meets the image (nothing
// decoded beyond what was needed to know that), -1 on failure with the
// message set. Never throws.
int image_redact(const ImageRedactJob &job, ImageRedactResult *out);

// The read-back check of a redaction: decodes the image image_redact wrote
// (out.image, and out.smask and out.mask when they were rewritten) and
// compares every sample
// under the regions with its fill value: exactly for Flate data, within
// kJpegCheckTolerance a sample (and kJpegCheckMean on average) for JPEG
// data, whose new quantization rings along the region's edge and whose
// upsampled colour blends in the uncovered chroma next to it (so samples
// within kJpegCheckBand of a region's edge count for the mean only: their
// deviation comes from outside the region). Returns 0,
// or -1 with the message set ("<desc>: N samples under a region still hold
// other values after the redaction").
constexpr int kJpegCheckTolerance = 96;
constexpr double kJpegCheckMean = 16;
constexpr int kJpegCheckBand = 4;
int image_check(const ImageRedactJob &job, const ImageRedactResult &out);

// The stored sample values a covered sample gets, one a component, for an
// image of the given depth (used with the data's own depth for JPEG and JPEG
// 2000 data). data_family stands in for a colour space the dictionary left
// to the data.
void image_fill_values(const ImageInfo &info, const double rgb[3], int bpc, CsFamily data_family,
                       uint32_t out[kMaxComponents]);

// Writes values into every sample the spans cover.
void samples_blank(Samples *s, const std::vector<CoverSpan> &spans, const uint32_t values[kMaxComponents]);

// One sample's stored value.
uint32_t sample_get(const Samples &s, int64_t x, int64_t y, int c);

}  // namespace inkveil

#endif
