// JPEG 2000 data (/JPXDecode) through OpenJPEG, decoded to samples. The
// redaction writes such images back losslessly with Flate (there is no
// JPEG 2000 encoder here, and a lossless one would be larger than Flate on
// the flat areas a redaction leaves).
#ifndef INKVEIL_IMAGE_JPX_H
#define INKVEIL_IMAGE_JPX_H

#include <cstdint>

#include "image/image_decode.h"

namespace inkveil {

// Decodes JPX data (a JP2 file or a bare codestream) into samples: 8 bits a
// component when every component has 8 bits or fewer (scaled up), else 16.
// Components with other dimensions than the first (subsampled) are refused.
// keep_components is how many components to keep (0: all; the ones past it,
// such as an alpha channel the dictionary does not ask for, are dropped).
// *data_family is set to the family the data declares (gray, rgb or cmyk,
// by component count when it declares none). Returns 0, or -1 with the
// message set.
int jpx_decode_samples(const uint8_t *in, int64_t n, int keep_components, ImageBudget *budget,
                       const char *desc, Samples *out, CsFamily *data_family);

}  // namespace inkveil

#endif
