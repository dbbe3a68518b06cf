// Hexadecimal and base-85 stream decoders.
//
// Both formats wrap binary data in printable text. Their decoders are
// deliberately lenient about the end marker (it may be missing, and what
// follows it is ignored) and strict about everything else: a byte that has no
// meaning in the alphabet fails the whole stream, because silently dropping
// it could hide text from the redaction.
#include "decode/ascii_decode.h"

#include "pdf/scan.h"

namespace inkveil {

namespace {

// Writes the first count bytes of a big-endian 32-bit group.
void put_group(uint8_t *out, uint32_t value, int count) {
    for (int i = 0; i < count; i++) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

int asciihex_decode(const uint8_t *in, int64_t n, uint8_t *out, int64_t room, int64_t *out_len) {
    *out_len = 0;
    int64_t produced = 0;
    int high = -1;  // first digit of a pair still waiting for its partner
    for (int64_t i = 0; i < n; i++) {
        uint8_t c = in[i];
        if (c == '>') break;  // end of data; anything after it is ignored
        if (is_pdf_ws(c)) continue;
        int v = hex_value(c);
        if (v < 0) return -1;
        if (high < 0) {
            high = v;
            continue;
        }
        if (produced >= room) return -1;
        out[produced++] = static_cast<uint8_t>((high << 4) | v);
        high = -1;
    }
    // A lone last digit is the high half of one more byte (low half zero).
    if (high >= 0) {
        if (produced >= room) return -1;
        out[produced++] = static_cast<uint8_t>(high << 4);
    }
    *out_len = produced;
    return 0;
}

int ascii85_decode(const uint8_t *in, int64_t n, uint8_t *out, int64_t room, int64_t *out_len) {
    *out_len = 0;
    int64_t produced = 0;
    uint32_t group = 0;  // value of the pending digits; wraps by design
    int pending = 0;     // digits of the current group read so far
    for (int64_t i = 0; i < n; i++) {
        uint8_t c = in[i];
        if (c == '~') break;  // "~>" ends the data, and so does a bare "~"
        if (is_pdf_ws(c)) continue;
        if (c >= '!' && c <= 'u') {
            group = group * 85u + static_cast<uint32_t>(c - '!');
            if (++pending == 5) {
                if (room - produced < 4) return -1;
                put_group(out + produced, group, 4);
                produced += 4;
                group = 0;
                pending = 0;
            }
            continue;
        }
        // 'z' abbreviates a whole group of zeros, so it cannot stand inside one.
        if (c == 'z' && pending == 0) {
            if (room - produced < 4) return -1;
            put_group(out + produced, 0, 4);
            produced += 4;
            continue;
        }
        return -1;
    }
    if (pending == 1) return -1;  // one digit cannot encode even one byte
    if (pending > 1) {
        // Pad with the highest digit so that truncating the group rounds the
        // kept bytes correctly, then keep one byte fewer than digits read.
        int keep = pending - 1;
        for (; pending < 5; pending++) group = group * 85u + 84u;
        if (room - produced < keep) return -1;
        put_group(out + produced, group, keep);
        produced += keep;
    }
    *out_len = produced;
    return 0;
}

}  // namespace inkveil
