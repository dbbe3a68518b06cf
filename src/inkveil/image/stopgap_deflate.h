// A stand-in for the DEFLATE compressor that the decode/ floor is gaining:
// until it is in, new image streams are written with this: fixed Huffman
// codes and greedy matches, inside a zlib wrapper. The result is valid
// /FlateDecode data that the library's own inflate reads back.
#ifndef INKVEIL_IMAGE_STOPGAP_DEFLATE_H
#define INKVEIL_IMAGE_STOPGAP_DEFLATE_H

#include <cstdint>

#include "base/buf.h"

namespace inkveil {

// Appends the zlib-wrapped compression of in[0, n) to out. Returns 0, or -1
// when memory ran out (out may then have lost its storage).
int img_flate_store(const uint8_t *in, int64_t n, GrowBuf *out);

}  // namespace inkveil

#endif
