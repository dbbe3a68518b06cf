// JPEG decoding and coefficient-domain redaction through libjpeg (see
// jpeg.h). The library reports errors by calling error_exit, which here
// jumps back to the setjmp in the function that started the work; those
// functions hold no objects with destructors between the setjmp and the
// library calls, so nothing is skipped by the jump, and they free the
// library's state and their own blocks on both paths.
#include "image/jpeg.h"

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "base/error.h"

namespace inkveil {

namespace {

struct ErrMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
    // The output block of jpeg_mem_dest: the library replaces it as it
    // grows, through its address, so after a jump it is read from here.
    unsigned char *out_block;
};

void on_error(j_common_ptr c) {
    ErrMgr *e = reinterpret_cast<ErrMgr *>(c->err);
    (*c->err->format_message)(c, e->text);
    longjmp(e->jump, 1);
}

// Warnings (a corrupt segment, data that ends early) are not printed: the
// library recovers from them, and a library must not write to stderr.
void on_message(j_common_ptr, int) {}
void on_output(j_common_ptr) {}

struct Progress {
    jpeg_progress_mgr pub;
    ErrMgr *err;
    int64_t blocks = 0;  // the image's blocks, once the header is read
};

// Cuts off files with more scans than any real one has: each scan of a
// progressive file is another pass over the coefficients, a refinement
// scan over every coefficient of every block it covers, however few
// bytes it takes. So the scans are counted, and so are the blocks they
// may cover (every block of the image for each: an upper bound).
void on_progress(j_common_ptr c) {
    if (!c->is_decompressor) return;
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(c);
    Progress *p = reinterpret_cast<Progress *>(c->progress);
    if (d->input_scan_number > kJpegMaxScans) {
        std::snprintf(p->err->text, sizeof p->err->text, "more than %d scans", kJpegMaxScans);
        longjmp(p->err->jump, 1);
    }
    if (p->blocks > 0 && d->input_scan_number > kJpegMaxScanBlocks / p->blocks) {
        std::snprintf(p->err->text, sizeof p->err->text, "%d scans of %ld blocks, more than %ld block scans",
                      d->input_scan_number, static_cast<long>(p->blocks), static_cast<long>(kJpegMaxScanBlocks));
        longjmp(p->err->jump, 1);
    }
}

// The blocks of every component (set by jpeg_read_header).
int64_t image_blocks(j_decompress_ptr d) {
    int64_t n = 0;
    for (int ci = 0; ci < d->num_components; ci++)
        n += static_cast<int64_t>(d->comp_info[ci].width_in_blocks) * d->comp_info[ci].height_in_blocks;
    return n;
}

void init_err(ErrMgr *e) {
    jpeg_std_error(&e->pub);
    e->pub.error_exit = on_error;
    e->pub.emit_message = on_message;
    e->pub.output_message = on_output;
    e->text[0] = '\0';
    e->out_block = nullptr;
}

// The colour space the data is in, with /ColorTransform deciding over the
// markers when it is given.
void apply_transform(j_decompress_ptr d, int color_transform) {
    if (d->num_components == 3 && color_transform >= 0)
        d->jpeg_color_space = color_transform ? JCS_YCbCr : JCS_RGB;
    if (d->num_components == 4 && color_transform >= 0)
        d->jpeg_color_space = color_transform ? JCS_YCCK : JCS_CMYK;
    if (d->num_components == 3) d->out_color_space = JCS_RGB;
    else if (d->num_components == 4) d->out_color_space = JCS_CMYK;
    else d->out_color_space = JCS_GRAYSCALE;
}

int header_checks(j_decompress_ptr d, ImageBudget *budget, const char *desc, int64_t *bytes) {
    if (d->num_components != 1 && d->num_components != 3 && d->num_components != 4) {
        set_error("%s is JPEG data with %d components (1, 3 or 4 can be read) " INKVEIL_DASH " no output written", desc, d->num_components);
        return -1;
    }
    const int64_t size = static_cast<int64_t>(d->image_width) * d->image_height * d->num_components;
    if (budget_take(budget, size, desc) != 0) return -1;
    *bytes = size;
    return 0;
}

}  // namespace

