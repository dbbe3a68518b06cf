// The region procedures (see jbig2_regions.h).
#include "image/jbig2_regions.h"

#include <cstdarg>
#include <cstdio>

#include "image/ccitt.h"
#include "image/image_model.h"

namespace inkveil {

// Formats the message into a fixed buffer, where vsnprintf cuts anything past 299 characters, and
// throws it, so control never returns to the caller. The flag false tells such a failure apart
// from the feature refusals jb2_unsupported throws with true.
void jb2_fail(const char *fmt, ...) {
    char buf[300];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    throw Jb2Fail{buf, false};
}

void jb2_unsupported(const char *what) { throw Jb2Fail{what, true}; }

// Compares before subtracting, so a refused charge leaves the allowance as it was and steps_left
// does not drop below zero. Callers charge before the loop that the steps stand for.
void jb2_spend(Jb2Limits *l, int64_t steps) {
    if (steps > l->steps_left) jb2_fail("it takes more work than inkveil spends on one image");
    l->steps_left -= steps;
}

// Each pixel takes one byte, so the charge is simply w * h. The sides are checked first, which
// also keeps that product small enough to compare. Nothing in these procedures gives memory back
// to mem_left: it bounds the sum of the bitmaps made, not the amount held at one time.
void jb2_bitmap(Jb2Limits *l, int64_t w, int64_t h, uint8_t fill, Jb2Bitmap *out) {
    if (w < 0 || h < 0 || w > kJb2MaxSide || h > kJb2MaxSide) jb2_fail("a bitmap of %ld x %ld pixels", static_cast<long>(w), static_cast<long>(h));
    const int64_t bytes = w * h;
    if (bytes > l->mem_left) jb2_fail("its bitmaps need more memory than inkveil decodes for one image");
    l->mem_left -= bytes;
    out->w = w;
    out->h = h;
    out->px.assign(static_cast<size_t>(bytes), fill);
}

void jb2_compose(Jb2Limits *l, const Jb2Bitmap &src, Jb2Bitmap *dst, int64_t x, int64_t y, int op) {
    const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    // The far edges in 64 bits: a placement may be anywhere in +-2^33.
    const int64_t x1 = x + src.w < dst->w ? x + src.w : dst->w;
    const int64_t y1 = y + src.h < dst->h ? y + src.h : dst->h;
    if (x0 >= x1 || y0 >= y1) return;
    jb2_spend(l, (x1 - x0) * (y1 - y0));
    for (int64_t yy = y0; yy < y1; yy++) {
        const uint8_t *s = &src.px[static_cast<size_t>((yy - y) * src.w + (x0 - x))];
        uint8_t *t = &dst->px[static_cast<size_t>(yy * dst->w + x0)];
        const int64_t n = x1 - x0;
        switch (op) {
        case 0: for (int64_t i = 0; i < n; i++) t[i] |= s[i]; break;
        case 1: for (int64_t i = 0; i < n; i++) t[i] &= s[i]; break;
        case 2: for (int64_t i = 0; i < n; i++) t[i] ^= s[i]; break;
        // Exclusive nor: equal pixels give 1 and different ones 0. This holds only while pixels
        // are stored as exactly 0 or 1.
        case 3: for (int64_t i = 0; i < n; i++) t[i] = static_cast<uint8_t>(1 - (t[i] ^ s[i])); break;
        default: for (int64_t i = 0; i < n; i++) t[i] = s[i]; break;
        }
    }
}

namespace {

// Where each template's fixed pixels lie: the current row's pixels before
// x, and a window of the row above (x - a1 .. x + b1) and the one above
// that (x - a2 .. x + b2; none for template 3). The windows slide along
// the row, so a pixel's context costs a shift and the adaptive pixels.
struct Geometry {
    // ncur counts the pixels taken from the current row; the other four are the window reaches. An
    // a2 of -1 marks a template without a second row above. Template 0 has 4 + 5 + 3 fixed pixels,
    // which with its four adaptive ones make a 16-bit context.
    int ncur, a1, b1, a2, b2;
};
const Geometry kGeometry[4] = {{4, 2, 2, 1, 1}, {3, 2, 2, 1, 2}, {2, 2, 1, 1, 1}, {4, 3, 1, -1, -1}};
// The context whose bit says a row repeats the one above.
const uint32_t kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// Pixels left or right of the row, and rows above the bitmap (null), read as 0, so the windows
// need no special case at the edges.
inline uint32_t row_px(const uint8_t *row, int64_t w, int64_t x) {
    return row != nullptr && x >= 0 && x < w ? row[x] : 0;
}

}  // namespace

// Decodes bm row by row, each pixel in a context built from pixels already decoded. The caller
// allocates bm and owns both d and cx, whose state carries on from call to call; this is how
// successive symbols or bit planes share one stream and its adapted statistics.
void jb2_generic(Jb2Limits *l, Jb2Arith *d, Jb2GenericCx *cx, const Jb2GenericParms &p, Jb2Bitmap *bm) {
    const int64_t w = bm->w, h = bm->h;
    if (w == 0 || h == 0) return;  // a symbol of no pixels codes none
    // The extra h pays for the one bit per row that typical prediction may decode.
    jb2_spend(l, w * h + h);
    const Geometry &g = kGeometry[p.tmpl & 3];
    const uint32_t cur_mask = (1u << g.ncur) - 1;
    const uint32_t m1 = (1u << (g.a1 + g.b1 + 1)) - 1;
    const uint32_t m2 = g.a2 < 0 ? 0 : (1u << (g.a2 + g.b2 + 1)) - 1;
    Jb2Cx *const c = cx->cx.data();
    int ltp = 0;
    for (int64_t y = 0; y < h; y++) {
        uint8_t *row = &bm->px[static_cast<size_t>(y * w)];
        if (p.tpgdon) {
            // The decoded bit toggles the state rather than setting it: bits 1, 0, 1 make the
            // first two rows repeats and the third a coded one. The bit must be read for each row,
            // repeated or not, or the decoder loses step with the data.
            ltp ^= jb2_arith_bit(d, &c[kSltp[p.tmpl & 3]]);
            if (ltp) {
                if (y > 0) std::copy(row - w, row, row);
                // A repeated row codes no pixels. Row 0 has nothing above it to copy and keeps the
                // fill the bitmap was given.
                continue;
            }
        }
        const uint8_t *up1 = y >= 1 ? row - w : nullptr;
        const uint8_t *up2 = y >= 2 ? row - 2 * w : nullptr;
        // The windows are primed for x = 0 with the leftmost pixel in the highest bit. For
        // template 0 and a row above that starts 1, 0, 1, the columns -2 to 2 read 0, 0, 1, 0, 1,
        // so r1 starts as 5.
        uint32_t cur = 0, r1 = 0, r2 = 0;
        for (int k = -g.a1; k <= g.b1; k++) r1 = r1 << 1 | row_px(up1, w, k);
        if (g.a2 >= 0)
            for (int k = -g.a2; k <= g.b2; k++) r2 = r2 << 1 | row_px(up2, w, k);
        // Fetches adaptive pixel i, whose offsets are the pair at[2i], at[2i + 1]. A nonzero at0x
        // replaces the first one's horizontal offset, which jb2_patterns needs for distances that
        // do not fit a signed byte.
        auto at = [&](int64_t x, int i) -> uint32_t {
            const int64_t dx = i == 0 && p.at0x != 0 ? p.at0x : p.at[2 * i];
            return bm->at(x + dx, y + p.at[2 * i + 1]);
        };
        // The mask is indexed with this bitmap's width, so it must have the same dimensions as bm.
        const uint8_t *skip = p.skip != nullptr ? &p.skip->px[static_cast<size_t>(y * w)] : nullptr;
        for (int64_t x = 0; x < w; x++) {
            uint32_t ctx;
            switch (p.tmpl & 3) {
            // The bit positions must agree with kSltp, which indexes the same contexts. Here cur
            // fills bits 0-3, r1 bits 5-9 and r2 bits 12-14, with the adaptive pixels at 4, 10, 11
            // and 15.
            case 0: ctx = cur | at(x, 0) << 4 | r1 << 5 | at(x, 1) << 10 | at(x, 2) << 11 | r2 << 12 | at(x, 3) << 15; break;
            case 1: ctx = cur | at(x, 0) << 3 | r1 << 4 | r2 << 9; break;
            case 2: ctx = cur | at(x, 0) << 2 | r1 << 3 | r2 << 7; break;
            default: ctx = cur | at(x, 0) << 4 | r1 << 5; break;
            }
            // A skipped pixel is 0 and consumes no data, yet it still enters cur below and so
            // shapes the contexts of the pixels after it.
            const uint32_t b = skip != nullptr && skip[x] ? 0 : static_cast<uint32_t>(jb2_arith_bit(d, &c[ctx]));
            row[x] = static_cast<uint8_t>(b);
            cur = (cur << 1 | b) & cur_mask;
            // Brings in the column that the next pixel's window ends on: at x = 0 with b1 = 2 that
            // is column 3. The mask drops the column that falls out on the left.
            r1 = (r1 << 1 | row_px(up1, w, x + 1 + g.b1)) & m1;
            if (g.a2 >= 0) r2 = (r2 << 1 | row_px(up2, w, x + 1 + g.b2)) & m2;
        }
    }
}

// Decodes fax-coded data into bm and returns the number of bytes it used, so that a caller can
// find data that follows it. An empty bitmap uses none.
int64_t jb2_generic_mmr(Jb2Limits *l, const uint8_t *in, int64_t n, Jb2Bitmap *bm) {
    const int64_t w = bm->w, h = bm->h;
    if (w == 0 || h == 0) return 0;
    if (w > kCcittMaxColumns) jb2_fail("an MMR region %ld pixels wide", static_cast<long>(w));
    jb2_spend(l, w * h);
    const int64_t rb = (w + 7) / 8;
    // The packed rows live only until this function returns, so their size is checked against the
    // allowance but not deducted from it.
    if (rb * h > l->mem_left) jb2_fail("its bitmaps need more memory than inkveil decodes for one image");
    std::vector<uint8_t> packed(static_cast<size_t>(rb * h));
    CcittParms cp;
    cp.k = -1;
    cp.columns = w;
    cp.black_is_1 = true;  // the fax coding's black is this format's 1
    cp.end_of_block = true;
    int64_t bits = 0;
    ccitt_decode_used(cp, in, n, h, packed.data(), rb, &bits);
    // Unpacks to one byte per pixel, the highest bit being the leftmost: pixel 10 of a row is bit
    // 5 of its byte 1.
    for (int64_t y = 0; y < h; y++)
        for (int64_t x = 0; x < w; x++)
            bm->px[static_cast<size_t>(y * w + x)] = (packed[static_cast<size_t>(y * rb + x / 8)] >> (7 - x % 8)) & 1;
    // The next data starts on a byte boundary, so a partly used byte counts as whole: 17 bits give
    // 3 bytes.
    return (bits + 7) / 8;
}

// Decodes bm as a corrected copy of the reference, taking context from both the pixels decoded so
// far and the reference around the same spot. The two bitmaps may differ in size; dx and dy say
// where the reference's origin lies in bm.
void jb2_refine(Jb2Limits *l, Jb2Arith *d, Jb2RefineCx *cx, const Jb2RefineParms &p, Jb2Bitmap *bm) {
    const int64_t w = bm->w, h = bm->h;
    jb2_spend(l, w * h + h);
    const Jb2Bitmap &r = *p.ref;
    Jb2Cx *const c = cx->cx.data();
    int ltp = 0;
    for (int64_t y = 0; y < h; y++) {
        if (p.tpgron) ltp ^= jb2_arith_bit(d, &c[p.tmpl ? 0x0008 : 0x0010]);
        const int64_t ry = y - p.dy;
        for (int64_t x = 0; x < w; x++) {
            const int64_t rx = x - p.dx;
            if (ltp) {
                // Where the reference is uniform around the pixel, the
                // pixel takes its value without being coded.
                const uint8_t v = r.at(rx, ry);
                // All nine reference pixels around the spot must agree. If one differs, the pixel
                // is decoded in the normal way below.
                bool same = true;
                for (int dy = -1; dy <= 1 && same; dy++)
                    for (int dx = -1; dx <= 1 && same; dx++) same = r.at(rx + dx, ry + dy) == v;
                if (same) {
                    bm->px[static_cast<size_t>(y * w + x)] = v;
                    continue;
                }
            }
            uint32_t ctx;
            if (p.tmpl == 0) {
                // Bits 0-3 come from the bitmap being decoded and bits 4-12 from the reference,
                // with one adaptive pixel in each group. The other template has no adaptive pixels
                // and needs ten bits.
                ctx = bm->at(x - 1, y) | bm->at(x + 1, y - 1) << 1 | bm->at(x, y - 1) << 2 |
                      bm->at(x + p.at[0], y + p.at[1]) << 3 | r.at(rx + 1, ry + 1) << 4 | r.at(rx, ry + 1) << 5 |
                      r.at(rx - 1, ry + 1) << 6 | r.at(rx + 1, ry) << 7 | r.at(rx, ry) << 8 | r.at(rx - 1, ry) << 9 |
                      r.at(rx + 1, ry - 1) << 10 | r.at(rx, ry - 1) << 11 | r.at(rx + p.at[2], ry + p.at[3]) << 12;
            } else {
                ctx = bm->at(x - 1, y) | bm->at(x + 1, y - 1) << 1 | bm->at(x, y - 1) << 2 | bm->at(x - 1, y - 1) << 3 |
                      r.at(rx + 1, ry + 1) << 4 | r.at(rx, ry + 1) << 5 | r.at(rx + 1, ry) << 6 | r.at(rx, ry) << 7 |
                      r.at(rx - 1, ry) << 8 | r.at(rx, ry - 1) << 9;
            }
            bm->px[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(jb2_arith_bit(d, &c[ctx]));
        }
    }
}

void jb2_patterns(Jb2Limits *l, const uint8_t *in, int64_t n, bool mmr, int tmpl, int64_t pw, int64_t ph, int64_t count,
                  Jb2Symbols *out) {
    // Bounding the joint width pw * count matters because all the patterns are first decoded as
    // one bitmap that wide.
    if (pw < 1 || ph < 1 || count < 1 || count > kJb2MaxSymbols || pw * count > kJb2MaxSide)
        jb2_fail("a pattern dictionary of %ld patterns of %ld x %ld", static_cast<long>(count), static_cast<long>(pw),
                 static_cast<long>(ph));
    // The patterns are coded side by side as one bitmap, the first
    // adaptive pixel one pattern to the left.
    Jb2Bitmap all;
    jb2_bitmap(l, pw * count, ph, 0, &all);
    if (mmr) {
        jb2_generic_mmr(l, in, n, &all);
    } else {
        Jb2GenericParms gp;
        gp.tmpl = tmpl;
        // A pattern 200 pixels wide needs an offset of -200, hence the wider field in place of
        // at[0]. The offset points at the same place in the preceding pattern.
        gp.at0x = static_cast<int16_t>(-pw);
        gp.at[1] = 0;
        Jb2Arith d;
        jb2_arith_init(&d, in, n);
        auto cx = std::make_unique<Jb2GenericCx>();
        jb2_generic(l, &d, cx.get(), gp, &all);
    }
    out->clear();
    // Pattern i occupies columns i * pw up to, but not including, (i + 1) * pw; with pw = 8,
    // pattern 2 is columns 16 to 23. Each copy is charged on top of the joint bitmap.
    for (int64_t i = 0; i < count; i++) {
        auto p = std::make_shared<Jb2Bitmap>();
        jb2_bitmap(l, pw, ph, 0, p.get());
        for (int64_t y = 0; y < ph; y++)
            std::copy(&all.px[static_cast<size_t>(y * all.w + i * pw)], &all.px[static_cast<size_t>(y * all.w + i * pw + pw)],
                      &p->px[static_cast<size_t>(y * pw)]);
        out->push_back(std::move(p));
    }
}

// Works in two passes: the bit planes are decoded into one pattern index per grid cell, then the
// pattern each index names is drawn at its cell. The grid may be rotated and may reach beyond the
// region.
void jb2_halftone(Jb2Limits *l, const uint8_t *in, int64_t n, const Jb2HalftoneParms &p, const Jb2Symbols &pats,
                  Jb2Bitmap *bm) {
    if (pats.empty()) jb2_fail("a halftone region without patterns");
    const int64_t gw = p.grid_w, gh = p.grid_h;
    if (gw > kJb2MaxSide || gh > kJb2MaxSide || gw * gh > l->mem_left)
        jb2_fail("a halftone grid of %ld x %ld cells", static_cast<long>(gw), static_cast<long>(gh));
    const int64_t pw = pats[0]->w, ph = pats[0]->h;
    // Grid coordinates carry eight fractional bits, which the shift drops. With a zero origin,
    // step_x = 1024 and step_y = 0, the cell at mg = 2, ng = 3 lands at x = 3072 >> 8 = 12 and y =
    // 2048 >> 8 = 8.
    auto cell = [&](int64_t mg, int64_t ng, int64_t *x, int64_t *y) {
        *x = (p.grid_x + mg * p.step_y + ng * p.step_x) >> 8;
        *y = (p.grid_y + mg * p.step_x - ng * p.step_y) >> 8;
    };
    Jb2Bitmap skip;
    if (p.enable_skip) {
        jb2_bitmap(l, gw, gh, 0, &skip);
        for (int64_t mg = 0; mg < gh; mg++)
            for (int64_t ng = 0; ng < gw; ng++) {
                int64_t x, y;
                cell(mg, ng, &x, &y);
                // Marks the cells whose pattern would fall wholly outside the region. Their gray
                // bits are absent from the data, so this test must use the same positions as the
                // drawing pass.
                skip.px[static_cast<size_t>(mg * gw + ng)] = x + pw <= 0 || x >= bm->w || y + ph <= 0 || y >= bm->h;
            }
    }
    // The gray value of each cell, coded as bit planes from the most
    // significant, each but the first the exclusive or of two bits.
    const int bpp = jb2_codelen(static_cast<int64_t>(pats.size()));
    // A single pattern gives bpp = 0: no plane is decoded and each cell keeps index 0.
    std::vector<uint32_t> gray;
    jb2_spend(l, gw * gh * (bpp + 1));
    if (gw * gh * 4 > l->mem_left) jb2_fail("its bitmaps need more memory than inkveil decodes for one image");
    gray.assign(static_cast<size_t>(gw * gh), 0);
    Jb2Bitmap plane, prev;
    jb2_bitmap(l, gw, gh, 0, &plane);
    jb2_bitmap(l, gw, gh, 0, &prev);
    Jb2GenericParms gp;
    gp.tmpl = p.tmpl;
    gp.at[0] = static_cast<int8_t>(p.tmpl <= 1 ? 3 : 2);
    gp.skip = p.enable_skip ? &skip : nullptr;
    // The decoder and its contexts are set up once, before the loop, because the arithmetic-coded
    // planes form one continuous stream.
    Jb2Arith d;
    jb2_arith_init(&d, in, n);
    auto cx = std::make_unique<Jb2GenericCx>();
    int64_t mmr_pos = 0;
    for (int j = bpp - 1; j >= 0; j--) {
        // MMR planes follow one another, each from the byte after the last.
        if (p.mmr) {
            if (p.enable_skip) jb2_unsupported("MMR-coded halftone regions that skip cells");
            mmr_pos += jb2_generic_mmr(l, in + mmr_pos, n - mmr_pos, &plane);
            // Keeps the remaining length from going negative when the planes run past the input.
            if (mmr_pos > n) mmr_pos = n;
        } else {
            jb2_generic(l, &d, cx.get(), gp, &plane);
        }
        for (size_t i = 0; i < plane.px.size(); i++) {
            // Undoes Gray coding: prev already holds the decoded plane above, not the coded one.
            // Coded planes 1, 1, 0 become 1, 0, 0, which is pattern 4.
            if (j != bpp - 1) plane.px[i] ^= prev.px[i];
            gray[i] |= static_cast<uint32_t>(plane.px[i]) << j;
        }
        std::swap(plane, prev);
    }
    for (int64_t mg = 0; mg < gh; mg++)
        for (int64_t ng = 0; ng < gw; ng++) {
            int64_t x, y;
            cell(mg, ng, &x, &y);
            uint32_t g = gray[static_cast<size_t>(mg * gw + ng)];
            // The planes can express more values than there are patterns: 17 patterns take 5
            // planes, so a cell may decode to 20, which is drawn as the last pattern, 16.
            if (g >= pats.size()) g = static_cast<uint32_t>(pats.size() - 1);
            // jb2_compose charges nothing for a cell that is clipped away, so the cell itself is
            // paid for here.
            jb2_spend(l, 1);
            jb2_compose(l, *pats[g], bm, x, y, p.combop);
        }
}

// The smallest n with 2^n >= count: 5 and 8 both give 3, while 0 and 1 give 0, meaning that no
// bits are coded.
int jb2_codelen(int64_t count) {
    int n = 0;
    while ((INT64_C(1) << n) < count) n++;
    return n;
}

namespace {

// For values where out of band has no meaning. Where it ends a list, the callers use jb2_arith_int
// directly.
int64_t int_or_fail(Jb2Arith *d, Jb2IntCx *cx, const char *what) {
    int64_t v = 0;
    if (!jb2_arith_int(d, cx, &v)) jb2_fail("%s is out of band", what);
    return v;
}

// Half of a size change, rounded down (towards minus infinity).
inline int64_t half_down(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The bitmap of one instance: the symbol, or a refinement of it.
std::shared_ptr<const Jb2Bitmap> instance_bitmap(Jb2Limits *l, Jb2Arith *d, Jb2TextCx *cx, const Jb2TextParms &p,
                                                 const Jb2Symbols &syms, uint32_t id) {
    int64_t ri = 0;
    if (p.refine) ri = int_or_fail(d, &cx->iari, "a refinement flag");
    // An unrefined instance shares the dictionary's bitmap, so it costs no memory.
    if (ri == 0) return syms[id];
    // These four reads must stay in this order (width, height, x, y), since each one advances the
    // shared decoder.
    const int64_t rdw = int_or_fail(d, &cx->iardw, "a refinement width"), rdh = int_or_fail(d, &cx->iardh, "a refinement height");
    const int64_t rdx = int_or_fail(d, &cx->iardx, "a refinement offset"), rdy = int_or_fail(d, &cx->iardy, "a refinement offset");
    const Jb2Bitmap &ref = *syms[id];
    auto bm = std::make_shared<Jb2Bitmap>();
    // The changes may be negative; jb2_bitmap refuses a size that falls below zero.
    jb2_bitmap(l, ref.w + rdw, ref.h + rdh, 0, bm.get());
    Jb2RefineParms rp;
    rp.tmpl = p.rtmpl;
    for (int i = 0; i < 4; i++) rp.at[i] = p.rat[i];
    rp.ref = &ref;
    // Half the growth goes to each side, so the reference stays centred. With rdw = -3 and rdx =
    // 1, dx is -2 + 1 = -1, and pixel x is matched with reference pixel x + 1.
    rp.dx = half_down(rdw) + rdx;
    rp.dy = half_down(rdh) + rdy;
    jb2_refine(l, d, &cx->gr, rp, bm.get());
    return bm;
}

}  // namespace

// Places symbols strip by strip: T is the strip's position plus an offset within it, and S runs
// along the strip. The caller must have sized cx->iaid for the ID length, and the contexts carry
// on across calls.
void jb2_text(Jb2Limits *l, Jb2Arith *d, Jb2TextCx *cx, const Jb2TextParms &p, const Jb2Symbols &syms, Jb2Bitmap *bm) {
    if (p.ninst > 0 && syms.empty()) jb2_fail("a text region without symbols");
    const int64_t strips = INT64_C(1) << p.logstrips;
    // The first value is negated, and the loop then adds a further one for the first strip. With
    // strips of 4, values 1 and 3 give -4 and then 8.
    int64_t stript = -int_or_fail(d, &cx->iadt, "a strip position") * strips;
    int64_t firsts = 0;
    int64_t done = 0;
    while (done < p.ninst) {
        jb2_spend(l, 1);
        stript += int_or_fail(d, &cx->iadt, "a strip position") * strips;
        bool first = true;
        int64_t curs = 0;
        for (;;) {
            jb2_spend(l, 1);
            if (first) {
                // A strip's start is coded relative to the start of the strip before, not to where
                // that strip ended, so firsts is kept apart from curs.
                firsts += int_or_fail(d, &cx->iafs, "a strip's first position");
                curs = firsts;
                first = false;
            } else {
                int64_t ids = 0;
                // Out of band ends the strip. It is read even after the last declared instance,
                // which leaves the decoder in the right place for whatever follows, such as the
                // next symbol of a dictionary.
                if (!jb2_arith_int(d, &cx->iads, &ids)) break;
                curs += ids + p.dsoffset;
            }
            if (done >= p.ninst) jb2_fail("a text region with more symbols than it declares");
            const int64_t curt = strips == 1 ? 0 : int_or_fail(d, &cx->iait, "a position in a strip");
            const int64_t t = stript + curt;
            const uint32_t id = jb2_arith_id(d, &cx->iaid);
            // IDs have a fixed number of bits and can exceed the list: 5 symbols need 3 bits,
            // which can also code 5 to 7. In a dictionary the length even allows for symbols not
            // decoded yet.
            if (id >= syms.size()) jb2_fail("a text region uses symbol %u of %zu", id, syms.size());
            const std::shared_ptr<const Jb2Bitmap> ib = instance_bitmap(l, d, cx, p, syms, id);
            const int64_t wi = ib->w, hi = ib->h;
            const bool right = p.refcorner == 2 || p.refcorner == 3, top = p.refcorner == 1 || p.refcorner == 3;
            // S advances by the symbol's extent less one, before drawing if the reference corner
            // is at the far end and after it otherwise. For curs = 20 and a width of 10, both ways
            // draw at x = 20 and leave curs at 29; only the reference point s differs, 29 or 20.
            if (!p.transposed && right) curs += wi - 1;
            if (p.transposed && !top) curs += hi - 1;
            const int64_t s = curs;
            int64_t x, y;
            if (!p.transposed) {
                x = right ? s - wi + 1 : s;
                y = top ? t : t - hi + 1;
            } else {
                x = right ? t - wi + 1 : t;
                y = top ? s : s - hi + 1;
            }
            jb2_compose(l, *ib, bm, x, y, p.combop);
            if (!p.transposed && !right) curs += wi - 1;
            if (p.transposed && top) curs += hi - 1;
            done++;
            // Positions far outside any page mean damaged data; stop them
            // before their sums could grow without bound.
            if (curs > kJb2MaxSide * 4 || curs < -kJb2MaxSide * 4 || stript > kJb2MaxSide * 4 || stript < -kJb2MaxSide * 4)
                jb2_fail("a symbol placed far outside its region");
        }
    }
}

namespace {

// One symbol made of others: a single refined symbol, or a small text
// region of several.
std::shared_ptr<const Jb2Bitmap> aggregate_symbol(Jb2Limits *l, Jb2Arith *d, Jb2TextCx *tcx, Jb2IntCx *iaai,
                                                  const Jb2DictParms &p, const Jb2Symbols &all, int64_t w, int64_t h) {
    const int64_t ninst = int_or_fail(d, iaai, "an aggregate's symbol count");
    if (ninst < 1) jb2_fail("a symbol aggregating %ld symbols", static_cast<long>(ninst));
    auto bm = std::make_shared<Jb2Bitmap>();
    jb2_bitmap(l, w, h, 0, bm.get());
    // A lone symbol has a shorter coding: an ID and two offsets, without strip positions, a
    // refinement flag or size changes. The result's size is the w x h already read by the
    // dictionary.
    if (ninst == 1) {
        const uint32_t id = jb2_arith_id(d, &tcx->iaid);
        const int64_t rdx = int_or_fail(d, &tcx->iardx, "a refinement offset");
        const int64_t rdy = int_or_fail(d, &tcx->iardy, "a refinement offset");
        if (id >= all.size()) jb2_fail("a symbol refines symbol %u of %zu", id, all.size());
        Jb2RefineParms rp;
        rp.tmpl = p.rtmpl;
        for (int i = 0; i < 4; i++) rp.at[i] = p.rat[i];
        rp.ref = all[id].get();
        rp.dx = rdx;
        rp.dy = rdy;
        jb2_refine(l, d, &tcx->gr, rp, bm.get());
        return bm;
    }
    Jb2TextParms tp;
    tp.ninst = ninst;
    tp.refine = true;
    tp.rtmpl = p.rtmpl;
    for (int i = 0; i < 4; i++) tp.rat[i] = p.rat[i];
    jb2_text(l, d, tcx, tp, all, bm.get());
    return bm;
}

}  // namespace

// Heights, widths, bitmaps and the export list all come from one arithmetic stream, so the order
// of the reads is the format itself. Symbols are decoded in classes of equal height, and new ones
// are numbered after the input symbols.
void jb2_symbol_dict(Jb2Limits *l, const uint8_t *in, int64_t n, const Jb2DictParms &p, const Jb2Symbols &in_syms,
                     Jb2Symbols *exported) {
    if (p.num_new > kJb2MaxSymbols || p.num_exported > kJb2MaxSymbols + static_cast<int64_t>(in_syms.size()))
        jb2_fail("a symbol dictionary of %ld symbols", static_cast<long>(p.num_new > p.num_exported ? p.num_new : p.num_exported));
    Jb2Arith d;
    jb2_arith_init(&d, in, n);
    Jb2GenericCx gb;
    Jb2IntCx iadh, iadw, iaex, iaai;
    auto tcx = std::make_unique<Jb2TextCx>();
    // The ID length counts all the new symbols from the start: 10 input and 30 new ones take 6
    // bits even for the first aggregate.
    jb2_id_init(&tcx->iaid, jb2_codelen(static_cast<int64_t>(in_syms.size()) + p.num_new));
    Jb2Symbols all = in_syms;
    Jb2GenericParms gp;
    gp.tmpl = p.tmpl;
    for (int i = 0; i < 8; i++) gp.at[i] = p.at[i];
    int64_t hcheight = 0, decoded = 0;
    while (decoded < p.num_new) {
        jb2_spend(l, 1);
        // Heights and widths are coded as differences, the width starting again from 0 in each
        // class. Height 12 with width steps 8 and 2 gives symbols 8 and 10 wide; a following
        // height step of 3 opens a class 15 high.
        hcheight += int_or_fail(&d, &iadh, "a symbol height");
        if (hcheight < 0 || hcheight > kJb2MaxSide) jb2_fail("a symbol %ld pixels high", static_cast<long>(hcheight));
        int64_t symwidth = 0, dw = 0;
        while (jb2_arith_int(&d, &iadw, &dw)) {
            jb2_spend(l, 1);
            if (decoded >= p.num_new) jb2_fail("a symbol dictionary with more symbols than it declares");
            symwidth += dw;
            if (symwidth < 0 || symwidth > kJb2MaxSide) jb2_fail("a symbol %ld pixels wide", static_cast<long>(symwidth));
            if (!p.refagg) {
                auto bm = std::make_shared<Jb2Bitmap>();
                jb2_bitmap(l, symwidth, hcheight, 0, bm.get());
                jb2_generic(l, &d, &gb, gp, bm.get());
                all.push_back(std::move(bm));
            } else {
                // The aggregate is finished before push_back changes the list, so a symbol can be
                // built only from those ahead of it.
                all.push_back(aggregate_symbol(l, &d, tcx.get(), &iaai, p, all, symwidth, hcheight));
            }
            decoded++;
        }
    }
    // Which symbols the dictionary exports: alternating runs of "not
    // exported" and "exported" over the input symbols and then the new.
    const int64_t total = static_cast<int64_t>(all.size());
    int64_t idx = 0, runs = 0;
    bool flag = false;
    exported->clear();
    while (idx < total) {
        // Runs of length zero flip the flag without advancing idx, so their number is capped to
        // make the loop end.
        if (++runs > 2 * total + 2) jb2_fail("a symbol dictionary's export list does not end");
        jb2_spend(l, 1);
        const int64_t run = int_or_fail(&d, &iaex, "an export run");
        // No run may pass the end, so idx stops exactly at total. With 5 symbols, runs of 2 and 3
        // export symbols 2 to 4.
        if (run < 0 || run > total - idx) jb2_fail("an export run of %ld symbols", static_cast<long>(run));
        if (flag)
            for (int64_t i = idx; i < idx + run; i++) exported->push_back(all[static_cast<size_t>(i)]);
        idx += run;
        flag = !flag;
    }
}

}  // namespace inkveil
