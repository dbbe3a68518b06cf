// JPEG 2000 markers read before decoding (see jpx_header.h). Only what
// sizes the codec's work is read: SIZ, COD and COC of the main header and
// of every tile-part header, found through the tile-parts' lengths. Every
// coding style met is taken as the one of every tile, which can only count
// too much, never too little.
#include "image/jpx_header.h"

#include <algorithm>
#include <cstring>

#include "image/image_model.h"

namespace inkveil {

namespace {

constexpr int kMaxLevels = 32;
constexpr int64_t kTileCompBytes = 2048;  // a tile-component's coding parameters
constexpr int64_t kBlockBytes = 256;      // a code-block's record and first segments
constexpr int64_t kPacketBytes = 16;      // the packet iterator's entries

uint32_t be16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The codestream inside a JP2 file: its jp2c box's contents.
bool find_codestream(const uint8_t *in, int64_t n, int64_t *start, int64_t *end) {
    int64_t pos = 0;
    while (pos + 8 <= n) {
        int64_t len = be32(in + pos);
        int64_t head = 8;
        if (len == 1) {
            if (pos + 16 > n) return false;
            const uint64_t xl = static_cast<uint64_t>(be32(in + pos + 8)) << 32 | be32(in + pos + 12);
            if (xl > static_cast<uint64_t>(n)) len = n - pos;
            else len = static_cast<int64_t>(xl);
            head = 16;
        } else if (len == 0) {
            len = n - pos;
        }
        if (len < head) return false;
        if (std::memcmp(in + pos + 4, "jp2c", 4) == 0) {
            *start = pos + head;
            *end = std::min(n, pos + len);
            return true;
        }
        if (len > n - pos) return false;
        pos += len;
    }
    return false;
}

struct Component {
    int64_t width = 0, height = 0;
};

// One coding style: decomposition levels, code-block exponents, precinct
// exponents by resolution (lowest first), layers.
struct Style {
    int levels = 0;
    int cbw = 0, cbh = 0;
    uint8_t ppx[kMaxLevels + 1], ppy[kMaxLevels + 1];
    int layers = 1;
};

// Reads the SP part of a COD or COC at p (levels, code-block sizes, style,
// transform, precincts when has_precincts) within [p, end).
bool read_style(const uint8_t *p, const uint8_t *end, bool has_precincts, int layers, Style *s) {
    if (end - p < 5) return false;
    s->levels = p[0];
    s->cbw = p[1] + 2;
    s->cbh = p[2] + 2;
    s->layers = layers;
    if (s->levels > kMaxLevels || p[1] > 8 || p[2] > 8 || p[1] + p[2] > 8) return false;
    for (int r = 0; r <= s->levels; r++) {
        s->ppx[r] = 15;
        s->ppy[r] = 15;
    }
    if (has_precincts) {
        if (end - p < 5 + s->levels + 1) return false;
        for (int r = 0; r <= s->levels; r++) {
            s->ppx[r] = p[5 + r] & 15;
            s->ppy[r] = p[5 + r] >> 4;
        }
    }
    return true;
}

struct Reader {
    const uint8_t *d = nullptr;
    int64_t n = 0;
    JpxLayout *out = nullptr;
    const char *why = nullptr;
    int64_t x0 = 0, y0 = 0, tiles_x = 0, tiles_y = 0;
    Component comps[kMaxComponents];
    // Per component, the most code-blocks and packets any style gives it.
    int64_t blocks[kMaxComponents] = {}, packets[kMaxComponents] = {};
    int cod_layers = 1;
    bool have_cod = false;

    bool limit = false;  // refused for a limit, not for damage

    bool fail(const char *w) {
        why = w;
        return false;
    }
    bool over(const char *w) {
        limit = true;
        return fail(w);
    }

