// The decoding procedures of JBIG2's region kinds, below the segment layer
// of jbig2.cpp: generic regions (arithmetic, with typical prediction and
// the four templates, and MMR), refinement of a reference bitmap, text
// regions placing symbols, symbol dictionaries, pattern dictionaries and
// halftone regions placing patterns by gray value.
//
// Bitmaps hold one byte a pixel (1 black, 0 white). Every bitmap is taken
// from the decode's memory allowance before it is allocated, and every
// pixel decoded or drawn from its allowance of work, so that no input,
// however it is formed, costs more than those two limits: a failure
// throws Jb2Fail with the reason, which jbig2.cpp turns into the message.
#ifndef INKVEIL_IMAGE_JBIG2_REGIONS_H
#define INKVEIL_IMAGE_JBIG2_REGIONS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/jbig2_arith.h"

namespace inkveil {

// Why decoding stopped: the reason goes into the message. A feature this
// decoder does not implement says so separately (unsupported).
struct Jb2Fail {
    std::string why;
    bool unsupported = false;
};

[[noreturn]] void jb2_fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void jb2_unsupported(const char *what);

// What one decode may spend: bytes of bitmaps held at once (never given
// back: a decode is short) and steps of work (pixels decoded or drawn,
// integers read).
struct Jb2Limits {
    int64_t mem_left = 0;
    int64_t steps_left = 0;
};

void jb2_spend(Jb2Limits *l, int64_t steps);

struct Jb2Bitmap {
    int64_t w = 0;
    int64_t h = 0;
    std::vector<uint8_t> px;  // w * h bytes, row after row
    uint8_t at(int64_t x, int64_t y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : px[static_cast<size_t>(y * w + x)];
    }
};

using Jb2Symbols = std::vector<std::shared_ptr<const Jb2Bitmap>>;

// Widest or tallest bitmap of any kind (the image model's own side limit).
constexpr int64_t kJb2MaxSide = INT64_C(1) << 24;
// Symbols one dictionary may declare, and all dictionaries a region uses.
constexpr int64_t kJb2MaxSymbols = INT64_C(1) << 20;

// A w x h bitmap of value fill, paid for from l.
void jb2_bitmap(Jb2Limits *l, int64_t w, int64_t h, uint8_t fill, Jb2Bitmap *out);

// Draws src onto dst with its top left corner at (x, y), clipped, by
// operator op (0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE).
void jb2_compose(Jb2Limits *l, const Jb2Bitmap &src, Jb2Bitmap *dst, int64_t x, int64_t y, int op);

struct Jb2GenericParms {
    int tmpl = 0;
    bool tpgdon = false;
    int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};  // adaptive pixels: x, y pairs
    int16_t at0x = 0;  // when not 0: the first adaptive pixel's x, past int8's range (a pattern's width)
    const Jb2Bitmap *skip = nullptr;  // pixels set here are 0 and not coded
};

// The contexts of generic decoding, shared by all bitmaps of a segment.
struct Jb2GenericCx {
    std::vector<Jb2Cx> cx = std::vector<Jb2Cx>(65536, 0);
};

void jb2_generic(Jb2Limits *l, Jb2Arith *d, Jb2GenericCx *cx, const Jb2GenericParms &p, Jb2Bitmap *bm);

// MMR (two-dimensional fax) coding of bm's size from in[0, n). Returns the
// bytes it took (with its end-of-block mark, rounded up to a byte).
int64_t jb2_generic_mmr(Jb2Limits *l, const uint8_t *in, int64_t n, Jb2Bitmap *bm);

struct Jb2RefineParms {
    int tmpl = 0;
    bool tpgron = false;
    int8_t at[4] = {-1, -1, -1, -1};
    const Jb2Bitmap *ref = nullptr;
    int64_t dx = 0;  // where the reference sits against the new bitmap
    int64_t dy = 0;
};

struct Jb2RefineCx {
    std::vector<Jb2Cx> cx = std::vector<Jb2Cx>(8192, 0);
};

void jb2_refine(Jb2Limits *l, Jb2Arith *d, Jb2RefineCx *cx, const Jb2RefineParms &p, Jb2Bitmap *bm);

struct Jb2TextParms {
    int64_t ninst = 0;
    int logstrips = 0;
    int refcorner = 1;  // 0 bottom left, 1 top left, 2 bottom right, 3 top right
    bool transposed = false;
    int combop = 0;
    int defpixel = 0;
    int64_t dsoffset = 0;
    bool refine = false;
    int rtmpl = 0;
    int8_t rat[4] = {-1, -1, -1, -1};
};

struct Jb2TextCx {
    Jb2IntCx iadt, iafs, iads, iait, iari, iardw, iardh, iardx, iardy;
    Jb2IdCx iaid;
    Jb2RefineCx gr;
};

// Decodes a text region of bm's size (allocated by the caller) placing
// syms.
void jb2_text(Jb2Limits *l, Jb2Arith *d, Jb2TextCx *cx, const Jb2TextParms &p, const Jb2Symbols &syms,
              Jb2Bitmap *bm);

struct Jb2DictParms {
    bool refagg = false;
    int tmpl = 0;
    int rtmpl = 0;
    int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    int8_t rat[4] = {-1, -1, -1, -1};
    int64_t num_exported = 0;
    int64_t num_new = 0;
};

// Decodes a symbol dictionary's new symbols from in[0, n) and returns the
// ones it exports (chosen among in_syms and the new ones).
void jb2_symbol_dict(Jb2Limits *l, const uint8_t *in, int64_t n, const Jb2DictParms &p, const Jb2Symbols &in_syms,
                     Jb2Symbols *exported);

struct Jb2HalftoneParms {
    bool mmr = false;
    int tmpl = 0;
    bool enable_skip = false;
    int combop = 0;
    int64_t grid_w = 0, grid_h = 0;  // the grid of patterns
    int64_t grid_x = 0, grid_y = 0;  // its origin, in 256ths of a pixel
    int64_t step_x = 0, step_y = 0;  // its vectors, in 256ths
};

// Decodes a pattern dictionary's patterns (count of them, pw x ph each)
// from in[0, n).
void jb2_patterns(Jb2Limits *l, const uint8_t *in, int64_t n, bool mmr, int tmpl, int64_t pw, int64_t ph, int64_t count,
                  Jb2Symbols *out);

// Decodes a halftone region into bm (allocated and filled with its default
// pixel by the caller) from in[0, n), placing pats.
void jb2_halftone(Jb2Limits *l, const uint8_t *in, int64_t n, const Jb2HalftoneParms &p, const Jb2Symbols &pats,
                  Jb2Bitmap *bm);

// The bits a symbol ID takes among count symbols.
int jb2_codelen(int64_t count);

}  // namespace inkveil

#endif
