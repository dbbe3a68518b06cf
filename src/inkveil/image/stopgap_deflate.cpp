// Stored-block zlib writer (see the header).
#include "image/stopgap_deflate.h"

namespace inkveil {

int img_flate_store(const uint8_t *in, int64_t n, GrowBuf *out) {
    const int64_t blocks = n / 65535 + 1;
    buf_reserve(out, 2 + n + blocks * 5 + 4);
    if (out->data == nullptr) return -1;
    const uint8_t head[2] = {0x78, 0x01};
    buf_bytes(out, head, 2);
    uint32_t s1 = 1, s2 = 0;
    int64_t pos = 0;
    do {
        const int64_t take = n - pos > 65535 ? 65535 : n - pos;
        const bool final = pos + take >= n;
        const uint8_t h[5] = {static_cast<uint8_t>(final ? 1 : 0), static_cast<uint8_t>(take),
                              static_cast<uint8_t>(take >> 8), static_cast<uint8_t>(~take),
                              static_cast<uint8_t>(~take >> 8)};
        buf_bytes(out, h, 5);
        buf_bytes(out, in + pos, take);
        for (int64_t i = pos; i < pos + take; i++) {
            s1 = (s1 + in[i]) % 65521;
            s2 = (s2 + s1) % 65521;
        }
        pos += take;
    } while (pos < n);
    const uint32_t adler = (s2 << 16) | s1;
    const uint8_t tail[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                             static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    buf_bytes(out, tail, 4);
    return out->data == nullptr ? -1 : 0;
}

}  // namespace inkveil