int jpeg_probe(const uint8_t *in, int64_t n, const char *desc, int64_t *width, int64_t *height, int *ncomp) {
    jpeg_decompress_struct d;
    ErrMgr err;
    init_err(&err);
    d.err = &err.pub;
    jpeg_create_decompress(&d);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        set_error("%s is not valid JPEG data (%s) " INKVEIL_DASH " no output written", desc, err.text);
        return -1;
    }
    jpeg_mem_src(&d, in, static_cast<unsigned long>(n));
    jpeg_read_header(&d, TRUE);
    *width = d.image_width;
    *height = d.image_height;
    *ncomp = d.num_components;
    jpeg_destroy_decompress(&d);
    return 0;
}

int jpeg_decode_samples(const uint8_t *in, int64_t n, int color_transform, ImageBudget *budget,
                        const char *desc, Samples *out) {
    jpeg_decompress_struct d;
    ErrMgr err;
    Progress prog;
    init_err(&err);
    d.err = &err.pub;
    jpeg_create_decompress(&d);
    prog.pub.progress_monitor = on_progress;
    prog.err = &err;
    d.progress = &prog.pub;
    // Set before the jump is armed and only read after it: no volatile needed.
    int failed_checks = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        set_error("%s is not valid JPEG data (%s) " INKVEIL_DASH " no output written", desc, err.text);
        return -1;
    }
    d.mem->max_memory_to_use = static_cast<long>(budget->per_image);
    jpeg_mem_src(&d, in, static_cast<unsigned long>(n));
    jpeg_read_header(&d, TRUE);
    prog.blocks = image_blocks(&d);
    apply_transform(&d, color_transform);
    int64_t bytes = 0;
    if (header_checks(&d, budget, desc, &bytes) != 0) failed_checks = 1;
    else if (samples_alloc(out, d.image_width, d.image_height, d.num_components, 8) != 0) failed_checks = 2;
    if (failed_checks != 0) {
        jpeg_destroy_decompress(&d);
        if (failed_checks == 2) set_error("out of memory decoding %s", desc);
        return -1;
    }
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out->data + static_cast<int64_t>(d.output_scanline) * out->row_bytes;
        if (jpeg_read_scanlines(&d, &row, 1) != 1) break;
    }
    out->short_data = d.output_scanline < d.output_height;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return 0;
}

namespace {

// cosines[x][u] = C(u) cos((2x + 1) u pi / 16) / 2, with C(0) = 1/sqrt 2.
struct DctTable {
    double c[8][8];
    DctTable() {
        for (int x = 0; x < 8; x++)
            for (int u = 0; u < 8; u++)
                c[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16) / 2;
    }
};

const DctTable &dct_table() {
    static const DctTable t;
    return t;
}

// Samples of a block (level-shifted by -128) from its dequantized
// coefficients, and back.
void idct(const double coef[64], double px[64]) {
    const DctTable &t = dct_table();
    double tmp[64];
    for (int v = 0; v < 8; v++)
        for (int x = 0; x < 8; x++) {
            double s = 0;
            for (int u = 0; u < 8; u++) s += t.c[x][u] * coef[v * 8 + u];
            tmp[v * 8 + x] = s;
        }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            double s = 0;
            for (int v = 0; v < 8; v++) s += t.c[y][v] * tmp[v * 8 + x];
            px[y * 8 + x] = s;
        }
}

