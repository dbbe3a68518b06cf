// The layout of JPEG 2000 data read from its markers alone, before the
// codec sees it: the codec builds its per-tile, per-component and
// per-code-block structures while it reads the header and starts to
// decode, so a few hundred bytes can ask it for gigabytes. The image size,
// the components, the tiles and the coding style (decomposition levels,
// code-block and precinct sizes, layers) of the main header and of every
// tile-part header give what the decode will build, counted from above.
#ifndef INKVEIL_IMAGE_JPX_HEADER_H
#define INKVEIL_IMAGE_JPX_HEADER_H

#include <cstdint>

namespace inkveil {

// What real files stay well within; more is refused before decoding.
constexpr int64_t kJpxMaxTiles = INT64_C(1) << 16;
constexpr int64_t kJpxMaxTileComponents = INT64_C(1) << 17;  // tiles x components
constexpr int64_t kJpxMaxCodeBlocks = INT64_C(1) << 22;
constexpr int64_t kJpxMaxPackets = INT64_C(1) << 24;

struct JpxLayout {
    int64_t width = 0, height = 0;  // the image area
    int components = 0;
    int64_t tiles = 0;
    int64_t tile_width = 0, tile_height = 0;
    int levels = 0;                 // the most decomposition levels of any coding style
    int64_t code_blocks = 0;        // at most this many, over every tile and component
    int64_t packets = 0;            // layers x resolutions x precincts, the same way
    // Bytes the codec may hold at once for it: the image's components and
    // (when there are several tiles) a tile's, as 32-bit samples, and its
    // structures for tiles, components, code-blocks and packets.
    int64_t cost = 0;
};

// Reads the layout of a JP2 file (its jp2c box) or a bare codestream.
// Returns 0; -1 for data no codestream can be ("no SIZ marker after the
// start", ...); or -2 past a limit: more than 32 components, a side past
// 16777216 samples, or tiles, tiles x components, code-blocks or packets
// past the limits above ("more than 65536 tiles", ...). *why is then a
// static text saying which.
int jpx_layout(const uint8_t *in, int64_t n, JpxLayout *out, const char **why);

}  // namespace inkveil

#endif
