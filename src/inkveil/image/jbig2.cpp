// The segment layer of the JBIG2 decoder (see jbig2.h): segment headers,
// the page information, each region's own header, and composing regions
// onto the page. The region procedures are in jbig2_regions.cpp.
#include "image/jbig2.h"

#include <cstring>
#include <map>
#include <new>

#include "base/error.h"
#include "image/jbig2_regions.h"

namespace inkveil {

namespace {

struct Reader {
    const uint8_t *p;
    int64_t n;
    int64_t pos = 0;
    const char *what;  // for the message when it runs out
    void need(int64_t k) const {
        if (k > n - pos) jb2_fail("%s ends early", what);
    }
    uint32_t u8() {
        need(1);
        return p[pos++];
    }
    uint32_t u16() {
        need(2);
        uint32_t v = static_cast<uint32_t>(p[pos]) << 8 | p[pos + 1];
        pos += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        uint32_t v = static_cast<uint32_t>(p[pos]) << 24 | static_cast<uint32_t>(p[pos + 1]) << 16 |
                     static_cast<uint32_t>(p[pos + 2]) << 8 | p[pos + 3];
        pos += 4;
        return v;
    }
    int8_t s8() { return static_cast<int8_t>(u8()); }
};

struct Segment {
    uint32_t number = 0;
    int type = 0;
    std::vector<uint32_t> refs;
    const uint8_t *data = nullptr;
    int64_t len = 0;
    bool unknown_length = false;
};

// What a segment left for later ones: a dictionary's exported symbols or
// an intermediate region's bitmap.
struct Result {
    bool dict = false;
    Jb2Symbols syms;
    Jb2Symbols patterns;
    std::shared_ptr<Jb2Bitmap> region;
};

struct Decoder {
    Jb2Limits lim;
    std::map<uint32_t, Result> results;
    Jb2Bitmap page;
    bool have_page = false;
    bool done = false;
    int64_t pdf_height = 0;
};

struct RegionInfo {
    int64_t w = 0, h = 0, x = 0, y = 0;
    int op = 0;
};

// Segments of unknown length (only an immediate generic region may be one)
// end at a marker and a row count: the arithmetic coder's end marker, or
// the two zero bytes after MMR data.
int64_t marked_length(const uint8_t *p, int64_t n) {
    if (n < 18) jb2_fail("a region of unknown length ends early");
    const bool mmr = (p[17] & 1) != 0;
    for (int64_t i = 18; i + 6 <= n; i++) {
        if (mmr ? (p[i] == 0 && p[i + 1] == 0) : (p[i] == 0xFF && p[i + 1] == 0xAC)) return i + 6;
    }
    jb2_fail("a region of unknown length has no end marker");
}

// Reads one segment header at r and sets s to the segment (its data taken
// from the bytes after the header).
void read_segment(Reader *r, Segment *s) {
    s->number = r->u32();
    const uint32_t flags = r->u8();
    s->type = static_cast<int>(flags & 63);
    uint32_t count = r->u8();
    if ((count >> 5) == 7) {
        r->pos--;
        count = r->u32() & 0x1FFFFFFF;
        const int64_t bytes = (static_cast<int64_t>(count) + 8) / 8;
        r->need(bytes);
        r->pos += bytes;
    } else {
        count >>= 5;
    }
    const int size = s->number <= 256 ? 1 : s->number <= 65536 ? 2 : 4;
    r->need(static_cast<int64_t>(count) * size);
    s->refs.resize(count);
    for (uint32_t i = 0; i < count; i++) s->refs[i] = size == 1 ? r->u8() : size == 2 ? r->u16() : r->u32();
    if (flags & 64) r->u32();
    else r->u8();
    const uint32_t len = r->u32();
    const int64_t left = r->n - r->pos;
    int64_t take = len;
    if (len == 0xFFFFFFFF) {
        if (s->type != 38 && s->type != 39) jb2_fail("segment %u has an unknown length", s->number);
        take = marked_length(r->p + r->pos, left);
        s->unknown_length = true;
    }
    if (take > left) jb2_fail("segment %u ends early", s->number);
    s->data = r->p + r->pos;
    s->len = take;
    r->pos += take;
}

RegionInfo region_info(Decoder *dc, Reader *r) {
    if (!dc->have_page) jb2_fail("a region comes before the page information");
    RegionInfo ri;
    ri.w = r->u32();
    ri.h = r->u32();
    ri.x = r->u32();
    ri.y = r->u32();
    ri.op = static_cast<int>(r->u8() & 7);
    if (ri.op > 4) jb2_fail("a region with combination operator %d", ri.op);
    // A region may reach past its page (readers clip it), but not so far
    // that its pixels alone would take the decode's whole allowance of work
    // (thirty-two times the image): that is no page a scanner wrote.
    if (ri.w > kJb2MaxSide || ri.h > kJb2MaxSide || ri.w * ri.h > dc->lim.steps_left)
        jb2_fail("a region of %ld x %ld pixels on a page of %ld x %ld", static_cast<long>(ri.w), static_cast<long>(ri.h),
                 static_cast<long>(dc->page.w), static_cast<long>(dc->page.h));
    return ri;
}

const Result &referred(Decoder *dc, uint32_t num) {
    auto it = dc->results.find(num);
    if (it == dc->results.end()) jb2_fail("it refers to segment %u, which the data does not hold", num);
    return it->second;
}

// The symbols the dictionaries a segment refers to export, in order.
Jb2Symbols referred_symbols(Decoder *dc, const Segment &s) {
    Jb2Symbols syms;
    for (uint32_t num : s.refs) {
        const Result &res = referred(dc, num);
        if (!res.dict) continue;
        if (static_cast<int64_t>(syms.size() + res.syms.size()) > 4 * kJb2MaxSymbols)
            jb2_fail("it uses more than %ld symbols", static_cast<long>(4 * kJb2MaxSymbols));
        syms.insert(syms.end(), res.syms.begin(), res.syms.end());
    }
    return syms;
}

// An intermediate region is kept for a refinement; the others go onto the
// page.
void finish_region(Decoder *dc, const Segment &s, const RegionInfo &ri, std::shared_ptr<Jb2Bitmap> bm, bool intermediate) {
    if (intermediate) {
        dc->results[s.number].region = std::move(bm);
        return;
    }
    jb2_compose(&dc->lim, *bm, &dc->page, ri.x, ri.y, ri.op);
}

void page_info(Decoder *dc, const Segment &s) {
    Reader r{s.data, s.len, 0, "the page information"};
    int64_t w = r.u32(), h = r.u32();
    r.u32();
    r.u32();
    const uint32_t flags = r.u8();
    if (dc->have_page) jb2_fail("a second page information segment");
    // A striped page of unknown height is as tall as the image says.
    if (h == 0xFFFFFFFF) h = dc->pdf_height;
    jb2_bitmap(&dc->lim, w, h, static_cast<uint8_t>((flags >> 2) & 1), &dc->page);
    dc->have_page = true;
}

void generic_region(Decoder *dc, const Segment &s) {
    Reader r{s.data, s.len, 0, "a generic region"};
    RegionInfo ri = region_info(dc, &r);
    const uint32_t flags = r.u8();
    if (flags & 16) jb2_unsupported("extended generic templates");
    Jb2GenericParms gp;
    gp.tmpl = static_cast<int>((flags >> 1) & 3);
    gp.tpgdon = (flags & 8) != 0;
    const bool mmr = (flags & 1) != 0;
    if (!mmr)
        for (int i = 0; i < (gp.tmpl == 0 ? 8 : 2); i++) gp.at[i] = r.s8();
    // A segment of unknown length ends with the rows it really has.
    int64_t end = s.len;
    if (s.unknown_length) {
        end -= 4;
        const int64_t rows = static_cast<int64_t>(s.data[end]) << 24 | s.data[end + 1] << 16 | s.data[end + 2] << 8 | s.data[end + 3];
        if (rows < ri.h) ri.h = rows;
    }
    if (end < r.pos) jb2_fail("a generic region ends early");
    auto bm = std::make_shared<Jb2Bitmap>();
    jb2_bitmap(&dc->lim, ri.w, ri.h, 0, bm.get());
    if (mmr) {
        jb2_generic_mmr(&dc->lim, s.data + r.pos, end - r.pos, bm.get());
    } else {
        Jb2Arith d;
        jb2_arith_init(&d, s.data + r.pos, end - r.pos);
        auto cx = std::make_unique<Jb2GenericCx>();
        jb2_generic(&dc->lim, &d, cx.get(), gp, bm.get());
    }
    finish_region(dc, s, ri, std::move(bm), s.type == 36);
}

void refinement_region(Decoder *dc, const Segment &s) {
    Reader r{s.data, s.len, 0, "a refinement region"};
    RegionInfo ri = region_info(dc, &r);
    const uint32_t flags = r.u8();
    Jb2RefineParms rp;
    rp.tmpl = static_cast<int>(flags & 1);
    rp.tpgron = (flags & 2) != 0;
    if (rp.tmpl == 0)
        for (int i = 0; i < 4; i++) rp.at[i] = r.s8();
    // The reference: the intermediate region it names, or else what the
    // page holds where the region lies.
    std::shared_ptr<Jb2Bitmap> ref;
    if (!s.refs.empty()) {
        ref = referred(dc, s.refs[0]).region;
        if (ref == nullptr) jb2_fail("it refines segment %u, which is no region", s.refs[0]);
    } else {
        ref = std::make_shared<Jb2Bitmap>();
        jb2_bitmap(&dc->lim, ri.w, ri.h, 0, ref.get());
        jb2_spend(&dc->lim, ri.w * ri.h);
        for (int64_t y = 0; y < ri.h; y++)
            for (int64_t x = 0; x < ri.w; x++) ref->px[static_cast<size_t>(y * ri.w + x)] = dc->page.at(ri.x + x, ri.y + y);
    }
    rp.ref = ref.get();
    auto bm = std::make_shared<Jb2Bitmap>();
    jb2_bitmap(&dc->lim, ri.w, ri.h, 0, bm.get());
    Jb2Arith d;
    jb2_arith_init(&d, s.data + r.pos, s.len - r.pos);
    auto cx = std::make_unique<Jb2RefineCx>();
    jb2_refine(&dc->lim, &d, cx.get(), rp, bm.get());
    if (s.type == 40) {
        dc->results[s.number].region = std::move(bm);
        return;
    }
    // A refinement of the page replaces the area it refines.
    jb2_compose(&dc->lim, *bm, &dc->page, ri.x, ri.y, s.refs.empty() ? 4 : ri.op);
}

void text_region(Decoder *dc, const Segment &s) {
    Reader r{s.data, s.len, 0, "a text region"};
    RegionInfo ri = region_info(dc, &r);
    const uint32_t flags = r.u16();
    if (flags & 1) jb2_unsupported("Huffman-coded text regions");
    Jb2TextParms tp;
    tp.refine = (flags & 2) != 0;
    tp.logstrips = static_cast<int>((flags >> 2) & 3);
    tp.refcorner = static_cast<int>((flags >> 4) & 3);
    tp.transposed = (flags & 64) != 0;
    tp.combop = static_cast<int>((flags >> 7) & 3);
    tp.defpixel = static_cast<int>((flags >> 9) & 1);
    tp.dsoffset = static_cast<int64_t>((flags >> 10) & 31);
    if (tp.dsoffset > 15) tp.dsoffset -= 32;
    tp.rtmpl = static_cast<int>((flags >> 15) & 1);
    if (tp.refine && tp.rtmpl == 0)
        for (int i = 0; i < 4; i++) tp.rat[i] = r.s8();
    tp.ninst = r.u32();
    const Jb2Symbols syms = referred_symbols(dc, s);
    auto bm = std::make_shared<Jb2Bitmap>();
    jb2_bitmap(&dc->lim, ri.w, ri.h, static_cast<uint8_t>(tp.defpixel), bm.get());
    auto cx = std::make_unique<Jb2TextCx>();
    jb2_id_init(&cx->iaid, jb2_codelen(static_cast<int64_t>(syms.size())));
    Jb2Arith d;
    jb2_arith_init(&d, s.data + r.pos, s.len - r.pos);
    jb2_text(&dc->lim, &d, cx.get(), tp, syms, bm.get());
    finish_region(dc, s, ri, std::move(bm), s.type == 4);
}

void symbol_dict(Decoder *dc, const Segment &s) {
    Reader r{s.data, s.len, 0, "a symbol dictionary"};
    const uint32_t flags = r.u16();
    if (flags & 1) jb2_unsupported("Huffman-coded symbol dictionaries");
    if (flags & 0x100) jb2_unsupported("symbol dictionaries that reuse another's coding state");
    Jb2DictParms dp;
    dp.refagg = (flags & 2) != 0;
    dp.tmpl = static_cast<int>((flags >> 10) & 3);
    dp.rtmpl = static_cast<int>((flags >> 12) & 1);
    for (int i = 0; i < (dp.tmpl == 0 ? 8 : 2); i++) dp.at[i] = r.s8();
    if (dp.refagg && dp.rtmpl == 0)
        for (int i = 0; i < 4; i++) dp.rat[i] = r.s8();
    dp.num_exported = r.u32();
    dp.num_new = r.u32();
    const Jb2Symbols in_syms = referred_symbols(dc, s);
    Result res;
    res.dict = true;
    jb2_symbol_dict(&dc->lim, s.data + r.pos, s.len - r.pos, dp, in_syms, &res.syms);
    dc->results[s.number] = std::move(res);
}

void pattern_dict(Decoder *dc, const Segment &s) {
    Reader r{s.data, s.len, 0, "a pattern dictionary"};
    const uint32_t flags = r.u8();
    const int64_t pw = r.u8(), ph = r.u8();
    const int64_t graymax = r.u32();
    Result res;
    res.dict = false;
    jb2_patterns(&dc->lim, s.data + r.pos, s.len - r.pos, (flags & 1) != 0, static_cast<int>((flags >> 1) & 3), pw, ph,
                 graymax + 1, &res.patterns);
    dc->results[s.number] = std::move(res);
}

void halftone_region(Decoder *dc, const Segment &s) {
    Reader r{s.data, s.len, 0, "a halftone region"};
    RegionInfo ri = region_info(dc, &r);
    const uint32_t flags = r.u8();
    Jb2HalftoneParms hp;
    hp.mmr = (flags & 1) != 0;
    hp.tmpl = static_cast<int>((flags >> 1) & 3);
    hp.enable_skip = (flags & 8) != 0;
    hp.combop = static_cast<int>((flags >> 4) & 7);
    if (hp.combop > 4) jb2_fail("a halftone region with combination operator %d", hp.combop);
    hp.grid_w = r.u32();
    hp.grid_h = r.u32();
    hp.grid_x = static_cast<int32_t>(r.u32());
    hp.grid_y = static_cast<int32_t>(r.u32());
    hp.step_x = r.u16();
    hp.step_y = r.u16();
    if (s.refs.empty()) jb2_fail("a halftone region refers to no patterns");
    const Result &pd = referred(dc, s.refs[0]);
    if (pd.patterns.empty()) jb2_fail("a halftone region refers to segment %u, which holds no patterns", s.refs[0]);
    auto bm = std::make_shared<Jb2Bitmap>();
    jb2_bitmap(&dc->lim, ri.w, ri.h, static_cast<uint8_t>(flags >> 7), bm.get());
    jb2_halftone(&dc->lim, s.data + r.pos, s.len - r.pos, hp, pd.patterns, bm.get());
    finish_region(dc, s, ri, std::move(bm), s.type == 20);
}

void run_segment(Decoder *dc, const Segment &s) {
    switch (s.type) {
    case 0: symbol_dict(dc, s); break;
    case 4: case 6: case 7: text_region(dc, s); break;
    case 16: pattern_dict(dc, s); break;
    case 20: case 22: case 23: halftone_region(dc, s); break;
    case 36: case 38: case 39: generic_region(dc, s); break;
    case 40: case 42: case 43: refinement_region(dc, s); break;
    case 48: page_info(dc, s); break;
    case 49: case 51: dc->done = true; break;
    case 50: case 52: case 53: case 62: break;  // stripe ends, profiles, tables, extensions
    default: jb2_fail("segment %u has unknown type %d", s.number, s.type);
    }
}

void run_stream(Decoder *dc, const uint8_t *p, int64_t n, const char *what) {
    Reader r{p, n, 0, what};
    // Some writers embed a whole file, header and all; its segments follow
    // one another as in a stream when the header says so.
    static const uint8_t kSignature[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 9 && std::memcmp(p, kSignature, 8) == 0) {
        const uint32_t flags = p[8];
        if ((flags & 1) == 0) jb2_unsupported("files with their segment headers first");
        r.pos = (flags & 2) ? 9 : 13;
    }
    // Fewer bytes than the smallest header are padding after the last
    // segment.
    while (!dc->done && n - r.pos >= 11) {
        jb2_spend(&dc->lim, 1);
        Segment s;
        read_segment(&r, &s);
        run_segment(dc, s);
    }
}

}  // namespace

int jbig2_decode_samples(const uint8_t *globals, int64_t glen, const uint8_t *data, int64_t len, int64_t width,
                         int64_t height, const ImageBudget &budget, const char *desc, Samples *out) {
    try {
        Decoder dc;
        dc.pdf_height = height;
        dc.lim.mem_left = budget.per_image;
        // Thirty-two times the page's pixels covers any sensible layering
        // of regions and symbols; the constant covers the dictionaries of
        // a small page.
        dc.lim.steps_left = (INT64_C(1) << 25) + 32 * width * height;
        if (glen > 0) run_stream(&dc, globals, glen, "the /JBIG2Globals data");
        dc.done = false;
        run_stream(&dc, data, len, "the data");
        if (!dc.have_page) jb2_fail("it has no page information");
        const int64_t rb = out->row_bytes;
        std::memset(out->data, 0xFF, static_cast<size_t>(rb * height));
        // A page of no pixels leaves the image white.
        const int64_t w = dc.page.w < width ? dc.page.w : width;
        const int64_t h = w == 0 ? 0 : dc.page.h < height ? dc.page.h : height;
        for (int64_t y = 0; y < h; y++) {
            const uint8_t *src = &dc.page.px[static_cast<size_t>(y * dc.page.w)];
            uint8_t *row = out->data + y * rb;
            for (int64_t x = 0; x < w; x++)
                if (src[x]) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] & ~(0x80 >> (x & 7)));
        }
        out->short_data = false;
        return 0;
    } catch (const Jb2Fail &f) {
        if (f.unsupported)
            set_error("%s uses JBIG2 %s, which inkveil cannot redact " INKVEIL_DASH " no output written", desc, f.why.c_str());
        else
            set_error("%s is JBIG2 data inkveil cannot decode (%s) " INKVEIL_DASH " no output written", desc, f.why.c_str());
        return -1;
    } catch (const std::bad_alloc &) {
        set_error("out of memory decoding %s", desc);
        return -1;
    }
}

}  // namespace inkveil
