// Growing-room DEFLATE decoding (contract in flate_decode.h).
#include "decode/flate_decode.h"

#include "inflate/inflate.h"

namespace inkveil {

namespace {

constexpr int64_t kFirstRatio = 4;
constexpr int64_t kSlack = 4096;
constexpr int64_t kGrowth = 4;

}  // namespace

int flate_decode(const uint8_t *in, int64_t n, int64_t limit, GrowBuf *out) {
    if (n < 0) n = 0;
    if (limit > kInflateMaxRoom) limit = kInflateMaxRoom;
    if (limit < 0) limit = 0;
    // The length stays at this offset until a try succeeds, so each retry writes over the bytes of
    // the one before.
    const int64_t base = out->length;
    // Dividing the limit keeps 4 * n from overflowing for a huge n; 1,000 input bytes start with
    // room for 8,096.
    int64_t room = n > (limit - kSlack) / kFirstRatio ? limit : kFirstRatio * n + kSlack;
    for (;;) {
        buf_reserve(out, room);
        if (out->data == nullptr) return kDecodeNoMemory;
        int64_t produced = 0;
        bool room_short = false, cut = false;
        const int rc = inflate_decompress_cut(in, n, out->data + base, room, &produced, &room_short, &cut);
        if (rc == 0) {
            out->length = base + produced;
            out->data[out->length] = 0;
            return kDecodeOk;
        }
        // A failed try may have overwritten the terminator that followed the caller's earlier
        // bytes.
        out->data[base] = 0;
        if (!room_short) return kDecodeBadData;
        if (room >= limit) return kDecodeOverLimit;
        // With limit 100,000, room goes 8,096, 32,384, 100,000, so the last try gets exactly the
        // limit.
        room = room > limit / kGrowth ? limit : room * kGrowth;
    }
}

}  // namespace inkveil
