// A stand-in for the DEFLATE compressor that the decode/ floor is gaining:
// until it is in, new image streams are written with this, which stores the
// data in uncompressed DEFLATE blocks inside a zlib wrapper. The result is
// valid /FlateDecode data (and the library's own inflate reads it back), only
// not smaller than its input.
#ifndef INKVEIL_IMAGE_STOPGAP_DEFLATE_H
#define INKVEIL_IMAGE_STOPGAP_DEFLATE_H

#include <cstdint>

#include "base/buf.h"

namespace inkveil {

// Appends the zlib-wrapped data to out. Returns 0, or -1 when out could not
// grow.
int img_flate_store(const uint8_t *in, int64_t n, GrowBuf *out);

}  // namespace inkveil

#endif
