// LZW decoding (contract in lzw.h).
//
// Format notes:
// - Codes are read most significant bit first, starting at 9 bits wide.
//   Codes 0-255 stand for their byte, 256 clears the table (and the width
//   returns to 9), 257 ends the data; each later code names a table entry.
// - After every code but the first after a clear, the decoder adds an entry:
//   the previous code's string followed by the first byte of this code's
//   string. A code may name the entry being made by this very step (the
//   string "cScSc" case): its string is then the previous string plus that
//   string's own first byte.
// - The width grows to 10, 11 and 12 bits when the next free entry reaches
//   512, 1024 and 2048, or one entry earlier with early change (the
//   default). 4096 entries is the limit; a writer must clear before that,
//   and if it does not, the table stays full and codes stay 12 bits wide.
//
// Each entry is stored as (prefix entry, last byte, length), so strings are
// written back to front straight into the output, with no stack.
#include "decode/lzw.h"

namespace inkveil {

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;

struct Entry {
    uint16_t prefix;
    uint8_t last;
    uint8_t first;
    uint32_t length;
};

}  // namespace

int lzw_decode(const uint8_t *in, int64_t n, bool early_change, int64_t limit, GrowBuf *out) {
    const int64_t base = out->length;
    if (n < 0) n = 0;
    if (limit < 0) limit = 0;
    Entry table[kTableSize];
    for (int i = 0; i < 256; i++) table[i] = Entry{0, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};

    int next = kFirstFree;
    int width = 9;
    int prev = -1;  // no previous code: at the start and after a clear
    uint32_t bits = 0;
    int nbits = 0;
    int64_t pos = 0;
    int64_t produced = 0;
    const int shift = early_change ? 1 : 0;

    auto fail = [&](int rc) {
        if (out->data != nullptr) {
            out->length = base;
            out->data[base] = 0;
        }
        return rc;
    };

    for (;;) {
        while (nbits < width && pos < n) {
            bits = (bits << 8) | in[pos++];
            nbits += 8;
        }
        if (nbits < width) break;  // what is left is padding
        const int code = static_cast<int>((bits >> (nbits - width)) & ((1u << width) - 1));
        nbits -= width;
        if (code == kClear) {
            next = kFirstFree;
            width = 9;
            prev = -1;
            continue;
        }
        if (code == kEnd) break;
        if (code > next || (code == next && prev < 0) || (code >= kFirstFree && prev < 0))
            return fail(kDecodeBadData);
        // The string to write: the entry itself, or (for the entry being made)
        // the previous string plus its first byte.
        const bool pending = code == next;
        const uint32_t len = pending ? table[prev].length + 1 : table[code].length;
        if (static_cast<int64_t>(len) > limit - produced) return fail(kDecodeOverLimit);
        buf_reserve(out, len);
        if (out->data == nullptr) return kDecodeNoMemory;
        uint8_t *dst = out->data + out->length;
        int e = pending ? prev : code;
        uint32_t i = pending ? len - 1 : len;
        if (pending) dst[len - 1] = table[prev].first;
        while (i > 0) {
            dst[--i] = table[e].last;
            e = table[e].prefix;
        }
        out->length += len;
        produced += len;
        if (prev >= 0 && next < kTableSize) {
            const uint8_t first = pending ? table[prev].first : table[code].first;
            table[next] = Entry{static_cast<uint16_t>(prev), first, table[prev].first,
                                table[prev].length + 1};
            next++;
        }
        prev = code;
        if (next + shift >= (1 << width) && width < 12) width++;
    }
    if (out->data != nullptr) out->data[out->length] = 0;
    return kDecodeOk;
}

}  // namespace inkveil
