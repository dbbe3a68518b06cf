// A decoder of its own for JBIG2 image data as PDF embeds it (/JBIG2Decode):
// the segments of one page, without the file header, optionally preceded
// by the segments of a /JBIG2Globals stream that several images share.
//
// What it decodes: generic regions (arithmetic coding with any of the four
// templates and typical prediction, or MMR), refinement regions, symbol
// dictionaries (with refinement and aggregation) and text regions, pattern
// dictionaries and halftone regions (arithmetic-coded; halftones MMR-coded
// too), composed onto the page by their operators. Huffman-coded symbols
// and text and the other rarely written parts are refused by name.
//
// It is written here rather than taken from a library because the
// packaged decoders carry licences that do not suit this library's. Like
// the fax decoder it is bounded by construction: every size is checked
// against the decode's memory allowance before its bitmap is allocated,
// every pixel and integer decoded is paid for from an allowance of work
// proportional to the page, and arithmetic data that runs out simply reads
// as a marker, so no input costs more than those limits.
#ifndef INKVEIL_IMAGE_JBIG2_H
#define INKVEIL_IMAGE_JBIG2_H

#include <cstdint>

#include "image/image_decode.h"

namespace inkveil {

// Decodes globals[0, glen) (may be empty) and then data[0, len) into *out:
// one component of one bit, width x height samples (the image
// dictionary's size; a page of another size is cut or padded with white).
// As PDF reads the filter's output, a black pixel is sample 0.
// The caller has already taken the samples' size from budget; the
// decoder's own bitmaps are bounded by budget->per_image.
// Returns 0, or -1 with the message set, naming desc.
int jbig2_decode_samples(const uint8_t *globals, int64_t glen, const uint8_t *data, int64_t len, int64_t width,
                         int64_t height, const ImageBudget &budget, const char *desc, Samples *out);

}  // namespace inkveil

#endif
