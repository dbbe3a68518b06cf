// JPEG 2000 decoding through OpenJPEG (see jpx.h): the data is read from
// memory through a stream of our own, the library's messages are kept (the
// last error goes into ours), and the layout its markers give is checked
// and charged to the budget before the library sees the data.
#include "image/jpx.h"

#include <openjpeg.h>

#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "image/jpx_header.h"

namespace inkveil {

namespace {

// The cursor the three callbacks below share. It borrows the caller's bytes, so data must outlive
// the stream. A read moves pos no further than len, a skip stops at either end and a seek refuses
// what lies outside.
struct MemStream {
    const uint8_t *data;
    int64_t len;
    int64_t pos;
};

// A short read is normal near the end: with len 10 and pos 8, a request for 4 copies 2 bytes, and
// the next call returns -1 cast to OPJ_SIZE_T, which OpenJPEG takes as the end of the stream.
OPJ_SIZE_T mem_read(void *buf, OPJ_SIZE_T n, void *user) {
    MemStream *m = static_cast<MemStream *>(user);
    if (m->pos >= m->len) return static_cast<OPJ_SIZE_T>(-1);
    int64_t left = m->len - m->pos;
    OPJ_SIZE_T take = static_cast<int64_t>(n) < left ? n : static_cast<OPJ_SIZE_T>(left);
    std::memcpy(buf, m->data + m->pos, take);
    m->pos += static_cast<int64_t>(take);
    return take;
}

// Stops at the ends of the data and returns the distance really moved: with len 10 and pos 8, a
// skip of 5 returns 2.
OPJ_OFF_T mem_skip(OPJ_OFF_T n, void *user) {
    MemStream *m = static_cast<MemStream *>(user);
    int64_t to = m->pos + n;
    if (to < 0) to = 0;
    if (to > m->len) to = m->len;
    OPJ_OFF_T moved = to - m->pos;
    m->pos = to;
    return moved;
}

// Takes an absolute offset and, unlike a skip, refuses one outside the data and leaves pos alone.
// An offset equal to len is accepted, and the next read then reports the end.
OPJ_BOOL mem_seek(OPJ_OFF_T n, void *user) {
    MemStream *m = static_cast<MemStream *>(user);
    if (n < 0 || n > m->len) return OPJ_FALSE;
    m->pos = n;
    return OPJ_TRUE;
}

// Holds one message. Each new error replaces the one before, and fail() below puts the text into
// ours.
struct Messages {
    char last[160];
};

void on_error(const char *msg, void *user) {
    Messages *m = static_cast<Messages *>(user);
    std::snprintf(m->last, sizeof m->last, "%s", msg);
    // The library ends its messages with a newline, which would otherwise land inside the
    // parentheses of our one-line message.
    size_t l = std::strlen(m->last);
    while (l > 0 && (m->last[l - 1] == '\n' || m->last[l - 1] == ' ')) m->last[--l] = '\0';
}

void on_quiet(const char *, void *) {}

int clamp_int(int64_t v, int64_t hi) { return static_cast<int>(v < 0 ? 0 : v > hi ? hi : v); }

}  // namespace

// Refusals come in order of cost: signature, layout, budget, then the codec. Once the stream and
// codec are created, every failure leaves through fail(), which frees them. out is allocated only
// after the decode and the component checks, and data_family is set only on success.
int jpx_decode_samples(const uint8_t *in, int64_t n, int keep_components, ImageBudget *budget,
                       const char *desc, Samples *out, CsFamily *data_family) {
    // jpx_layout makes the same 12-byte test, so the layout and the codec chosen below treat the
    // data as the same kind.
    static const uint8_t kJp2Sig[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
    const bool jp2 = n >= 12 && std::memcmp(in, kJp2Sig, 12) == 0;
    const bool j2k = n >= 2 && in[0] == 0xFF && in[1] == 0x4F;
    if (!jp2 && !j2k) {
        set_error("%s is not JPEG 2000 data (no signature) " INKVEIL_DASH " no output written", desc);
        return -1;
    }
    // The markers are read first: the codec allocates for what they ask
    // before it checks anything, and its structures cost more than the
    // samples (see jpx_header.h).
    JpxLayout layout;
    const char *why = nullptr;
    const int lr = jpx_layout(in, n, &layout, &why);
    if (lr == -2) {
        set_error("%s is JPEG 2000 data with %s, which inkveil does not decode " INKVEIL_DASH " no output written", desc, why);
        return -1;
    }
    if (lr < 0) {
        set_error("%s is not valid JPEG 2000 data (%s) " INKVEIL_DASH " no output written", desc, why);
        return -1;
    }
    if (budget_take(budget, layout.cost, desc) != 0) return -1;
    MemStream ms{in, n, 0};
    Messages msg;
    // A default for a library call that fails without reporting an error; msg.last must be a
    // readable string by then.
    std::snprintf(msg.last, sizeof msg.last, "damaged data");
    opj_stream_t *st = opj_stream_default_create(OPJ_TRUE);
    opj_codec_t *codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_image_t *img = nullptr;
    // Works at any stage because it captures the three pointers by reference and skips the null
    // ones; img becomes set in opj_read_header. A null reason means the message is already set and
    // must not be replaced.
    auto fail = [&](const char *fmt_reason) {
        if (img != nullptr) opj_image_destroy(img);
        if (codec != nullptr) opj_destroy_codec(codec);
        if (st != nullptr) opj_stream_destroy(st);
        if (fmt_reason != nullptr) set_error("%s is not valid JPEG 2000 data (%s) " INKVEIL_DASH " no output written", desc, fmt_reason);
        return -1;
    };
    if (st == nullptr || codec == nullptr) {
        set_error("out of memory decoding %s", desc);
        return fail(nullptr);
    }
    // No free function is given: ms stays on this stack frame, which outlives the stream, so
    // destroying the stream leaves it alone.
    opj_stream_set_user_data(st, &ms, nullptr);
    // The library cannot learn the size from the callbacks, and it uses this length to tell how
    // many bytes are left.
    opj_stream_set_user_data_length(st, static_cast<OPJ_UINT64>(n));
    opj_stream_set_read_function(st, mem_read);
    opj_stream_set_skip_function(st, mem_skip);
    opj_stream_set_seek_function(st, mem_seek);
    opj_set_error_handler(codec, on_error, &msg);
    opj_set_warning_handler(codec, on_quiet, nullptr);
    opj_set_info_handler(codec, on_quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec, &params)) return fail(msg.last);
    if (!opj_read_header(st, codec, &img) || img == nullptr) return fail(msg.last);
    // x0 and y0 are the image's offset on its grid, so x0 = 16 and x1 = 116 give a width of 100.
    // The coordinates are unsigned 32-bit values, widened before subtracting.
    const int64_t w = static_cast<int64_t>(img->x1) - img->x0;
    const int64_t h = static_cast<int64_t>(img->y1) - img->y0;
    // Must equal the layout's count, which jpx_layout holds to kMaxComponents; that is what keeps
    // the array v below large enough.
    const int nc_all = static_cast<int>(img->numcomps);
    // The size and components were checked on the markers; the codec must
    // have read the same.
    if (w != layout.width || h != layout.height || nc_all != layout.components) {
        set_error("%s is not valid JPEG 2000 data (%s) " INKVEIL_DASH " no output written", desc,
                  "a header the codec reads otherwise");
        return fail(nullptr);
    }
    if (!opj_decode(codec, st, img) || !opj_end_decompress(codec, st)) return fail(msg.last);

    // With 4 components in the data, asking for 3 keeps 3; asking for 0 or for 6 keeps all 4.
    int nc = keep_components > 0 && keep_components < nc_all ? keep_components : nc_all;
    int maxprec = 0;
    for (int c = 0; c < nc; c++) {
        const opj_image_comp_t &cp = img->comps[c];
        // Only the kept components are tested, so a subsampled one past nc does no harm. Equal
        // sizes and present data are what let the copy loop read every component at y * w + x.
        if (cp.dx != 1 || cp.dy != 1 || static_cast<int64_t>(cp.w) != w || static_cast<int64_t>(cp.h) != h ||
            cp.data == nullptr || cp.prec < 1 || cp.prec > 16) {
            set_error("%s is JPEG 2000 data with subsampled or unusual components, which inkveil does not decode " INKVEIL_DASH " no output written",
                      desc);
            return fail(nullptr);
        }
        if (static_cast<int>(cp.prec) > maxprec) maxprec = static_cast<int>(cp.prec);
    }
    // One depth serves all components: precisions of 8 and 12 give 16-bit output, with the 8-bit
    // component scaled up.
    const int bpc = maxprec > 8 ? 16 : 8;
    // A second charge, for our own copy, on top of the codec's. Sides of at most 2^24, 32
    // components and 2 bytes keep the product within 2^54.
    if (budget_take(budget, w * h * nc * (bpc / 8), desc) != 0) return fail(nullptr);
    if (samples_alloc(out, w, h, nc, bpc) != 0) {
        set_error("out of memory decoding %s", desc);
        return fail(nullptr);
    }
    const bool sycc = img->color_space == OPJ_CLRSPC_SYCC && nc == 3;
    const int64_t top = bpc == 16 ? 65535 : 255;
    for (int64_t y = 0; y < h; y++) {
        uint8_t *row = out->data + y * out->row_bytes;
        for (int64_t x = 0; x < w; x++) {
            int64_t v[kMaxComponents];
            for (int c = 0; c < nc; c++) {
                const opj_image_comp_t &cp = img->comps[c];
                int64_t s = cp.data[y * w + x];
                // Signed samples are centred on 0; half the range is added, so 8-bit -128..127
                // becomes 0..255.
                if (cp.sgnd) s += INT64_C(1) << (cp.prec - 1);
                const int64_t cmax = (INT64_C(1) << cp.prec) - 1;
                s = s < 0 ? 0 : s > cmax ? cmax : s;
                // Rounds to nearest: a 4-bit 7 becomes (7 * 255 + 7) / 15 = 119, and 15 becomes
                // 255.
                v[c] = cmax == top ? s : (s * top + cmax / 2) / cmax;
            }
            if (sycc) {
                // The chroma midpoint, 128 for 8 bits. Y 100, Cb 128, Cr 228 gives R 240, G 29, B
                // 100. Strong colours can leave the range, hence the clamping.
                const double half = (top + 1) / 2.0;
                double yy = static_cast<double>(v[0]), cb = v[1] - half, cr = v[2] - half;
                v[0] = clamp_int(static_cast<int64_t>(yy + 1.402 * cr + 0.5), top);
                v[1] = clamp_int(static_cast<int64_t>(yy - 0.344136 * cb - 0.714136 * cr + 0.5), top);
                v[2] = clamp_int(static_cast<int64_t>(yy + 1.772 * cb + 0.5), top);
            }
            for (int c = 0; c < nc; c++) {
                if (bpc == 8) {
                    row[x * nc + c] = static_cast<uint8_t>(v[c]);
                } else {
                    // High byte first, the order PDF uses for 16-bit samples.
                    row[(x * nc + c) * 2] = static_cast<uint8_t>(v[c] >> 8);
                    row[(x * nc + c) * 2 + 1] = static_cast<uint8_t>(v[c]);
                }
            }
        }
    }
    *data_family = nc >= 4 || img->color_space == OPJ_CLRSPC_CMYK ? CsFamily::cmyk
                   : nc == 3                                       ? CsFamily::rgb
                                                                   : CsFamily::gray;
    // out has its own copy by now, and the colour space was the last thing read from img.
    opj_image_destroy(img);
    opj_destroy_codec(codec);
    opj_stream_destroy(st);
    return 0;
}

}  // namespace inkveil
