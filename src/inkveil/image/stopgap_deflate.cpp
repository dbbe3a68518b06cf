// A small zlib writer (see the header): one final block in DEFLATE's fixed
// Huffman codes, with greedy LZ77 matches found through hash chains of
// bounded depth. Image data a redaction writes (scans with long runs of
// one value, flat boxes) compresses well this way, if not as well as with
// a full compressor.
#include "image/stopgap_deflate.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace inkveil {

namespace {

// Turns input bytes into a zlib stream in one pass. img_flate_store looks up each position in two
// tables, heads with the latest position for a three-byte hash and prev with the one before it in
// that chain, and passes the outcome to lit_len_code or put_match. Both write through BitOut,
// which gathers bits and appends whole bytes to the GrowBuf. The order is fixed: zlib header,
// block header bits, symbols, end-of-block code, flush, checksum. A failed append shows as a null
// out->data, which BitOut keeps in ok and the main loop tests.
constexpr int kWindow = 32768;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 24;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;

// Entry i belongs to symbol 257 + i. Length 258 has the last entry to itself with no extra bits,
// so the search in put_match must start from the top.
const uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Between calls bits stays below 32, so a put of up to 32 bits fits in acc. The value is ORed in
// unmasked and must have no bits set above n.
struct BitOut {
    GrowBuf *out;
    uint64_t acc = 0;
    int bits = 0;
    bool ok = true;
    // Appends n bits of v, least significant first.
    void put(uint32_t v, int n) {
        acc |= static_cast<uint64_t>(v) << bits;
        bits += n;
        if (bits >= 32) {
            uint8_t b[4] = {static_cast<uint8_t>(acc), static_cast<uint8_t>(acc >> 8), static_cast<uint8_t>(acc >> 16),
                            static_cast<uint8_t>(acc >> 24)};
            buf_bytes(out, b, 4);
            if (out->data == nullptr) ok = false;
            acc >>= 32;
            bits -= 32;
        }
    }
    // A Huffman code of n bits, which DEFLATE writes most significant first.
    void code(uint32_t c, int n) {
        uint32_t r = 0;
        // Mirrors the code, since put sends the low bit first: the 7-bit code 0000001 becomes
        // 1000000.
        for (int i = 0; i < n; i++) r |= ((c >> i) & 1u) << (n - 1 - i);
        put(r, n);
    }
    void flush() {
        while (bits > 0) {
            uint8_t b = static_cast<uint8_t>(acc);
            buf_bytes(out, &b, 1);
            if (out->data == nullptr) ok = false;
            acc >>= 8;
            bits = bits > 8 ? bits - 8 : 0;
        }
    }
};

void lit_len_code(BitOut *w, int sym) {
    // The four ranges of the fixed code: the literal 65 goes out as 0x71 in 8 bits, the
    // end-of-block symbol 256 as seven zero bits.
    if (sym < 144) w->code(0x30 + sym, 8);
    else if (sym < 256) w->code(0x190 + (sym - 144), 9);
    else if (sym < 280) w->code(sym - 256, 7);
    else w->code(0xC0 + (sym - 280), 8);
}

void put_match(BitOut *w, int len, int dist) {
    // Both searches take the largest base not above the value and send the rest as plain extra
    // bits. Length 20 gives index 12 (base 19), so symbol 269 and 1 in 2 bits; distance 100 gives
    // index 13 (base 97) and 3 in 5 bits.
    int li = 28;
    while (kLenBase[li] > len) li--;
    lit_len_code(w, 257 + li);
    if (kLenExtra[li]) w->put(static_cast<uint32_t>(len - kLenBase[li]), kLenExtra[li]);
    int di = 29;
    while (kDistBase[di] > dist) di--;
    w->code(static_cast<uint32_t>(di), 5);
    if (kDistExtra[di]) w->put(static_cast<uint32_t>(dist - kDistBase[di]), kDistExtra[di]);
}

uint32_t hash3(const uint8_t *p) {
    // Keeps the top 15 bits of the product as the table index. Different triples can share an
    // index, so the search still compares the bytes themselves.
    return ((static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]) * 2654435761u) >>
           (32 - kHashBits);
}

}  // namespace

