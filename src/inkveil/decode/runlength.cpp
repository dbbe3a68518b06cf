// Run-length decoding (contract in runlength.h).
//
// Format notes: the data is a sequence of runs, each opened by a length
// byte L. L from 0 to 127 copies the next L + 1 bytes as they are; L from
// 129 to 255 repeats the one next byte 257 - L times (2 to 128); L = 128
// ends the data, and whatever follows it is ignored.
//
// A run cut off by the end of the input fails the call: the stream was
// damaged, and a part of it silently dropped could be text the redaction
// never saw.
#include "decode/runlength.h"

#include <cstring>

namespace inkveil {

int runlength_decode(const uint8_t *in, int64_t n, int64_t limit, GrowBuf *out) {
    const int64_t base = out->length;
    if (n < 0) n = 0;
    if (limit < 0) limit = 0;
    auto fail = [&](int rc) {
        if (out->data != nullptr) {
            out->length = base;
            out->data[base] = 0;
        }
        return rc;
    };
    // Every run of the input turns at most 2 bytes into 128, so the output
    // is at most 64 times the input; reserving the common case (about the
    // input's size) up front leaves most streams one allocation.
    buf_reserve(out, n < limit ? n : limit);
    if (out->data == nullptr) return kDecodeNoMemory;

    int64_t pos = 0;
    int64_t produced = 0;
    while (pos < n) {
        const int len_byte = in[pos++];
        if (len_byte == 128) break;
        int64_t count;
        if (len_byte < 128) {
            count = len_byte + 1;
            if (n - pos < count) return fail(kDecodeBadData);
        } else {
            count = 257 - len_byte;
            if (pos >= n) return fail(kDecodeBadData);
        }
        if (count > limit - produced) return fail(kDecodeOverLimit);
        buf_reserve(out, count);
        if (out->data == nullptr) return kDecodeNoMemory;
        uint8_t *dst = out->data + out->length;
        if (len_byte < 128) {
            std::memcpy(dst, in + pos, static_cast<size_t>(count));
            pos += count;
        } else {
            std::memset(dst, in[pos++], static_cast<size_t>(count));
        }
        out->length += count;
        produced += count;
    }
    out->data[out->length] = 0;
    return kDecodeOk;
}

}  // namespace inkveil
