// The filter chain's stages (contract in stage.h).
//
// The text decoders (hexadecimal, base-85) write into a block sized once
// from their input, which their output can never pass; the others grow
// their output as they go. A predictor needs the decoded rows whole, so a
// stage with one decodes into a block of its own first and undoes the rows
// from there into out.
#include "decode/stage.h"

#include "decode/ascii_decode.h"
#include "decode/flate_decode.h"
#include "decode/lzw.h"
#include "decode/runlength.h"

namespace inkveil {

namespace {

// Two hex digits make one byte; +2 covers an odd last digit.
int64_t hex_room(int64_t n) { return n / 2 + 2; }

// No input byte yields more than four output bytes ('z' stands for four
// zeros), so 4n + 4 always fits: a valid stream never fails for room.
// Returns -1 when the room would not fit in 64 bits.
int64_t a85_room(int64_t n) { return n > (INT64_MAX - 4) / 4 ? -1 : 4 * n + 4; }

// Runs a fixed-room text decoder into out.
int fixed_room(int (*decode)(const uint8_t *, int64_t, uint8_t *, int64_t, int64_t *),
               const uint8_t *in, int64_t n, int64_t room, int64_t limit, GrowBuf *out) {
    if (room < 0) return kDecodeNoMemory;
    const int64_t base = out->length;
    buf_reserve(out, room);
    if (out->data == nullptr) return kDecodeNoMemory;
    int64_t produced = 0;
    if (decode(in, n, out->data + base, room, &produced) != 0) {
        out->data[base] = 0;
        return kDecodeBadData;
    }
    if (produced > limit) {
        out->data[base] = 0;
        return kDecodeOverLimit;
    }
    out->length = base + produced;
    out->data[out->length] = 0;
    return kDecodeOk;
}

// Runs decode, then the predictor of parms when there is one.
template <typename Decode>
int with_predictor(const DecodeParms *parms, GrowBuf *out, Decode decode) {
    if (parms->predictor.predictor == 1) return decode(out);
    if (predictor_parms_check(&parms->predictor) != kDecodeOk) return kDecodeBadParms;
    GrowBuf rows;
    const int rc = decode(&rows);
    if (rc != kDecodeOk) return rc;
    return predictor_decode(&parms->predictor, rows.data, rows.length, out);
}

}  // namespace

int stage_flate(const uint8_t *in, int64_t n, const DecodeParms *parms, int64_t limit,
                GrowBuf *out) {
    return with_predictor(parms, out, [&](GrowBuf *to) { return flate_decode(in, n, limit, to); });
}

int stage_lzw(const uint8_t *in, int64_t n, const DecodeParms *parms, int64_t limit, GrowBuf *out) {
    return with_predictor(parms, out, [&](GrowBuf *to) {
        return lzw_decode(in, n, parms->early_change, limit, to);
    });
}

int stage_runlength(const uint8_t *in, int64_t n, const DecodeParms *, int64_t limit,
                    GrowBuf *out) {
    return runlength_decode(in, n, limit, out);
}

int stage_asciihex(const uint8_t *in, int64_t n, const DecodeParms *, int64_t limit,
                   GrowBuf *out) {
    return fixed_room(asciihex_decode, in, n, hex_room(n), limit, out);
}

int stage_ascii85(const uint8_t *in, int64_t n, const DecodeParms *, int64_t limit, GrowBuf *out) {
    return fixed_room(ascii85_decode, in, n, a85_room(n), limit, out);
}

}  // namespace inkveil
