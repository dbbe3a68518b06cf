// Running an image's filter chain: the general filters into a buffer, then
// the samples laid out at the size the dictionary promises (cut or padded
// with zeros), or the image codecs, which produce samples themselves.
#include "image/image_decode.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/error.h"
#include "decode/ascii_decode.h"
#include "decode/flate_decode.h"
#include "decode/lzw.h"
#include "decode/outcome.h"
#include "decode/predictor.h"
#include "decode/runlength.h"
#include "image/ccitt.h"
#include "image/jbig2.h"
#include "image/jpeg.h"
#include "image/jpx.h"
#include "inflate/inflate.h"

namespace inkveil {

// The source's pointer is swapped for null, so one object alone frees the block. The source keeps
// its dimensions, so a null data pointer is what marks it as empty.
Samples::Samples(Samples &&o) noexcept
    : data(std::exchange(o.data, nullptr)), width(o.width), height(o.height), ncomp(o.ncomp),
      bpc(o.bpc), row_bytes(o.row_bytes), short_data(o.short_data) {}

// The old block is freed before the new one is taken over. Without the self test, assigning an
// object to itself would free the block it is about to keep.
Samples &Samples::operator=(Samples &&o) noexcept {
    if (this != &o) {
        std::free(data);
        data = std::exchange(o.data, nullptr);
        width = o.width;
        height = o.height;
        ncomp = o.ncomp;
        bpc = o.bpc;
        row_bytes = o.row_bytes;
        short_data = o.short_data;
    }
    return *this;
}

Samples::~Samples() { std::free(data); }

// The new block is obtained before the old one is freed, so a failure leaves *s as it was.
// calloc's zeroing matters: image_decode copies short unfiltered data over the start of the block
// and relies on the rest being zero.
int samples_alloc(Samples *s, int64_t width, int64_t height, int ncomp, int bpc) {
    int64_t rb = image_row_bytes(width, ncomp, bpc);
    // Dividing 2^40 by the height instead of multiplying keeps the test itself from overflowing;
    // past it, rb * height is at most 2^40 bytes.
    if (rb < 0 || height <= 0 || rb > (INT64_C(1) << 40) / height) return -1;
    void *p = std::calloc(static_cast<size_t>(rb * height), 1);
    if (p == nullptr) return -1;
    std::free(s->data);
    s->data = static_cast<uint8_t *>(p);
    s->width = width;
    s->height = height;
    s->ncomp = ncomp;
    s->bpc = bpc;
    s->row_bytes = rb;
    s->short_data = false;
    return 0;
}

// Both limits are tested before used changes, so a refusal leaves the budget as it was.
int budget_take(ImageBudget *b, int64_t n, const char *desc) {
    if (n > b->per_image) {
        set_error("%s needs %ld bytes of samples, more than inkveil decodes for one image (%ld) " INKVEIL_DASH " no output written",
                  desc, static_cast<long>(n), static_cast<long>(b->per_image));
        return -1;
    }
    // The test compares against what is left rather than adding n to used, so a huge n cannot
    // overflow. With total 100 and used 90, a request for 11 is refused and one for 10 is granted.
    if (n > b->total - b->used) {
        set_error("%s needs %ld bytes of samples, more than is left of this operation's %ld " INKVEIL_DASH " no output written",
                  desc, static_cast<long>(n), static_cast<long>(b->total));
        return -1;
    }
    b->used += n;
    return 0;
}

namespace {

// Image data may inflate to the size it should decode to and half as much
// again (rows with padding, a trailer), never past the decoder's own cap.
int64_t flate_room(int64_t limit) {
    // Large limits are caught before the sum is formed, so it cannot overflow. A limit of
    // 1,000,000 bytes gives 1,000,000 + 500,000 + 65,536 = 1,565,536.
    if (limit > kInflateMaxRoom / 2) return kInflateMaxRoom;
    return limit + limit / 2 + 65536;
}

}  // namespace

// Each step reads the previous step's output through cur and cur_len and writes the other of two
// buffers. Every failure sets its message here, so callers pass the -1 on or clear the message.
int unfilter(const uint8_t *in, int64_t n, const std::vector<FilterStep> &steps, size_t count,
             int64_t limit, GrowBuf *out, const char *desc) {
    GrowBuf stage[2];
    const uint8_t *cur = in;
    int64_t cur_len = n;
    for (size_t i = 0; i < count; i++) {
        const FilterStep &s = steps[i];
        GrowBuf &dst = stage[i % 2];
        // This buffer holds the output of step i - 2, which step i - 1 has already consumed. The
        // current input is in the other buffer, or is the caller's own data.
        buf_free(&dst);
        // An early stage may be far larger than the samples (hex is twice
        // the size of its bytes); give it room from its input instead.
        const bool last = i + 1 == count;
        // For an early stage, 1000 input bytes give a limit of 64 * 1000 + 65,536 = 129,536. The
        // length is compared first, so the product cannot pass kInflateMaxRoom.
        int64_t stage_limit = last ? limit
                              : cur_len < (kInflateMaxRoom - 65536) / 64 ? 64 * cur_len + 65536
                                                                          : kInflateMaxRoom;
        int rc = 0;
        switch (s.kind) {
        case FilterKind::ahx:
        case FilterKind::a85: {
            // Two hex digits make one byte, so ten characters give at most five bytes and get room
            // for seven. The room is above zero even for empty input, so a null buffer after the
            // reserve is taken as lack of memory.
            int64_t room = s.kind == FilterKind::ahx ? cur_len / 2 + 2 : cur_len + cur_len / 4 + 64;
            buf_reserve(&dst, room);
            if (dst.data == nullptr) {
                set_error("out of memory decoding %s", desc);
                return -1;
            }
            int64_t got = 0;
            rc = s.kind == FilterKind::ahx ? asciihex_decode(cur, cur_len, dst.data, room, &got)
                                           : ascii85_decode(cur, cur_len, dst.data, room, &got);
            if (rc != 0) {
                if (s.kind == FilterKind::ahx) set_error("%s is not valid ASCIIHex data (/ASCIIHexDecode) " INKVEIL_DASH " no output written", desc);
                else set_error("%s is not valid ASCII85 data (/ASCII85Decode) " INKVEIL_DASH " no output written", desc);
                return -1;
            }
            // The text decoders write straight into the buffer's memory and report the count
            // apart, so the length has to be set by hand.
            dst.length = got;
            break;
        }
        case FilterKind::flate:
        case FilterKind::lzw: {
            // The predictor's row tags make the decoded data longer than the
            // samples by one byte a row.
            int64_t want = stage_limit;
            // For 100 columns of 8-bit RGB a row is (3 * 8 * 100 + 7) / 8 = 300 bytes. A limit of
            // 30,000 allows 30,000 / 300 + 1 = 101 tag bytes, so want is 30,101. Predictor 2 has
            // no row tags and gets no extra.
            if (s.predictor >= 10 && last) {
                int64_t row = (s.colors * s.bpc * s.columns + 7) / 8;
                int64_t rows = row > 0 ? limit / row + 1 : 1;
                want = limit + rows;
            }
            // The predictor needs its input and output in separate buffers, so the decompressed
            // bytes go to raw first. With predictor 1 there is nothing to undo, and raw is moved
            // into dst without a copy.
            GrowBuf raw;
            rc = s.kind == FilterKind::flate ? flate_decode(cur, cur_len, flate_room(want), &raw)
                                             : lzw_decode(cur, cur_len, s.early_change, want, &raw);
            if (rc == kDecodeNoMemory) {
                set_error("out of memory decoding %s", desc);
                return -1;
            }
            if (rc != kDecodeOk) {
                if (s.kind == FilterKind::lzw && rc == kDecodeOverLimit)
                    set_error("%s decodes to more data than the image holds (/LZWDecode) " INKVEIL_DASH " no output written", desc);
                else if (s.kind == FilterKind::lzw)
                    set_error("%s is not valid LZW data (/LZWDecode) " INKVEIL_DASH " no output written", desc);
                else if (rc == kDecodeOverLimit)
                    set_error("%s decodes to more data than the image holds (/FlateDecode) " INKVEIL_DASH " no output written", desc);
                else
                    set_error("%s could not be decompressed (/FlateDecode) " INKVEIL_DASH " no output written", desc);
                return -1;
            }
            if (s.predictor > 1) {
                PredictorParms pp;
                pp.predictor = s.predictor;
                pp.colors = s.colors;
                pp.bits_per_component = s.bpc;
                pp.columns = s.columns;
                rc = predictor_decode(&pp, raw.data, raw.length, &dst);
                if (rc == kDecodeNoMemory) {
                    set_error("out of memory decoding %s", desc);
                    return -1;
                }
                if (rc != kDecodeOk) {
                    set_error("%s has a row with an unknown predictor type " INKVEIL_DASH " no output written", desc);
                    return -1;
                }
            } else {
                dst = std::move(raw);
            }
            break;
        }
        case FilterKind::rl:
            rc = runlength_decode(cur, cur_len, stage_limit, &dst);
            if (rc == kDecodeNoMemory) {
                set_error("out of memory decoding %s", desc);
                return -1;
            }
            if (rc == kDecodeBadData) {
                set_error("%s is not valid run-length data (/RunLengthDecode) " INKVEIL_DASH " no output written", desc);
                return -1;
            }
            if (rc != kDecodeOk) {
                set_error("%s decodes to more data than the image holds (/RunLengthDecode) " INKVEIL_DASH " no output written", desc);
                return -1;
            }
            break;
        // An image codec or an unknown filter ends here. A palette stream can reach this too,
        // since colorspace_read passes its filter list on without screening it for codecs.
        default:
            set_error("%s applies /%s before another filter, which cannot be decoded " INKVEIL_DASH " no output written", desc, s.name.c_str());
            return -1;
        }
        // Flate is given more room than the limit and tagged rows allow a spare row, so a stage
        // can return too much. The surplus is dropped here, before it becomes the next stage's
        // input.
        if (dst.length > stage_limit) dst.length = stage_limit;
        cur = dst.data;
        cur_len = dst.length;
    }
    // With no steps at all, cur is still the caller's input, which is cut to the limit in the same
    // way and copied below.
    int64_t take = cur_len < limit ? cur_len : limit;
    // The last stage's buffer is handed over whole when out holds nothing.
    GrowBuf &last_stage = stage[(count - 1) % 2];
    if (count > 0 && out->length == 0 && cur == last_stage.data && last_stage.data != nullptr) {
        *out = std::move(last_stage);
        // The closing zero is written one past the length, so the buffer needs room for take + 1
        // bytes.
        out->length = take;
        out->data[take] = 0;
        return 0;
    }
    // An empty result is a success that leaves out untouched, possibly with a null data pointer.
    // Callers have to allow for that, as image_decode does before it grows the buffer.
    if (take > 0) {
        buf_bytes(out, cur, take);
        if (out->data == nullptr) {
            set_error("out of memory decoding %s", desc);
            return -1;
        }
    }
    return 0;
}

// The chain is split into general filters and at most one image codec at its end. DCT and JPX take
// their own path early; all other data is sized from the dictionary, charged to the budget and
// then decoded. The ImageInfo is expected to have passed image_read, whose checks this code leans
// on.
int image_decode(const ImageInfo &info, const uint8_t *data, int64_t len, ImageBudget *budget,
                 const char *desc, Samples *out) {
    // For an empty chain ahx is a mere placeholder; codec tests for the empty list itself, so the
    // value is not acted on.
    const FilterKind last = info.filters.empty() ? FilterKind::ahx : info.filters.back().kind;
    const bool codec = !info.filters.empty() && (last == FilterKind::ccitt || last == FilterKind::dct ||
                                                 last == FilterKind::jpx || last == FilterKind::jbig2);
    const size_t general = codec ? info.filters.size() - 1 : info.filters.size();
    const int nc = image_ncomp(info);

    // The codecs' input: the general filters' output, or the raw data.
    GrowBuf pre;
    const uint8_t *src = data;
    int64_t src_len = len;
    if (codec && general > 0) {
        // Nothing is charged for the codec's compressed input. The call is a check that the budget
        // is not already overdrawn before the filters run.
        if (budget_take(budget, 0, desc) != 0) return -1;
        // Compressed image data rarely shrinks to less than a sixty-fourth.
        int64_t pre_limit = len < (budget->per_image - 65536) / 64 ? 64 * len + 65536 : budget->per_image;
        if (unfilter(data, len, info.filters, general, pre_limit, &pre, desc) != 0) return -1;
        src = pre.data;
        src_len = pre.length;
    }

    // DCT and JPX return before the size below is worked out, because that size comes from the
    // dictionary and not from the data. Both are handed the budget for that reason.
    if (codec && last == FilterKind::dct)
        return jpeg_decode_samples(src, src_len, info.filters.back().color_transform, budget, desc, out);
    if (codec && last == FilterKind::jpx) {
        CsFamily fam;
        // The count passed on is nc when the dictionary gives a colour space and /SMaskInData is
        // 0. For DeviceRGB that is 3; with /SMaskInData 1, or with no /ColorSpace, it is 0.
        int keep = info.cs.from_data ? 0 : nc;
        if (info.smask_in_data != 0 && !info.cs.from_data) keep = 0;
        return jpx_decode_samples(src, src_len, keep, budget, desc, out, &fam);
    }

    const int64_t rb = image_row_bytes(info.width, nc, info.bpc);
    // Dividing by the height avoids overflow in rb * height, and relies on image_read having
    // refused heights below 1. An image of 1000 x 1000 8-bit RGB samples has rb 3000 and needs
    // 3,000,000 bytes.
    if (rb < 0 || rb > budget->per_image / info.height) {
        set_error("%s needs more bytes of samples than inkveil decodes for one image (%ld) " INKVEIL_DASH " no output written", desc,
                  static_cast<long>(budget->per_image));
        return -1;
    }
    const int64_t size = rb * info.height;
    // The charge comes before any allocation, and a failure further down does not give it back.
    if (budget_take(budget, size, desc) != 0) return -1;

    // Filtered data is decoded into a buffer of its own, which then becomes
    // the samples' block (grown to the full size, the missing part zero):
    // the samples are never held twice.
    if (!codec && general > 0) {
        GrowBuf dec;
        if (unfilter(data, len, info.filters, general, size, &dec, desc) != 0) return -1;
        const int64_t got = dec.length;
        // The buffer is null when the filters produced nothing, and realloc then acts as malloc.
        // If realloc fails, the old block still belongs to dec.
        if (dec.data == nullptr || dec.capacity < size) {
            void *p = std::realloc(dec.data, static_cast<size_t>(size > 0 ? size : 1));
            if (p == nullptr) {
                set_error("out of memory decoding %s", desc);
                return -1;
            }
            dec.data = static_cast<uint8_t *>(p);
            dec.capacity = size;
        }
        // got cannot exceed size, because unfilter was given size as its limit.
        if (got < size) std::memset(dec.data + got, 0, static_cast<size_t>(size - got));
        std::free(out->data);
        out->data = dec.data;
        // dec must let go of the block, or it would have two owners. Samples releases it with
        // std::free, so the buffer's memory has to come from the malloc family.
        dec.data = nullptr;
        dec.length = dec.capacity = 0;
        out->width = info.width;
        out->height = info.height;
        out->ncomp = nc;
        out->bpc = info.bpc;
        out->row_bytes = rb;
        out->short_data = got < size;
        return 0;
    }
    // From here on the data is JBIG2, CCITT or unfiltered, and goes straight into this zeroed
    // block.
    if (samples_alloc(out, info.width, info.height, nc, info.bpc) != 0) {
        set_error("out of memory decoding %s", desc);
        return -1;
    }

    if (codec && last == FilterKind::jbig2) {
        const FilterStep &f = info.filters.back();
        if (info.bpc != 1 || nc != 1) {
            set_error("%s is JBIG2 data inkveil cannot decode (%s) " INKVEIL_DASH " no output written", desc,
                      "it is not one bit of one component");
            return -1;
        }
        // jbig2_globals_read records a bad globals stream instead of failing, so the error appears
        // here, when the samples are really needed.
        if (f.jbig2_globals_bad) {
            set_error("%s is JBIG2 data inkveil cannot decode (%s) " INKVEIL_DASH " no output written", desc,
                      "its /JBIG2Globals stream cannot be read");
            return -1;
        }
        // A null pointer means the image names no globals, and the decoder then gets a null
        // pointer with length 0.
        const std::vector<uint8_t> *g = f.jbig2_globals.get();
        return jbig2_decode_samples(g != nullptr ? g->data() : nullptr, g != nullptr ? static_cast<int64_t>(g->size()) : 0, src,
                                    src_len, info.width, info.height, *budget, desc, out);
    }
    if (codec) {  // CCITT
        const CcittParms &p = info.filters.back().ccitt;
        if (info.bpc != 1 || nc != 1) {
            set_error("%s is CCITT data but not one bit of one component " INKVEIL_DASH " no output written", desc);
            return -1;
        }
        if (p.columns > kCcittMaxColumns) {
            set_error("%s has CCITT /Columns %ld, more than inkveil decodes (%ld) " INKVEIL_DASH " no output written", desc,
                      static_cast<long>(p.columns), static_cast<long>(kCcittMaxColumns));
            return -1;
        }
        // The output rows are rb bytes long, worked out from /Width, while the decoder writes
        // p.columns samples a row. The two have to agree or rows would not fit their places.
        if (p.columns != info.width) {
            set_error("%s has CCITT /Columns %ld but /Width %ld " INKVEIL_DASH " no output written", desc, static_cast<long>(p.columns),
                      static_cast<long>(info.width));
            return -1;
        }
        // /Rows 0 means not given. With /Rows 1000 and a height of 1100, 1000 rows are decoded and
        // the last 100 are filled below; a /Rows above the height is cut to it.
        int64_t rows = p.rows > 0 && p.rows < info.height ? p.rows : info.height;
        int64_t got = ccitt_decode(p, src, src_len, rows, out->data, rb);
        // Rows past /Rows (when the dictionary's height is larger) stay as
        // white as the decoder leaves missing rows.
        if (rows < info.height) {
            const uint8_t white = p.black_is_1 ? 0x00 : 0xFF;
            std::memset(out->data + rows * rb, white, static_cast<size_t>((info.height - rows) * rb));
        }
        // The comparison is with the full height, so an image whose /Rows is smaller counts as
        // short even if all those rows were decoded.
        out->short_data = got < info.height;
        return 0;
    }

    // Unfiltered data is copied as it stands: bytes past the last row are ignored, and a missing
    // tail keeps the zeros from samples_alloc.
    int64_t take = len < size ? len : size;
    if (take > 0) std::memcpy(out->data, data, static_cast<size_t>(take));
    out->short_data = take < size;
    return 0;
}

}  // namespace inkveil