void fdct(const double px[64], double coef[64]) {
    const DctTable &t = dct_table();
    double tmp[64];
    for (int y = 0; y < 8; y++)
        for (int u = 0; u < 8; u++) {
            double s = 0;
            for (int x = 0; x < 8; x++) s += t.c[x][u] * px[y * 8 + x];
            tmp[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; v++)
        for (int u = 0; u < 8; u++) {
            double s = 0;
            for (int y = 0; y < 8; y++) s += t.c[y][v] * tmp[y * 8 + u];
            coef[v * 8 + u] = s;
        }
}

// A table entry of 0 (which a damaged file may hold) counts as 1.
JCOEF quantize(double v, int q) {
    double r = std::round(v / (q > 0 ? q : 1));
    if (!(r == r)) r = 0;
    if (r > 32767) r = 32767;
    if (r < -32767) r = -32767;
    return static_cast<JCOEF>(r);
}

int clamp255(double v) {
    int i = static_cast<int>(std::lround(v));
    return i < 0 ? 0 : i > 255 ? 255 : i;
}

// The fill in the data's own components, from the fill in decoded samples.
void fill_in_jpeg_space(J_COLOR_SPACE cs, const int fill[kMaxComponents], int out[4]) {
    auto ycc = [](double r, double g, double b, int o[3]) {
        o[0] = clamp255(0.299 * r + 0.587 * g + 0.114 * b);
        o[1] = clamp255(-0.168736 * r - 0.331264 * g + 0.5 * b + 128);
        o[2] = clamp255(0.5 * r - 0.418688 * g - 0.081312 * b + 128);
    };
    for (int i = 0; i < 4; i++) out[i] = fill[i];
    if (cs == JCS_YCbCr) {
        ycc(fill[0], fill[1], fill[2], out);
    } else if (cs == JCS_YCCK) {
        ycc(255 - fill[0], 255 - fill[1], 255 - fill[2], out);
        out[3] = fill[3];
    }
}

}  // namespace

