// inflate_ref: the bit-at-a-time reference decoder (see inflate_ref.h).
//
// Everything here favours being obviously right over being fast: one bit of
// a Huffman code is read per step, back-references are copied a byte at a
// time, and every rule of the format sits next to the line that applies it.
// The fast decoder in inflate.cpp must agree with this file on every input.
//
// Format notes (RFC 1950 wrapper around RFC 1951 data):
// - Two header bytes come first. The low nibble of the first is the
//   compression method, which must be 8; bit 5 of the second asks for a
//   preset dictionary, which this decoder does not have. Nothing else in
//   the header is looked at, and the Adler-32 trailer is never read.
// - The data is a sequence of blocks, each opening with a final-block bit
//   and a two-bit type: 0 stored, 1 fixed Huffman codes, 2 dynamic Huffman
//   codes, 3 reserved (invalid).
// - Bits are taken from each byte starting at its least significant bit.
//   Plain numbers (lengths, extra bits) are stored least significant bit
//   first; Huffman codes are stored most significant bit first.
#include "inflate/inflate_ref.h"

#include <cstring>

#include "inflate/inflate.h"

namespace inkveil {
namespace {

constexpr int kMaxBits = 15;        // the longest Huffman code the format allows
constexpr int kMaxLitLen = 286;     // literal/length codes a dynamic block may declare
constexpr int kMaxDist = 30;        // distance codes a dynamic block may declare
constexpr int kFixedLitLen = 288;   // the fixed code also gives 286 and 287 a code
constexpr int kNumCodeLen = 19;     // symbols of the code-length code

// How a step ends: carry on, stop at a data error (the call still succeeds
// with what was produced so far), or fail the whole call.
enum class Step { kOk, kDataError, kFail };

// One call's decoder state. The input starts after the two header bytes.
struct RefState {
    const uint8_t *in;
    int64_t in_len;
    int64_t in_pos;
    uint32_t bitbuf;   // bits not yet used, next bit in bit 0
    int bitcnt;        // how many bits bitbuf holds (0-7 between calls of bits)
    uint8_t *out;
    int64_t room;
    int64_t out_pos;   // bytes produced; out itself is the history window
    bool exhausted;    // set once the input ran out: the resume point
};

// A canonical Huffman code: how many codes there are of each length, and
// the symbols ordered by code length and, within a length, by value. That
// is all that is needed to decode, since canonical codes of one length are
// consecutive numbers that follow on from the codes of the length before.
struct Huffman {
    int16_t count[kMaxBits + 1];   // count[0] is the number of unused symbols
    int16_t symbol[kFixedLitLen];  // large enough for the biggest alphabet
};

// Takes the next n bits (n <= 13), first bit lowest. When the input runs
// out it sets exhausted and returns 0; callers check the flag before they
// act on the value.
uint32_t bits(RefState *s, int n) {
    uint32_t val = s->bitbuf;
    while (s->bitcnt < n) {
        if (s->in_pos == s->in_len) {
            s->exhausted = true;
            return 0;
        }
        val |= static_cast<uint32_t>(s->in[s->in_pos++]) << s->bitcnt;
        s->bitcnt += 8;
    }
    s->bitbuf = val >> n;
    s->bitcnt -= n;
    return val & ((1u << n) - 1);
}

// Builds h from n code lengths. Returns a negative number if the lengths
// ask for more codes than exist (over-subscribed), 0 if they use every
// code (complete), and otherwise the number of 15-bit codes left unused
// (incomplete). A list of zero lengths therefore counts as incomplete.
int construct(Huffman *h, const int16_t *length, int n) {
    for (int len = 0; len <= kMaxBits; len++) h->count[len] = 0;
    for (int sym = 0; sym < n; sym++) h->count[length[sym]]++;

    // Each length doubles the codes available and the codes of that length
    // use some of them up.
    int left = 1;
    for (int len = 1; len <= kMaxBits; len++) {
        left <<= 1;
        left -= h->count[len];
        if (left < 0) return left;
    }

    // Where each length's symbols start in the sorted list.
    int16_t offs[kMaxBits + 1];
    offs[1] = 0;
    for (int len = 1; len < kMaxBits; len++) offs[len + 1] = offs[len] + h->count[len];
    for (int sym = 0; sym < n; sym++)
        if (length[sym] != 0) h->symbol[offs[length[sym]]++] = static_cast<int16_t>(sym);
    return left;
}

// Decodes one symbol with h into *sym. After each bit the code read so far
// is compared with the range of codes of that length: first is the
// smallest code of the length, count how many there are, and index where
// their symbols start.
Step decode(RefState *s, const Huffman *h, int *sym) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; len++) {
        code |= static_cast<int>(bits(s, 1));
        if (s->exhausted) return Step::kFail;
        int count = h->count[len];
        if (code - first < count) {
            *sym = h->symbol[index + (code - first)];
            return Step::kOk;
        }
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return Step::kDataError;  // no code of any length matches
}

// Base values and extra bits of length symbols 257-285 and distance
// symbols 0-29. Length 258 has its own symbol (285) with no extra bits.
constexpr int16_t lens[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int16_t lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int32_t dists[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                               33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int16_t dext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes literals and length/distance pairs until the end-of-block symbol.
Step codes(RefState *s, const Huffman *lencode, const Huffman *distcode) {
    int sym;
    do {
        Step st = decode(s, lencode, &sym);
        if (st != Step::kOk) return st;
        if (sym < 256) {
            if (s->out_pos == s->room) return Step::kFail;
            s->out[s->out_pos++] = static_cast<uint8_t>(sym);
        } else if (sym > 256) {
            int idx = sym - 257;
            if (idx >= 29) return Step::kDataError;  // 286 and 287 are never valid
            int64_t len = lens[idx] + static_cast<int64_t>(bits(s, lext[idx]));
            if (s->exhausted) return Step::kFail;
            int dsym;
            st = decode(s, distcode, &dsym);
            if (st != Step::kOk) return st;
            // Distance tables hold symbols 0-29 only, so dsym indexes safely.
            int64_t dist = dists[dsym] + static_cast<int64_t>(bits(s, dext[dsym]));
            if (s->exhausted) return Step::kFail;
            if (dist > s->out_pos) return Step::kDataError;
            if (s->room - s->out_pos < len) return Step::kFail;
            // Byte by byte, so a copy may overlap the bytes it produces.
            for (int64_t i = 0; i < len; i++) {
                s->out[s->out_pos] = s->out[s->out_pos - dist];
                s->out_pos++;
            }
        }
    } while (sym != 256);
    return Step::kOk;
}

// Stored block: drop the rest of the current byte, then LEN and its one's
// complement NLEN (16 bits each, low byte first), then LEN raw bytes.
Step stored(RefState *s) {
    s->bitbuf = 0;
    s->bitcnt = 0;
    if (s->in_len - s->in_pos < 4) return Step::kFail;
    const uint8_t *p = s->in + s->in_pos;
    int64_t len = p[0] | (p[1] << 8);
    int64_t nlen = p[2] | (p[3] << 8);
    s->in_pos += 4;
    if (len != (~nlen & 0xffff)) return Step::kDataError;
    if (s->in_len - s->in_pos < len) return Step::kFail;
    if (s->room - s->out_pos < len) return Step::kFail;
    if (len > 0) std::memcpy(s->out + s->out_pos, s->in + s->in_pos, static_cast<size_t>(len));
    s->in_pos += len;
    s->out_pos += len;
    return Step::kOk;
}

// The fixed code: literal/length symbols 0-143 have 8 bits, 144-255 9 bits,
// 256-279 7 bits and 280-287 8 bits; the 30 distance symbols have 5 bits,
// so the two 5-bit codes left over match nothing.
struct FixedCodes {
    Huffman lencode;
    Huffman distcode;
};

FixedCodes build_fixed() {
    FixedCodes f;
    int16_t lengths[kFixedLitLen];
    int sym = 0;
    for (; sym < 144; sym++) lengths[sym] = 8;
    for (; sym < 256; sym++) lengths[sym] = 9;
    for (; sym < 280; sym++) lengths[sym] = 7;
    for (; sym < kFixedLitLen; sym++) lengths[sym] = 8;
    construct(&f.lencode, lengths, kFixedLitLen);
    for (sym = 0; sym < kMaxDist; sym++) lengths[sym] = 5;
    construct(&f.distcode, lengths, kMaxDist);
    return f;
}

Step fixed(RefState *s) {
    // Built once, on first use; the language makes that initialisation
    // safe when several threads arrive at once.
    static const FixedCodes tables = build_fixed();
    return codes(s, &tables.lencode, &tables.distcode);
}

// The order in which a dynamic block sends the code-length code's lengths.
constexpr int16_t order[kNumCodeLen] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Dynamic block: the counts of literal/length, distance and code-length
// codes; the code-length code's lengths; then all literal/length and
// distance code lengths as one run coded with the code-length code, where
// 16 repeats the previous length 3-6 times, 17 gives 3-10 zeros and 18
// gives 11-138 zeros.
Step dynamic(RefState *s) {
    int nlen = static_cast<int>(bits(s, 5)) + 257;
    int ndist = static_cast<int>(bits(s, 5)) + 1;
    int ncode = static_cast<int>(bits(s, 4)) + 4;
    if (s->exhausted) return Step::kFail;
    if (nlen > kMaxLitLen || ndist > kMaxDist) return Step::kDataError;

    int16_t lengths[kMaxLitLen + kMaxDist];
    int index;
    for (index = 0; index < ncode; index++) {
        lengths[order[index]] = static_cast<int16_t>(bits(s, 3));
        if (s->exhausted) return Step::kFail;
    }
    for (; index < kNumCodeLen; index++) lengths[order[index]] = 0;

    Huffman lencode, distcode;
    if (construct(&lencode, lengths, kNumCodeLen) != 0) return Step::kDataError;

    index = 0;
    while (index < nlen + ndist) {
        int sym;
        Step st = decode(s, &lencode, &sym);
        if (st != Step::kOk) return st;
        if (sym < 16) {
            lengths[index++] = static_cast<int16_t>(sym);
            continue;
        }
        int16_t len = 0;
        int rep;
        if (sym == 16) {
            if (index == 0) return Step::kDataError;  // nothing to repeat
            len = lengths[index - 1];
            rep = 3 + static_cast<int>(bits(s, 2));
        } else if (sym == 17) {
            rep = 3 + static_cast<int>(bits(s, 3));
        } else {
            rep = 11 + static_cast<int>(bits(s, 7));
        }
        if (s->exhausted) return Step::kFail;
        if (index + rep > nlen + ndist) return Step::kDataError;
        while (rep-- > 0) lengths[index++] = len;
    }

    // A block with no way to end is unusable.
    if (lengths[256] == 0) return Step::kDataError;

    // Incomplete codes are refused except a single one-bit code (all
    // lengths 0 or 1), which is how an encoder sends a one-symbol alphabet.
    int err = construct(&lencode, lengths, nlen);
    if (err < 0 || (err > 0 && nlen != lencode.count[0] + lencode.count[1]))
        return Step::kDataError;
    err = construct(&distcode, lengths + nlen, ndist);
    if (err < 0 || (err > 0 && ndist != distcode.count[0] + distcode.count[1]))
        return Step::kDataError;

    return codes(s, &lencode, &distcode);
}

}  // namespace

int inflate_decompress_ref(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t room,
                           int64_t *out_len) {
    *out_len = 0;
    if (in_len < 2) return -1;
    if (room > kInflateMaxRoom || room < 0) return -1;
    if ((in[0] & 0x0f) != 8) return -1;
    if (in[1] & 0x20) return -1;

    RefState s{};
    s.in = in + 2;
    s.in_len = in_len - 2;
    s.out = out;
    s.room = room;

    int last;
    do {
        last = static_cast<int>(bits(&s, 1));
        int type = static_cast<int>(bits(&s, 2));
        if (s.exhausted) return -1;
        Step st;
        if (type == 0)
            st = stored(&s);
        else if (type == 1)
            st = fixed(&s);
        else if (type == 2)
            st = dynamic(&s);
        else
            st = Step::kDataError;
        if (st == Step::kFail) return -1;
        if (st == Step::kDataError) break;
    } while (!last);

    *out_len = s.out_pos;
    return 0;
}

}  // namespace inkveil