int img_flate_store(const uint8_t *in, int64_t n, GrowBuf *out) {
    if (n < 0) n = 0;
    const int64_t base = out->length;
    const uint8_t head[2] = {0x78, 0x01};
    buf_bytes(out, head, 2);
    if (out->data == nullptr) return -1;
    int32_t *heads = static_cast<int32_t *>(std::malloc(sizeof(int32_t) << kHashBits));
    int32_t *prev = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * kWindow));
    if (heads == nullptr || prev == nullptr) {
        std::free(heads);
        std::free(prev);
        out->length = base;
        return -1;
    }
    // Positions are stored plus one, so that 0 means "none" and a block of
    // zero bytes starts the tables.
    std::memset(heads, 0, sizeof(int32_t) << kHashBits);
    std::memset(prev, 0, sizeof(int32_t) * kWindow);
    BitOut w{out};
    w.put(1, 1);  // final block
    w.put(1, 2);  // fixed Huffman codes
    int64_t pos = 0;
    // Positions are kept in 32 bits: past 2^31 the tables start over.
    int64_t origin = 0;
    auto insert = [&](int64_t p) {
        // The last two positions have no three bytes to hash and are left out.
        if (p + kMinMatch > n) return;
        const uint32_t h = hash3(in + p);
        const int64_t rel = p - origin;
        // The old head must move into prev before heads is overwritten, or the chain is cut.
        prev[rel & (kWindow - 1)] = heads[h];
        heads[h] = static_cast<int32_t>(rel + 1);
    };
    while (pos < n && w.ok) {
        // Keeps rel + 1 within int32_t even when a match of 258 inserts that many positions before
        // the next test.
        if (pos - origin > (INT64_C(1) << 30)) {
            std::memset(heads, 0, sizeof(int32_t) << kHashBits);
            std::memset(prev, 0, sizeof(int32_t) * kWindow);
            origin = pos;
        }
        int best = 0, best_dist = 0;
        if (pos + kMinMatch <= n) {
            const uint32_t h = hash3(in + pos);
            // An empty slot holds 0, which gives origin - 1 and fails the loop's first test on
            // cand.
            int64_t cand = heads[h] - 1 + origin;
            const int64_t max_len = n - pos < kMaxMatch ? n - pos : kMaxMatch;
            for (int chain = 0; chain < kMaxChain && cand >= origin && pos - cand <= kWindow && cand < pos; chain++) {
                // A longer match has to agree at index best, so one comparison rejects most
                // candidates. The index stays in range because the search stops once best reaches
                // max_len.
                if (in[cand + best] == in[pos + best]) {
                    int l = 0;
                    while (l < max_len && in[cand + l] == in[pos + l]) l++;
                    if (l > best) {
                        best = l;
                        best_dist = static_cast<int>(pos - cand);
                        if (l == max_len) break;
                    }
                }
                const int32_t nx = prev[(cand - origin) & (kWindow - 1)];
                const int64_t next = nx - 1 + origin;
                if (next >= cand) break;  // the slot was reused by a later position
                cand = next;
            }
        }
        // Hash collisions can leave a best of 1 or 2, which goes out as literals. A match may
        // overlap its own output: ten equal bytes become one literal and a match of length 9 at
        // distance 1.
        if (best >= kMinMatch) {
            put_match(&w, best, best_dist);
            // Positions inside the match are entered too, so that later matches can start there.
            for (int i = 0; i < best; i++) insert(pos + i);
            pos += best;
        } else {
            lit_len_code(&w, in[pos]);
            insert(pos);
            pos++;
        }
    }
    // Empty input reaches this directly: 3 header bits and 7 code bits, flushed as the bytes 3 and
    // 0.
    lit_len_code(&w, 256);
    w.flush();
    std::free(heads);
    std::free(prev);
    if (!w.ok || out->data == nullptr) return -1;
    uint32_t s1 = 1, s2 = 0;
    for (int64_t i = 0; i < n;) {
        // 5552 is the longest run of bytes for which s2 cannot overflow 32 bits before it is
        // reduced.
        const int64_t stop = n - i > 5552 ? i + 5552 : n;
        for (; i < stop; i++) {
            s1 += in[i];
            s2 += s1;
        }
        s1 %= 65521;
        s2 %= 65521;
    }
    const uint32_t adler = (s2 << 16) | s1;
    // The checksum is stored high byte first, unlike the bit stream before it.
    const uint8_t tail[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                             static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    buf_bytes(out, tail, 4);
    return out->data == nullptr ? -1 : 0;
}

}  // namespace inkveil
