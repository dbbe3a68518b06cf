// A small JBIG2 encoder for the tests, since no packaged one exists: the
// adaptive arithmetic coder, its integer and symbol-ID codings, generic
// regions (any template, adaptive pixels, typical prediction), refinement
// regions, and symbol dictionaries with text regions placing them. It
// writes embedded streams (segments without a file header), as PDF holds
// them. Contexts are formed pixel by pixel from the bitmap, not with the
// decoder's sliding windows, so the two are written independently.
#ifndef INKVEIL_TESTS_IMAGE_JBIG2_WRITER_H
#define INKVEIL_TESTS_IMAGE_JBIG2_WRITER_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace jb2w {

// Row-major, one byte per pixel. Reads outside the bitmap give 0 and writes outside it are
// dropped, so the context builders may look past any edge and the drawing code may place symbols
// partly outside without checks of its own.
struct Bitmap {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // 1 black
    Bitmap() = default;
    Bitmap(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_ * h_), 0) {}
    int at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : px[static_cast<size_t>(y * w + x)]; }
    void set(int x, int y, int v) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(v);
    }
};

// A bitmap with some structure: strokes, blocks, noise, repeated rows.
inline Bitmap pattern(int w, int h, uint32_t seed) {
    // The same seed gives the same bitmap on each run, since every random choice comes from the
    // small generator below and nothing else.
    Bitmap b(w, h);
    uint32_t s = seed;
    auto rnd = [&] { return s = s * 1103515245u + 12345u, (s >> 16) & 0x7FFF; };
    for (int y = 0; y < h; y++) {
        // Copying about one row in five gives typical prediction equal rows to find. Row 0 has no
        // row above to copy, and the y > 0 test also keeps it from using up a random number.
        if (y > 0 && rnd() % 5 == 0) {
            for (int x = 0; x < w; x++) b.set(x, y, b.at(x, y - 1));
            continue;
        }
        for (int x = 0; x < w; x++) {
            // Blocks of 7 by 5 pixels, black where block column plus block row is a multiple of 3.
            // In the top row x = 0 to 6 is black, 7 to 20 white and 21 to 27 black, before the
            // noise flips about one pixel in eleven.
            int v = ((x / 7 + y / 5) % 3 == 0) ? 1 : 0;
            if (rnd() % 11 == 0) v ^= 1;
            b.set(x, y, v);
        }
    }
    return b;
}

