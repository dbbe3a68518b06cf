// The image model: what an image XObject's dictionary (or an inline image's
// abbreviated one) says about its samples. image_read reads width, height,
// bits per component, the colour space (with an Indexed palette read whole),
// /Decode, /ImageMask, the filter chain with each filter's parameters, and
// the masks, and checks that the numbers describe an image the decoders can
// handle. Everything is copied out of the dictionary: an ImageInfo owns its
// data and refers to nothing but the object numbers of its masks.
#ifndef INKVEIL_IMAGE_IMAGE_MODEL_H
#define INKVEIL_IMAGE_IMAGE_MODEL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/pdf_value.h"
#include "image/resolve.h"

namespace inkveil {

// DeviceN may name up to 32 colourants; no image has more components.
constexpr int kMaxComponents = 32;
// Width and height are each at most 2^24 (far beyond any scan); the sample
// budget bounds their product separately.
constexpr int64_t kMaxImageSide = INT64_C(1) << 24;
constexpr int kMaxImageFilters = 8;

// What the fill colour of a redaction can be expressed in.
enum class CsFamily : uint8_t { gray, rgb, cmyk, indexed, separation, devicen, lab, mask };

struct ColorSpaceInfo {
    CsFamily family = CsFamily::gray;
    int ncomp = 1;
    // The default /Decode of each component (2 numbers a component).
    double range[2 * kMaxComponents] = {0, 1};
    // Indexed: the base space (gray, rgb, cmyk, lab, separation or devicen),
    // its component count and ranges, the highest index, and the palette of
    // (hival + 1) * base_ncomp bytes. A palette shorter than that in the
    // file is padded with zero bytes (palette_short is set): the entries it
    // lacks would be read as nothing.
    CsFamily base_family = CsFamily::gray;
    int base_ncomp = 0;
    double base_range[2 * kMaxComponents] = {0, 1};
    int hival = 0;
    bool palette_short = false;
    std::vector<uint8_t> palette;
    // True when the dictionary named no colour space (a JPX image may leave
    // it to its data); the family then comes from the decoded data.
    bool from_data = false;
};

enum class FilterKind : uint8_t { ahx, a85, flate, lzw, rl, ccitt, dct, jpx, jbig2, unsupported };

struct CcittParms {
    int64_t k = 0;
    int64_t columns = 1728;
    int64_t rows = 0;  // 0: as many as the data holds
    bool black_is_1 = false;
    bool byte_align = false;
    bool end_of_line = false;
    bool end_of_block = true;
};

struct FilterStep {
    FilterKind kind = FilterKind::unsupported;
    std::string name;  // as the dictionary spells it, for messages
    // Flate and LZW: the predictor parameters.
    int64_t predictor = 1;
    int64_t colors = 1;
    int64_t bpc = 8;
    int64_t columns = 1;
    bool early_change = true;
    CcittParms ccitt;
    int color_transform = -1;  // DCT: /ColorTransform, -1 when not given
    // JBIG2: the /JBIG2Globals stream's data, decoded (null when none), or
    // globals_bad when it is named but cannot be read.
    std::shared_ptr<const std::vector<uint8_t>> jbig2_globals;
    bool jbig2_globals_bad = false;
};

struct ImageInfo {
    int64_t width = 0;
    int64_t height = 0;
    int bpc = 0;  // 0 for a JPX image that leaves it to its data
    bool image_mask = false;
    bool is_inline = false;
    ColorSpaceInfo cs;
    // The /Decode in force: the dictionary's when it has at least two numbers
    // per component (later ones ignored), else the colour space's default.
    double decode[2 * kMaxComponents] = {0, 1};
    bool has_decode = false;
    std::vector<FilterStep> filters;
    // Object numbers of a /SMask stream and a /Mask stream (0 when none). A
    // /Mask colour-key array needs nothing and is left as it is.
    int64_t smask_num = 0;
    int64_t mask_num = 0;
    bool mask_color_key = false;
    int64_t smask_in_data = 0;
    bool has_matte = false;
    // Set when image_read failed only for a filter it does not know: the
    // rest of the record is complete.
    bool unknown_filter = false;
};

inline int image_ncomp(const ImageInfo &info) { return info.image_mask ? 1 : info.cs.ncomp; }

// Bytes of one row of packed samples (rows start on a byte), or -1 when it
// does not fit in 62 bits.
int64_t image_row_bytes(int64_t width, int ncomp, int bpc);

// Reads the image dictionary at node d of t (a stream's dictionary, or an
// inline image's key/value pairs in the same form) into *out. Indirect
// values are followed through r. desc names the image in messages
// ("page 3: image 12"). Returns 0, or -1 with the message set: a missing or
// bad /Width, /Height or /BitsPerComponent, a colour space that cannot be
// read, a filter chain that is malformed, or a filter inkveil cannot decode
// ("... uses /XYZDecode, which inkveil cannot redact — no output written").
int image_read(const PvTree &t, int d, bool is_inline, Resolver *r, const char *desc,
               ImageInfo *out);

// Reads the /Filter and /DecodeParms entries (or /F and /DP of an inline
// image) of dictionary d into *out. Returns 0, or -1 when either is
// malformed or a parameter is outside what the decoders accept. A filter
// name inkveil does not know gives a step of kind unsupported, not -1.
int filters_read(const PvTree &t, int d, bool is_inline, Resolver *r, std::vector<FilterStep> *out);

// Reads a colour space value (node n of t) into *out; used by image_read and
// for Indexed bases. depth bounds nesting. Returns 0 or -1 (no message).
int colorspace_read(const PvTree &t, int n, Resolver *r, int depth, ColorSpaceInfo *out);

}  // namespace inkveil

#endif