    bool siz(const uint8_t *p, int64_t len);
    void count(const Style &s, int comp);
    bool marker(uint32_t code, const uint8_t *p, int64_t len);
    bool headers();
};

bool Reader::siz(const uint8_t *p, int64_t len) {
    if (len < 38) return fail("a SIZ marker cut short");
    const int64_t xs = be32(p + 4), ys = be32(p + 8), xo = be32(p + 12), yo = be32(p + 16);
    const int64_t tw = be32(p + 20), th = be32(p + 24), txo = be32(p + 28), tyo = be32(p + 32);
    const int64_t nc = be16(p + 36);
    if (len < 38 + 3 * nc) return fail("a SIZ marker cut short");
    if (xs <= xo || ys <= yo || tw < 1 || th < 1 || txo > xo || tyo > yo || txo + tw <= xo || tyo + th <= yo)
        return fail("an image or tile area a codestream cannot have");
    if (xs - xo > kMaxImageSide || ys - yo > kMaxImageSide) return over("a side longer than 16777216 samples");
    if (nc < 1) return fail("no components");
    if (nc > kMaxComponents) return over("more than 32 components");
    tiles_x = ceil_div(xs - txo, tw);
    tiles_y = ceil_div(ys - tyo, th);
    if (tiles_x * tiles_y > kJpxMaxTiles) return over("more than 65536 tiles");
    if (tiles_x * tiles_y * nc > kJpxMaxTileComponents) return over("more than 131072 tiles times components");
    out->width = xs - xo;
    out->height = ys - yo;
    out->components = static_cast<int>(nc);
    out->tiles = tiles_x * tiles_y;
    out->tile_width = std::min(tw, out->width);
    out->tile_height = std::min(th, out->height);
    for (int c = 0; c < nc; c++) {
        const int64_t dx = p[38 + 3 * c + 1], dy = p[38 + 3 * c + 2];
        if (dx < 1 || dy < 1) return fail("a component subsampled by 0");
        comps[c].width = ceil_div(xs, dx) - ceil_div(xo, dx);
        comps[c].height = ceil_div(ys, dy) - ceil_div(yo, dy);
    }
    return true;
}

// The code-blocks and packets style s gives component comp, over every
// tile: a tile's edge can split a block or a precinct, one more a row.
void Reader::count(const Style &s, int comp) {
    const Component &c = comps[comp];
    int64_t blocks_n = 0, packets_n = 0;
    for (int r = 0; r <= s.levels; r++) {
        const int shift = s.levels - r;
        const int64_t rw = ceil_div(c.width, INT64_C(1) << shift), rh = ceil_div(c.height, INT64_C(1) << shift);
        const int64_t px = ceil_div(rw, INT64_C(1) << s.ppx[r]) + 1 + tiles_x;
        const int64_t py = ceil_div(rh, INT64_C(1) << s.ppy[r]) + 1 + tiles_y;
        packets_n += std::min(px * py, kJpxMaxPackets + 1) * s.layers;
        // A band of resolution r > 0 is half the resolution's size; its
        // code-blocks are no larger than half a precinct.
        const int bx = r == 0 ? std::min<int>(s.cbw, s.ppx[r]) : std::min<int>(s.cbw, std::max(0, s.ppx[r] - 1));
        const int by = r == 0 ? std::min<int>(s.cbh, s.ppy[r]) : std::min<int>(s.cbh, std::max(0, s.ppy[r] - 1));
        const int64_t bw = r == 0 ? rw : ceil_div(rw, 2), bh = r == 0 ? rh : ceil_div(rh, 2);
        const int64_t per_band = (ceil_div(bw, INT64_C(1) << bx) + 1 + tiles_x) * (ceil_div(bh, INT64_C(1) << by) + 1 + tiles_y);
        blocks_n += (r == 0 ? 1 : 3) * per_band;
        // Past the caps the sums stop: the layout is refused anyway.
        if (blocks_n > kJpxMaxCodeBlocks || packets_n > kJpxMaxPackets) break;
    }
    blocks[comp] = std::max(blocks[comp], blocks_n);
    packets[comp] = std::max(packets[comp], packets_n);
    out->levels = std::max(out->levels, s.levels);
}

bool Reader::marker(uint32_t code, const uint8_t *p, int64_t len) {
    const uint8_t *end = p + len;
    Style s;
    if (code == 0xFF52) {  // COD
        if (len < 12) return fail("a COD marker cut short");
        const int layers = static_cast<int>(be16(p + 4));
        if (layers < 1) return fail("a coding style without layers");
        if (!read_style(p + 7, end, (p[2] & 1) != 0, layers, &s)) return fail("a COD marker a codestream cannot have");
        cod_layers = std::max(cod_layers, layers);
        have_cod = true;
        for (int c = 0; c < out->components; c++) count(s, c);
    } else if (code == 0xFF53) {  // COC
        const int wide = out->components >= 257 ? 1 : 0;
        if (len < 9 + wide) return fail("a COC marker cut short");
        const int comp = wide ? static_cast<int>(be16(p + 2)) : p[2];
        if (comp >= out->components) return fail("a COC marker for a component the image lacks");
        // Its layers are the COD's: the most any COD gives counts.
        if (!read_style(p + 4 + wide, end, (p[3 + wide] & 1) != 0, cod_layers, &s))
            return fail("a COC marker a codestream cannot have");
        count(s, comp);
    }
    return true;
}

// The main header, then the tile-parts, each found by its length.
bool Reader::headers() {
    if (n < 4 || be16(d) != 0xFF4F || be16(d + 2) != 0xFF51) return fail("no SIZ marker after the start");
    int64_t pos = 2;
    bool in_main = true;
    while (pos + 4 <= n) {
        const uint32_t code = be16(d + pos);
        if (code == 0xFFD9) break;  // EOC
        if ((code & 0xFF00) != 0xFF00) return fail("a marker the codestream does not have");
        const int64_t len = be16(d + pos + 2);
        if (len < 2 || pos + 2 + len > n) break;  // cut short: the codec says what it makes of it
        const uint8_t *p = d + pos + 2;
        if (code == 0xFF51) {
            if (!in_main || out->components != 0) return fail("a second SIZ marker");
            if (!siz(p, len)) return false;
        } else if (out->components == 0) {
            return fail("no SIZ marker after the start");
        } else if (code == 0xFF90) {  // SOT: this tile-part's header, then its data
            if (len < 10) return fail("a SOT marker cut short");
            in_main = false;
            if (!have_cod) return fail("no COD marker in the main header");
            const int64_t psot = be32(p + 4);
            int64_t q = pos + 2 + len;
            const int64_t part_end = psot == 0 ? n : pos + psot;
            if (psot != 0 && psot < 14) return fail("a tile-part shorter than its header");
            while (q + 4 <= n && q < part_end) {
                const uint32_t c = be16(d + q);
                if (c == 0xFF93) break;  // SOD: the data
                const int64_t l = be16(d + q + 2);
                if ((c & 0xFF00) != 0xFF00 || l < 2 || q + 2 + l > n) break;
                if (!marker(c, d + q + 2, l)) return false;
                q += 2 + l;
            }
            if (psot == 0) break;
            pos = part_end;
            continue;
        } else if (!marker(code, p, len)) {
            return false;
        }
        pos += 2 + len;
    }
    if (out->components == 0) return fail("no SIZ marker after the start");
    if (!have_cod) return fail("no COD marker in the main header");
    return true;
}

}  // namespace

int jpx_layout(const uint8_t *in, int64_t n, JpxLayout *out, const char **why) {
    *out = JpxLayout{};
    static const uint8_t kJp2Sig[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
    int64_t start = 0, end = n;
    if (n >= 12 && std::memcmp(in, kJp2Sig, 12) == 0 && !find_codestream(in, n, &start, &end)) {
        // The codec would find no codestream either.
        *why = "no codestream box";
        return -1;
    }
    Reader r;
    r.d = in + start;
    r.n = end - start;
    r.out = out;
    if (!r.headers()) {
        *why = r.why;
        return r.limit ? -2 : -1;
    }
    for (int c = 0; c < out->components; c++) {
        out->code_blocks += r.blocks[c];
        out->packets += r.packets[c];
    }
    static_assert(kJpxMaxTiles == 65536 && kJpxMaxTileComponents == 131072 && kJpxMaxCodeBlocks == 4194304 &&
                      kJpxMaxPackets == 16777216 && kMaxComponents == 32 && kMaxImageSide == 16777216,
                  "the texts name the limits");
    if (out->code_blocks > kJpxMaxCodeBlocks) {
        *why = "more than 4194304 code-blocks";
        return -2;
    }
    if (out->packets > kJpxMaxPackets) {
        *why = "more than 16777216 packets";
        return -2;
    }
    // Every term is bounded above (sides below 2^32, the counts by their
    // caps), so the sum cannot overflow.
    // One tile is decoded into the image's own buffers; more go through a
    // tile's buffers of their own.
    const int64_t nc = out->components;
    const int64_t tile_samples = out->tiles > 1 ? out->tile_width * out->tile_height * nc * 4 : 0;
    out->cost = out->width * out->height * nc * 4 + tile_samples +
                out->tiles * nc * kTileCompBytes + out->code_blocks * kBlockBytes + out->packets * kPacketBytes;
    return 0;
}

}  // namespace inkveil