// The arithmetic coder. Callers own the context bytes and pass one with each decision; the coder
// keeps the interval (base c_, size a_), the countdown to the next output byte and the bytes so
// far. One object makes one stream: encode any number of times, then finish once, since finish
// shifts out the register and leaves no state to continue from.
class Mq {
  public:
    // Codes decision d under *cx and adapts it. A context byte holds the state index in its upper
    // bits and the more probable value in bit 0, so a zeroed array is a valid start. A fresh
    // context given 0 has q = 0x5601 and a_ = 0x8000 - 0x5601 = 0x29FF; that is below q, so a_
    // becomes 0x5601, the context becomes 2 (state 1, value 0), and one doubling brings a_ to
    // 0xAC02.
    void encode(uint8_t *cx, int d) {
        static const uint16_t qe[47] = {0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801,
                                        0x3001, 0x2401, 0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401,
                                        0x3001, 0x2801, 0x2401, 0x2201, 0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101,
                                        0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1, 0x0221, 0x0141, 0x0111, 0x0085,
                                        0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
        static const uint8_t nmps[47] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16,
                                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                         33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
        static const uint8_t nlps[47] = {1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18, 20, 21, 14, 14,
                                         15, 16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                         30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
        int i = *cx >> 1, mps = *cx & 1;
        const uint32_t q = qe[i];
        a_ -= q;
        if (d == mps) {
            // While a_ keeps bit 15 the interval is still large enough, so neither the context nor
            // the scale changes. This is the cheap path for well predicted pixels.
            if ((a_ & 0x8000) == 0) {
                // The less probable value normally has the lower part of size q. When the
                // remainder has shrunk below q the two parts are exchanged, so that the likelier
                // value still gets the larger one. The branch for the other value must mirror this
                // exactly or the decoder loses step.
                if (a_ < q) a_ = q;
                else c_ += q;
                *cx = static_cast<uint8_t>(nmps[i] << 1 | mps);
                renorm();
            } else {
                c_ += q;
            }
        } else {
            if (a_ < q) c_ += q;
            else a_ = q;
            // In these three states a miss also flips which value counts as more probable. A fresh
            // context given 1 therefore goes from 0 to 3: state 1, value 1.
            const bool sw = i == 0 || i == 6 || i == 14;
            *cx = static_cast<uint8_t>(nlps[i] << 1 | (sw ? 1 - mps : mps));
            renorm();
        }
    }
    std::string finish() {
        // Picks a value inside the final interval that ends in as many 1 bits as possible: fill
        // the low 16 bits, and step back by 0x8000 if that reaches the interval's end t. Two
        // byte_out calls then push out the bits that matter; the first resets ct_, which the
        // second shift relies on.
        const uint32_t t = c_ + a_;
        c_ |= 0xFFFF;
        if (c_ >= t) c_ -= 0x8000;
        c_ <<= ct_;
        byte_out();
        c_ <<= ct_;
        byte_out();
        // Leaves out the placeholder byte that out_ starts with.
        std::string s(out_.begin() + 1, out_.end());
        // The stream ends in the marker FF AC. A last data byte of FF already serves as the
        // marker's first half, so it is not doubled.
        if (s.empty() || static_cast<uint8_t>(s.back()) != 0xFF) s += '\xFF';
        s += '\xAC';
        return s;
    }

  private:
    // Doubles the interval until bit 15 of a_ is set again, moving c_ along with it and emitting a
    // byte each time ct_ runs out. The loop body runs at least once, so call it only when a_ has
    // dropped below 0x8000.
    void renorm() {
        do {
            a_ <<= 1;
            c_ <<= 1;
            if (--ct_ == 0) byte_out();
        } while ((a_ & 0x8000) == 0);
    }
    void put(uint32_t v) { out_.push_back(static_cast<uint8_t>(v & 0xFF)); }
    // Moves the finished top bits of c_ into out_. After an FF byte only 7 new bits are taken,
    // leaving the top bit of the next byte free for a carry; otherwise a carry shows as bit 27 of
    // c_ and is added to the last byte written.
    void byte_out() {
        if (out_.back() == 0xFF) {
            put(c_ >> 20);
            c_ &= 0xFFFFF;
            ct_ = 7;
        } else if (c_ < 0x8000000) {
            put(c_ >> 19);
            c_ &= 0x7FFFF;
            ct_ = 8;
        } else {
            out_.back()++;
            if (out_.back() == 0xFF) {
                // The carry has just been added to the previous byte. With the shift by 20 it
                // would land in bit 7 of the new byte and count twice, so it is cleared first. The
                // shift by 19 below moves it to bit 8, which put masks off.
                c_ &= 0x7FFFFFF;
                put(c_ >> 20);
                c_ &= 0xFFFFF;
                ct_ = 7;
            } else {
                put(c_ >> 19);
                c_ &= 0x7FFFF;
                ct_ = 8;
            }
        }
    }
    uint32_t a_ = 0x8000, c_ = 0;
    int ct_ = 12;
    // One placeholder byte, so that byte_out can look at the previous byte even on its first call.
    std::vector<uint8_t> out_ = {0};
};

// Adaptive contexts for one kind of integer. They keep learning from one put_int call to the next,
// so each kind of value needs its own object, kept for the whole segment.
struct IntCx {
    uint8_t cx[512] = {};
};

// v, or the out-of-band value when oob.
inline void put_int(Mq *mq, IntCx *cx, int64_t v, bool oob = false) {
    // prev is the context index: a leading 1 followed by the bits coded so far. Once it has nine
    // bits it keeps the top one and the latest eight, so it stays within 256 to 511 and inside the
    // array.
    uint32_t prev = 1;
    auto bit = [&](int b) {
        mq->encode(&cx->cx[prev], b);
        prev = prev < 256 ? (prev << 1 | static_cast<uint32_t>(b)) : (((prev << 1 | static_cast<uint32_t>(b)) & 511) | 256);
    };
    const int64_t mag = oob ? 0 : v < 0 ? -v : v;
    // Out-of-band is coded as a negative zero, a pattern no real value produces because v = 0
    // takes sign bit 0.
    bit(oob || v < 0 ? 1 : 0);
    static const int bits[6] = {2, 4, 6, 8, 12, 32};
    // Range k starts at lo[k] and has bits[k] value bits. For v = 5 the sign is 0, k = 1 gives the
    // prefix 1 0, and 5 - 4 = 1 goes out as 0001. The last entry only stops the search at k = 5,
    // so magnitudes must stay below 4436 + 2^32 to fit its 32 bits.
    static const int64_t lo[7] = {0, 4, 20, 84, 340, 4436, INT64_C(1) << 40};
    int k = 0;
    while (mag >= lo[k + 1]) k++;
    for (int i = 0; i < k; i++) bit(1);
    // Five ones are the longest prefix, so the last range needs no closing 0.
    if (k < 5) bit(0);
    for (int i = bits[k] - 1; i >= 0; i--) bit(static_cast<int>(((mag - lo[k]) >> i) & 1));
}

// Codes id in codelen bits, highest first, with the bits already sent as context. For codelen 3
// and id 5 the contexts are 1, 3 and 6. cx needs 1 << codelen entries, and a codelen of 0 codes
// nothing.
inline void put_id(Mq *mq, std::vector<uint8_t> *cx, int codelen, uint32_t id) {
    uint32_t prev = 1;
    for (int i = codelen - 1; i >= 0; i--) {
        const int b = static_cast<int>((id >> i) & 1);
        mq->encode(&(*cx)[prev], b);
        prev = prev << 1 | static_cast<uint32_t>(b);
    }
}

// Bits needed to tell n things apart, rounded up: 5 gives 3, 4 gives 2, and both 0 and 1 give 0.
inline int codelen(size_t n) {
    int k = 0;
    while ((size_t{1} << k) < n) k++;
    return k;
}

// Parameters of generic region coding. at holds up to four (x, y) offsets from the current pixel;
// template 0 uses all four pairs, the others just the first. An offset must point to a pixel
// already coded, since the decoder has to form the same context.
struct Generic {
    int tmpl = 0;
    bool tpgdon = false;
    int at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
};

// Packs the neighbours of (x, y) into a context number: 16 bits for template 0, 13 for template 1
// and 10 for the other two. The bit order matters because the fixed contexts in put_generic are
// numbers in this same layout.
inline uint32_t generic_context(const Bitmap &b, const Generic &g, int x, int y) {
    auto p = [&](int dx, int dy) { return static_cast<uint32_t>(b.at(x + dx, y + dy)); };
    auto a = [&](int i) { return p(g.at[2 * i], g.at[2 * i + 1]); };
    switch (g.tmpl) {
    case 0:
        return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | a(0) << 4 | p(2, -1) << 5 | p(1, -1) << 6 |
               p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | a(1) << 10 | a(2) << 11 | p(1, -2) << 12 |
               p(0, -2) << 13 | p(-1, -2) << 14 | a(3) << 15;
    case 1:
        return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | a(0) << 3 | p(2, -1) << 4 | p(1, -1) << 5 | p(0, -1) << 6 |
               p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 | p(0, -2) << 11 | p(-1, -2) << 12;
    case 2:
        return p(-1, 0) | p(-2, 0) << 1 | a(0) << 2 | p(1, -1) << 3 | p(0, -1) << 4 | p(-1, -1) << 5 | p(-2, -1) << 6 |
               p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
        return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | a(0) << 4 | p(1, -1) << 5 | p(0, -1) << 6 |
               p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
    }
}

// Codes b with g's template into mq, contexts cx (65536 of them).
// Pixels set in skip are 0 and not coded.
inline void put_generic(Mq *mq, std::vector<uint8_t> *cx, const Generic &g, const Bitmap &b, const Bitmap *skip = nullptr) {
    // One fixed context per template for the row flag. It lies in the same array as the pixel
    // contexts, so the two share adaptation when a pixel has that very neighbourhood.
    static const uint32_t sltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
    int ltp = 0;
    for (int y = 0; y < b.h; y++) {
        if (g.tpgdon) {
            bool same = true;
            for (int x = 0; x < b.w && same; x++) same = b.at(x, y) == b.at(x, y - 1);
            // Codes whether the typical state changed, not the state itself: rows same, same,
            // different give 1, 0, 1. Row 0 is compared with the zeros above the bitmap, so a
            // blank first row counts as typical.
            mq->encode(&(*cx)[sltp[g.tmpl]], (same ? 1 : 0) ^ ltp);
            ltp = same ? 1 : 0;
            if (same) continue;
        }
        for (int x = 0; x < b.w; x++)
            if (skip == nullptr || !skip->at(x, y)) mq->encode(&(*cx)[generic_context(b, g, x, y)], b.at(x, y));
    }
}

// Refinement of ref into b (template 0 with the nominal adaptive pixels,
// or template 1), the reference offset by (dx, dy).
inline void put_refine(Mq *mq, std::vector<uint8_t> *cx, int tmpl, const Bitmap &ref, int dx, int dy, const Bitmap &b) {
    for (int y = 0; y < b.h; y++)
        for (int x = 0; x < b.w; x++) {
            auto c = [&](int ox, int oy) { return static_cast<uint32_t>(b.at(x + ox, y + oy)); };
            // The reference is shifted by (dx, dy) within the new bitmap: with dx = 2, column 5
            // looks at reference column 3. The decoder already has the whole reference, so pixels
            // to the right and below may be used here, unlike in c.
            auto r = [&](int ox, int oy) { return static_cast<uint32_t>(ref.at(x - dx + ox, y - dy + oy)); };
            uint32_t ctx;
            if (tmpl == 0)
                ctx = c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
                      r(-1, 1) << 6 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 | r(1, -1) << 10 | r(0, -1) << 11 |
                      r(-1, -1) << 12;
            else
                ctx = c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
                      r(1, 0) << 6 | r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
            mq->encode(&(*cx)[ctx], b.at(x, y));
        }
}

// Big-endian, as are all the multi-byte fields in these segments.
inline std::string u32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string u16(uint32_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; }

// Wraps data in a segment header. The reference count sits in the top three bits of one byte (two
// references give 0x40), a short form that holds up to four. Page takes one byte, so it must stay
// below 256.
inline std::string segment(uint32_t num, int type, const std::vector<uint32_t> &refs, uint32_t page, const std::string &data) {
    std::string s = u32(num);
    s += static_cast<char>(type);
    s += static_cast<char>(refs.size() << 5);
    // The width of each reference depends on this segment's own number, not on the number referred
    // to.
    for (uint32_t r : refs) s += num <= 256 ? std::string(1, static_cast<char>(r)) : num <= 65536 ? u16(r) : u32(r);
    s += static_cast<char>(page);
    return s + u32(static_cast<uint32_t>(data.size())) + data;
}

// Both resolution fields are 0 for unknown, and the final 0 says the page is not striped.
inline std::string page_info(uint32_t w, uint32_t h, int flags = 0) {
    return u32(w) + u32(h) + u32(0) + u32(0) + std::string(1, static_cast<char>(flags)) + u16(0);
}

// The 17 bytes that open each region segment's data. op is the way the region combines with the
// page: 0 is OR, 4 is replace.
inline std::string region_info(uint32_t w, uint32_t h, uint32_t x, uint32_t y, int op = 0) {
    return u32(w) + u32(h) + u32(x) + u32(y) + std::string(1, static_cast<char>(op));
}

// Offsets go out as signed bytes, -1 as FF, so they must lie within -128 to 127. The count must
// agree with the template written in the flags, or the decoder would read coded data as offsets.
inline std::string at_bytes(const Generic &g) {
    std::string s;
    for (int i = 0; i < (g.tmpl == 0 ? 8 : 2); i++) s += static_cast<char>(g.at[i]);
    return s;
}

// The data of a generic region segment (arithmetic) holding b at (x, y).
inline std::string generic_region(const Generic &g, const Bitmap &b, int x = 0, int y = 0, int op = 0) {
    Mq mq;
    std::vector<uint8_t> cx(65536, 0);
    put_generic(&mq, &cx, g, b);
    // Flags hold the template in bits 1 and 2 and typical prediction in bit 3: template 2 with
    // prediction is 0x0C.
    return region_info(b.w, b.h, x, y, op) + std::string(1, static_cast<char>(g.tmpl << 1 | (g.tpgdon ? 8 : 0))) + at_bytes(g) +
           mq.finish();
}

// A refinement region segment's data: b refined from ref (the region
// it refers to, at the same place), template tmpl.
inline std::string refine_region(int tmpl, const Bitmap &ref, const Bitmap &b, int x, int y) {
    Mq mq;
    // 8192 covers the 13 context bits of refinement template 0; template 1 uses 10.
    std::vector<uint8_t> cx(8192, 0);
    put_refine(&mq, &cx, tmpl, ref, 0, 0, b);
    std::string s = region_info(b.w, b.h, x, y, 4) + std::string(1, static_cast<char>(tmpl));
    // Two adaptive pixels, both at (-1, -1), matching the c(-1, -1) and r(-1, -1) that put_refine
    // has built in for template 0. Template 1 has none.
    if (tmpl == 0) s += std::string{'\xFF', '\xFF', '\xFF', '\xFF'};
    return s + mq.finish();
}

// A symbol dictionary of syms (exported in the order given, which must be
// by height, as the coding groups symbols of a height together).
inline std::string symbol_dict(const std::vector<Bitmap> &syms, const Generic &g) {
    // One coder and one set of contexts run through all symbols, so what is learned on one carries
    // to the next. g.tpgdon must be false: put_generic would code row flags that this segment's
    // flags do not announce.
    Mq mq;
    std::vector<uint8_t> gb(65536, 0);
    IntCx iadh, iadw, iaex;
    int height = 0;
    for (size_t i = 0; i < syms.size();) {
        // Heights are sent as differences between classes and widths as differences within a
        // class, restarting from 0. Symbols 5x8, 7x8 and 6x12 give height 8, widths 5 and 2, end
        // of class, then height 4, width 6, end of class.
        put_int(&mq, &iadh, syms[i].h - height);
        height = syms[i].h;
        int width = 0;
        for (; i < syms.size() && syms[i].h == height; i++) {
            put_int(&mq, &iadw, syms[i].w - width);
            width = syms[i].w;
            put_generic(&mq, &gb, g, syms[i]);
        }
        put_int(&mq, &iadw, 0, true);
    }
    // Export flags are run lengths that start with the symbols not exported: none here, then all
    // of them.
    put_int(&mq, &iaex, 0);
    put_int(&mq, &iaex, static_cast<int64_t>(syms.size()));
    return u16(static_cast<uint32_t>(g.tmpl << 10)) + at_bytes(g) + u32(static_cast<uint32_t>(syms.size())) +
           u32(static_cast<uint32_t>(syms.size())) + mq.finish();
}

// A dictionary whose symbols each refine one of the nin symbols of the
// dictionaries it refers to: news[i] refines symbol ids[i], its reference
// moved by (dx[i], 0). Exports only the new symbols. news must be by
// height, as in symbol_dict.
inline std::string refined_dict(size_t nin, const std::vector<Bitmap> &ins, const std::vector<uint32_t> &ids,
                                const std::vector<int> &dx, const std::vector<Bitmap> &news, int rtmpl) {
    Mq mq;
    std::vector<uint8_t> gr(8192, 0);
    IntCx iadh, iadw, iaex, iaai, iardx, iardy;
    // IDs number the input symbols first and the new ones after them, so the code length must
    // cover both, even though the references here are input symbols. ids[i] must be a valid index
    // into ins, and ids, dx and news run in parallel.
    const int len = codelen(nin + news.size());
    std::vector<uint8_t> iaid(size_t{1} << len, 0);
    int height = 0;
    for (size_t i = 0; i < news.size();) {
        put_int(&mq, &iadh, news[i].h - height);
        height = news[i].h;
        int width = 0;
        for (; i < news.size() && news[i].h == height; i++) {
            put_int(&mq, &iadw, news[i].w - width);
            width = news[i].w;
            // An instance count of 1 selects the short form: one symbol ID and its x and y
            // offsets, followed directly by the refinement.
            put_int(&mq, &iaai, 1);
            put_id(&mq, &iaid, len, ids[i]);
            put_int(&mq, &iardx, dx[i]);
            put_int(&mq, &iardy, 0);
            put_refine(&mq, &gr, rtmpl, ins[ids[i]], dx[i], 0, news[i]);
        }
        put_int(&mq, &iadw, 0, true);
    }
    // Skips the nin input symbols, then exports the new ones.
    put_int(&mq, &iaex, static_cast<int64_t>(nin));
    put_int(&mq, &iaex, static_cast<int64_t>(news.size()));
    // No generic region is coded, but the header still has the offsets for generic template 0, so
    // the defaults are written.
    const Generic g;
    std::string s = u16(static_cast<uint32_t>(2 | rtmpl << 12)) + at_bytes(g);
    if (rtmpl == 0) s += std::string{'\xFF', '\xFF', '\xFF', '\xFF'};
    return s + u32(static_cast<uint32_t>(news.size())) + u32(static_cast<uint32_t>(news.size())) + mq.finish();
}

// A pattern dictionary of pats (all of one size), coded side by side.
inline std::string pattern_dict(const std::vector<Bitmap> &pats, int tmpl) {
    // Takes the size from the first pattern, so pats must not be empty. Width and height are each
    // written as one byte.
    const int pw = pats[0].w, ph = pats[0].h;
    Bitmap all(pw * static_cast<int>(pats.size()), ph);
    for (size_t i = 0; i < pats.size(); i++)
        for (int y = 0; y < ph; y++)
            for (int x = 0; x < pw; x++) all.set(static_cast<int>(i) * pw + x, y, pats[i].at(x, y));
    Generic g;
    g.tmpl = tmpl;
    // Aims the first adaptive pixel at the same spot in the pattern to the left, where similar
    // patterns predict well. The segment does not store this offset, as the decoder derives it
    // from the pattern width.
    g.at[0] = -pw;
    g.at[1] = 0;
    Mq mq;
    std::vector<uint8_t> cx(65536, 0);
    put_generic(&mq, &cx, g, all);
    // The count is stored as the highest pattern index, one less than the number of patterns.
    return std::string{static_cast<char>(tmpl << 1), static_cast<char>(pw), static_cast<char>(ph)} +
           u32(static_cast<uint32_t>(pats.size() - 1)) + mq.finish();
}

// Grid of gw by gh cells starting at (gx, gy). rx and ry form the step vector, in 256ths of a
// pixel like the origin; ry other than 0 tilts the grid.
struct Halftone {
    int tmpl = 0;
    bool skip = false;
    int gw = 0, gh = 0;
    int32_t gx = 0, gy = 0;  // 256ths of a pixel
    uint16_t rx = 0, ry = 0;
};

// Top left corner of the cell in row mg and column ng. With the origin at 0, rx = 2048 and ry = 0,
// cell (1, 2) lands at x = 4096 >> 8 = 16 and y = 2048 >> 8 = 8. The sums use 64 bits so that
// large origins and grids do not overflow.
inline void halftone_cell(const Halftone &h, int mg, int ng, int64_t *x, int64_t *y) {
    *x = (static_cast<int64_t>(h.gx) + static_cast<int64_t>(mg) * h.ry + static_cast<int64_t>(ng) * h.rx) >> 8;
    *y = (static_cast<int64_t>(h.gy) + static_cast<int64_t>(mg) * h.rx - static_cast<int64_t>(ng) * h.ry) >> 8;
}

// A halftone region of w x h whose cell (mg, ng) shows pattern
// gray[mg * gw + ng] of npats; what it draws goes to *drawn.
inline std::string halftone_region(int w, int h, const Halftone &H, const std::vector<uint32_t> &gray, const std::vector<Bitmap> &pats,
                                   Bitmap *drawn) {
    // Bit planes needed for a pattern index. A single pattern needs none, and the loop over planes
    // then codes nothing.
    const int bpp = codelen(pats.size());
    Bitmap skip(H.gw, H.gh);
    *drawn = Bitmap(w, h);
    for (int mg = 0; mg < H.gh; mg++)
        for (int ng = 0; ng < H.gw; ng++) {
            int64_t x, y;
            halftone_cell(H, mg, ng, &x, &y);
            const Bitmap &p = pats[gray[static_cast<size_t>(mg * H.gw + ng)]];
            // Marks cells whose pattern falls wholly outside the region. A decoder works out the
            // same mask from the grid, so it is not written, and both sides must use the same
            // test.
            if (H.skip && (x + p.w <= 0 || x >= w || y + p.h <= 0 || y >= h)) skip.set(ng, mg, 1);
            for (int yy = 0; yy < p.h; yy++)
                for (int xx = 0; xx < p.w; xx++)
                    if (p.at(xx, yy)) drawn->set(static_cast<int>(x) + xx, static_cast<int>(y) + yy, 1);
        }
    Generic g;
    g.tmpl = H.tmpl;
    // The usual first offset is (3, -1) for templates 0 and 1 and (2, -1) for 2 and 3. The segment
    // does not store it, so it has to match what the decoder assumes.
    g.at[0] = H.tmpl <= 1 ? 3 : 2;
    Mq mq;
    std::vector<uint8_t> cx(65536, 0);
    // Planes go from the highest bit down and share one coder and one set of contexts.
    for (int j = bpp - 1; j >= 0; j--) {
        Bitmap plane(H.gw, H.gh);
        for (int i = 0; i < H.gw * H.gh; i++) {
            const uint32_t v = gray[static_cast<size_t>(i)];
            // Gray code: every plane but the top one holds its bit XOR the bit above. Value 6
            // (110) is sent as 1, 0, 1.
            const int bit = static_cast<int>((v >> j) & 1) ^ (j == bpp - 1 ? 0 : static_cast<int>((v >> (j + 1)) & 1));
            // Skipped cells must be 0 in the plane itself, because neighbouring cells still read
            // them as context.
            plane.px[static_cast<size_t>(i)] = static_cast<uint8_t>(skip.px[static_cast<size_t>(i)] ? 0 : bit);
        }
        put_generic(&mq, &cx, g, plane, H.skip ? &skip : nullptr);
    }
    const int flags = H.tmpl << 1 | (H.skip ? 8 : 0);
    return region_info(w, h, 0, 0) + std::string(1, static_cast<char>(flags)) + u32(static_cast<uint32_t>(H.gw)) +
           u32(static_cast<uint32_t>(H.gh)) + u32(static_cast<uint32_t>(H.gx)) + u32(static_cast<uint32_t>(H.gy)) + u16(H.rx) +
           u16(H.ry) + mq.finish();
}

struct Instance {
    uint32_t id;
    int x, y;  // top left corner in the region
};

// How text_region describes the placement. The layout changes the coded numbers, not where the
// symbols end up. dsoffset is stored in five signed bits, so it must lie within -16 to 15.
struct TextLayout {
    int refcorner = 1;  // 0 bottom left, 1 top left, 2 bottom right, 3 top right
    bool transposed = false;
    int dsoffset = 0;
    int combop = 0;
};

// A text region's data: the instances of syms (nsyms of them in the
// dictionaries it refers to), one strip per distinct T coordinate.
inline std::string text_region(int w, int h, const std::vector<Bitmap> &syms, const std::vector<Instance> &inst, const TextLayout &L) {
    // t is the coordinate that picks the strip, s the position along it, and extent the symbol's
    // size in the direction of s.
    struct Item {
        int64_t t, s, extent;
        uint32_t id;
    };
    const bool right = L.refcorner == 2 || L.refcorner == 3, top = L.refcorner == 1 || L.refcorner == 3;
    std::vector<Item> items;
    for (const Instance &i : inst) {
        const Bitmap &b = syms[i.id];
        // t follows the reference corner: a symbol 8 high at y = 10 has t = 17 for a bottom
        // corner. s is the left or top edge whichever corner is used, because the decoder itself
        // advances by the extent for the far corners.
        if (!L.transposed) items.push_back({top ? i.y : i.y + b.h - 1, i.x, b.w, i.id});
        else items.push_back({right ? i.x + b.w - 1 : i.x, i.y, b.h, i.id});
    }
    // Strips need equal t side by side, and s in order within each. Instances may therefore be
    // coded in another order than given, which shows only where symbols overlap under an operator
    // that depends on order.
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.t != b.t ? a.t < b.t : a.s < b.s; });
    Mq mq;
    IntCx iadt, iafs, iads;
    // The code length comes from syms, so syms must hold every symbol of the dictionaries referred
    // to, in their order, not just those used.
    std::vector<uint8_t> iaid(size_t{1} << codelen(syms.size()), 0);
    // The starting strip position, 0, which comes before the first strip's own difference.
    put_int(&mq, &iadt, 0);
    int64_t stript = 0, firsts = 0;
    for (size_t i = 0; i < items.size();) {
        put_int(&mq, &iadt, items[i].t - stript);
        stript = items[i].t;
        // A strip's first symbol is placed relative to the first symbol of the strip before, not
        // to the last one drawn.
        put_int(&mq, &iafs, items[i].s - firsts);
        firsts = items[i].s;
        int64_t curs = items[i].s;
        for (bool first = true; i < items.size() && items[i].t == stript; i++, first = false) {
            // The gap is measured from the last column or row of the previous symbol. A symbol at
            // 10 with width 8 leaves curs at 17, so the next at 20 codes 3, or 1 when dsoffset is
            // 2. Overlap gives a negative number, which put_int can code.
            if (!first) put_int(&mq, &iads, items[i].s - curs - L.dsoffset);
            put_id(&mq, &iaid, codelen(syms.size()), items[i].id);
            curs = items[i].s + items[i].extent - 1;
        }
        // Out-of-band ends the strip; without it the decoder would take the next strip's
        // difference for another gap.
        put_int(&mq, &iads, 0, true);
    }
    // Strip height stays at its smallest, 1, so no offset within the strip is coded per symbol.
    // Masking keeps the low five bits of a negative dsoffset: -1 with corner 1 gives 0x7C10.
    const uint32_t flags = static_cast<uint32_t>(L.refcorner << 4 | (L.transposed ? 64 : 0) | L.combop << 7 | (L.dsoffset & 31) << 10);
    return region_info(w, h, 0, 0) + u16(flags) + u32(static_cast<uint32_t>(inst.size())) + mq.finish();
}

// What the text region draws, for comparison.
inline Bitmap draw(int w, int h, const std::vector<Bitmap> &syms, const std::vector<Instance> &inst) {
    // Symbols are ORed together, so this stands for a layout with combop 0, and the order of the
    // instances makes no difference.
    Bitmap b(w, h);
    for (const Instance &i : inst)
        for (int y = 0; y < syms[i.id].h; y++)
            for (int x = 0; x < syms[i.id].w; x++)
                if (syms[i.id].at(x, y)) b.set(i.x + x, i.y + y, 1);
    return b;
}

}  // namespace jb2w

#endif
