// Stand-ins for three stream decoders that the decode/ floor is gaining
// (LZW, run-length and the PNG/TIFF predictors): until those are in, the
// image code decodes with these. They are deliberately plain; each appends
// to out, never more than limit bytes, and allocates only through out.
//
// Results: 0 decoded; -1 the data breaks the format; -2 the output would pass
// limit; -3 out could not grow.
#ifndef INKVEIL_IMAGE_STOPGAP_FILTERS_H
#define INKVEIL_IMAGE_STOPGAP_FILTERS_H

#include <cstdint>

#include "base/buf.h"

namespace inkveil {

// LZW, 9 to 12 bit codes, most significant bit first; the end-of-data code
// or the end of the input ends it.
int img_lzw_decode(const uint8_t *in, int64_t n, bool early_change, int64_t limit, GrowBuf *out);

// Run-length: length byte 0..127 copies that many + 1 bytes, 129..255 repeats
// the next byte 257 - length times, 128 ends the data.
int img_runlength_decode(const uint8_t *in, int64_t n, int64_t limit, GrowBuf *out);

// Undoes predictor 2 (TIFF) or 10..15 (PNG, each row tagged with its own
// filter type) over rows of colors x bpc x columns bits. A last row cut short
// is undone as far as it goes; a PNG filter type above 4 is -1.
int img_predictor_decode(int64_t predictor, int64_t colors, int64_t bpc, int64_t columns,
                         const uint8_t *in, int64_t n, GrowBuf *out);

}  // namespace inkveil

#endif