int jpeg_redact(const uint8_t *in, int64_t n, int color_transform, const std::vector<CoverSpan> &spans,
                const int fill[kMaxComponents], ImageBudget *budget, const char *desc, GrowBuf *out) {
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    ErrMgr err;
    Progress prog;
    init_err(&err);
    d.err = &err.pub;
    c.err = &err.pub;
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    prog.pub.progress_monitor = on_progress;
    prog.err = &err;
    d.progress = &prog.pub;
    // Blocks the jump must release: the per-component block masks and the
    // library's output buffer. Pointers assigned after setjmp are volatile.
    uint64_t *volatile masks[4] = {nullptr, nullptr, nullptr, nullptr};
    unsigned long mem_size = 0;
    int fail_kind = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        jpeg_destroy_decompress(&d);
        for (int i = 0; i < 4; i++) std::free(masks[i]);
        std::free(err.out_block);
        set_error("%s is not valid JPEG data (%s) " INKVEIL_DASH " no output written", desc, err.text);
        return -1;
    }
    d.mem->max_memory_to_use = static_cast<long>(budget->per_image);
    jpeg_mem_src(&d, in, static_cast<unsigned long>(n));
    jpeg_read_header(&d, TRUE);
    prog.blocks = image_blocks(&d);
    apply_transform(&d, color_transform);
    int64_t bytes = 0;
    // The coefficients take two bytes a sample.
    if (header_checks(&d, budget, desc, &bytes) != 0 || budget_take(budget, bytes, desc) != 0) fail_kind = 1;
    jvirt_barray_ptr *coefs = nullptr;
    if (fail_kind == 0) coefs = jpeg_read_coefficients(&d);
    const int nc = d.num_components;
    int hmax = 1, vmax = 1;
    for (int ci = 0; ci < nc && fail_kind == 0; ci++) {
        jpeg_component_info *comp = &d.comp_info[ci];
        if (comp->h_samp_factor > hmax) hmax = comp->h_samp_factor;
        if (comp->v_samp_factor > vmax) vmax = comp->v_samp_factor;
    }
    // A component no scan coded has no table (the library keeps a
    // component's table only once a scan names it); such a file cannot be
    // written back the same way.
    for (int ci = 0; ci < nc && fail_kind == 0; ci++)
        if (d.comp_info[ci].quant_table == nullptr) fail_kind = 3;
    // One 64-bit mask a block: which of its samples the spans cover.
    for (int ci = 0; ci < nc && fail_kind == 0; ci++) {
        jpeg_component_info *comp = &d.comp_info[ci];
        size_t blocks = static_cast<size_t>(comp->width_in_blocks) * comp->height_in_blocks;
        masks[ci] = static_cast<uint64_t *>(std::calloc(blocks ? blocks : 1, sizeof(uint64_t)));
        if (masks[ci] == nullptr) fail_kind = 2;
    }
    if (fail_kind != 0) {
        jpeg_destroy_compress(&c);
        jpeg_destroy_decompress(&d);
        for (int i = 0; i < 4; i++) std::free(masks[i]);
        if (fail_kind == 2) set_error("out of memory redacting %s", desc);
        if (fail_kind == 3) set_error("%s is not valid JPEG data (%s) " INKVEIL_DASH " no output written", desc, "a component no scan codes");
        return -1;
    }
    for (int ci = 0; ci < nc; ci++) {
        jpeg_component_info *comp = &d.comp_info[ci];
        const int64_t hs = comp->h_samp_factor, vs = comp->v_samp_factor;
        const int64_t cw = static_cast<int64_t>(comp->width_in_blocks) * 8;
        const int64_t ch = static_cast<int64_t>(comp->height_in_blocks) * 8;
        uint64_t *m = masks[ci];
        for (const CoverSpan &s : spans) {
            if (s.hi <= s.lo) continue;
            // A component sample stands for hmax/hs x vmax/vs pixels; it is
            // covered when any of them is.
            const int64_t cy = s.y * vs / vmax;
            const int64_t x0 = s.lo * hs / hmax;
            const int64_t x1 = (s.hi - 1) * hs / hmax + 1;
            if (cy >= ch) continue;
            for (int64_t cx = x0; cx < x1 && cx < cw; cx++) {
                size_t bi = static_cast<size_t>((cy / 8) * comp->width_in_blocks + cx / 8);
                m[bi] |= UINT64_C(1) << ((cy % 8) * 8 + cx % 8);
            }
        }
    }
    int jfill[4];
    fill_in_jpeg_space(d.jpeg_color_space, fill, jfill);
    for (int ci = 0; ci < nc; ci++) {
        jpeg_component_info *comp = &d.comp_info[ci];
        const UINT16 *q = comp->quant_table->quantval;
        const uint64_t *m = masks[ci];
        for (JDIMENSION by = 0; by < comp->height_in_blocks; by++) {
            bool any = false;
            for (JDIMENSION bx = 0; bx < comp->width_in_blocks && !any; bx++)
                any = m[static_cast<size_t>(by) * comp->width_in_blocks + bx] != 0;
            if (!any) continue;
            JBLOCKARRAY rows = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), coefs[ci], by, 1, TRUE);
            for (JDIMENSION bx = 0; bx < comp->width_in_blocks; bx++) {
                const uint64_t mask = m[static_cast<size_t>(by) * comp->width_in_blocks + bx];
                if (mask == 0) continue;
                JCOEF *blk = rows[0][bx];
                if (mask == ~UINT64_C(0)) {
                    std::memset(blk, 0, sizeof(JBLOCK));
                    blk[0] = quantize(8.0 * (jfill[ci] - 128), q[0]);
                    continue;
                }
                double cf[64], px[64];
                for (int k = 0; k < 64; k++) cf[k] = static_cast<double>(blk[k]) * q[k];
                idct(cf, px);
                for (int k = 0; k < 64; k++) {
                    double v = static_cast<double>(clamp255(px[k] + 128));
                    if (mask & (UINT64_C(1) << k)) v = jfill[ci];
                    px[k] = v - 128;
                }
                fdct(px, cf);
                for (int k = 0; k < 64; k++) blk[k] = quantize(cf[k], q[k]);
            }
        }
    }
    jpeg_mem_dest(&c, &err.out_block, &mem_size);
    jpeg_copy_critical_parameters(&d, &c);
    c.optimize_coding = TRUE;
    jpeg_write_coefficients(&c, coefs);
    jpeg_finish_compress(&c);
    jpeg_finish_decompress(&d);
    buf_bytes(out, err.out_block, static_cast<int64_t>(mem_size));
    const bool lost = out->data == nullptr;
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    for (int i = 0; i < 4; i++) std::free(masks[i]);
    std::free(err.out_block);
    if (lost) {
        set_error("out of memory redacting %s", desc);
        return -1;
    }
    return 0;
}

}  // namespace inkveil
