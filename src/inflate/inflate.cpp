// inflate: the DEFLATE decoder the library runs on every compressed stream
// (contract in inflate.h).
//
// It takes the same steps as the reference decoder in inflate_ref.cpp, which
// also carries the notes on the format, and has to give the same outcome,
// produced length and bytes on every input; the tests hold the two against
// each other. What differs is speed:
// - Huffman codes are decoded with lookup tables indexed by the next input
//   bits instead of one bit at a time. Codes longer than a table's index
//   width continue in small second-level tables.
// - Bits are loaded eight bytes at a time into a 64-bit buffer while at
//   least eight input bytes remain, and one byte at a time near the end.
// - While the input and the output both have plenty of room left, the block
//   body runs a loop that needs no bounds checks per item; near either end
//   it falls back to a careful step that checks everything, in the same
//   order as the reference decoder.
// A table-driven decoder has to reproduce the bit-at-a-time decoder's
// behaviour at the edges too. The rules that make that work:
// - A code is accepted only if all of its bits are real input; otherwise the
//   input ran out inside the code and the call fails.
// - Bit patterns that match no code (possible only in the incomplete codes
//   the format lets through) are a data error once 15 real bits are at
//   hand, because that is how far the reference decoder reads before giving
//   up; with fewer bits left the input ran out first, which fails the call.
// The fixed code tables are constant data built by the compiler, so there is
// nothing to initialise at run time and nothing to guard between threads.
#include "inflate/inflate.h"

#include <array>
#include <bit>
#include <cstring>

namespace inkveil {
namespace {

constexpr unsigned kMaxBits = 15;    // the longest Huffman code the format allows
constexpr int kMaxLitLen = 286;      // literal/length codes a dynamic block may declare
constexpr int kMaxDist = 30;         // distance codes a dynamic block may declare
constexpr int kFixedLitLen = 288;    // the fixed code also gives 286 and 287 a code
constexpr int kNumCodeLen = 19;      // symbols of the code-length code
constexpr unsigned kMaxMatch = 258;  // longest back-reference copy

// How a step ends: carry on, stop at a data error (the call still succeeds
// with what was produced so far), or fail the whole call.
enum class Step { kOk, kDataError, kFail };

// ---------------------------------------------------------------------------
// Lookup tables
//
// A table is indexed by the next `root` input bits (the first code bit in
// bit 0). Each slot is one 32-bit entry:
//   bits 0-3    code length in bits; for a subtable link, the subtable's
//               index width
//   bits 4-7    extra bits that follow the code (lengths and distances)
//   bits 8-12   kind, below; no kind bit means a literal byte or a
//               code-length symbol
//   bits 16-31  value: the literal byte or symbol, the base length or base
//               distance, or where a subtable starts
// A code of length L <= root fills every slot whose low L bits are its bits.
// Codes longer than root share their first root bits with others; that slot
// links to a subtable indexed by the following bits, wide enough for the
// longest code of the group.
enum : uint32_t {
    kBase = 0x100,       // a length or distance: value + extra bits
    kSubtable = 0x200,   // a link to a second-level table
    kEnd = 0x400,        // end of block
    kBadSymbol = 0x800,  // literal/length symbols 286 and 287: a data error once read
    kInvalid = 0x1000,   // no code starts with these bits
};
constexpr uint32_t kKindMask = 0x1f00;

constexpr uint32_t code_length(uint32_t e) { return e & 15; }
constexpr uint32_t extra_bits(uint32_t e) { return (e >> 4) & 15; }
constexpr uint32_t entry_value(uint32_t e) { return e >> 16; }

// Widest index of each kind of table (a table whose longest code is shorter
// uses that length instead). Ten bits cover every fixed literal/length code
// and nearly all codes real encoders produce, while a table of 1024 slots is
// still cheap to fill for every block; distances are a smaller alphabet.
// Code-length codes are at most 7 bits (their lengths are sent in 3-bit
// fields), so that table never needs a subtable.
constexpr unsigned kLitBits = 10;
constexpr unsigned kDistBits = 8;
constexpr unsigned kCodeLenBits = 7;

// The most slots a table can need for nsyms symbols and root index bits.
// Tables are built only for complete codes, apart from a few incomplete ones
// whose codes are all no longer than root (a single one-bit code, the fixed
// distance code, an empty distance code). In a complete code every group of
// codes below one root slot forms a full binary tree, and a full tree that
// reaches b levels below the slot has at least b + 1 leaves; its subtable
// has 2^b slots. With b at most 15 - root, the most slots for the symbols
// available come from as many of the deepest groups as possible and one
// group from the symbols left over. That gives 2536 slots for
// literal/length codes and 672 for distance codes. (A table narrowed to its
// longest code has no subtables and fewer root slots.)
constexpr int table_bound(int nsyms, unsigned root) {
    int deepest = static_cast<int>(kMaxBits - root);
    int per_group = deepest + 1;
    int size = (1 << root) + (nsyms / per_group) * (1 << deepest);
    int rest = nsyms % per_group;
    if (rest >= 2) size += 1 << (rest - 1);
    return size;
}
constexpr int kLitTableSize = table_bound(kMaxLitLen, kLitBits);
constexpr int kDistTableSize = table_bound(kMaxDist, kDistBits);
constexpr int kCodeLenTableSize = 1 << kCodeLenBits;
static_assert(kLitTableSize == 2536 && kDistTableSize == 672);

// A canonical Huffman code as the format defines it: the number of codes of
// each length and the symbols in canonical order (by length, then value).
struct Huffman {
    uint16_t count[kMaxBits + 1];
    uint16_t symbol[kFixedLitLen];
};

// Builds h from n code lengths. Returns a negative number if the lengths
// ask for more codes than exist (over-subscribed), 0 if they use every code
// (complete), and otherwise the number of 15-bit codes left unused
// (incomplete). A list of zero lengths therefore counts as incomplete.
constexpr int construct(Huffman &h, const uint8_t *length, int n) {
    for (unsigned len = 0; len <= kMaxBits; len++) h.count[len] = 0;
    for (int sym = 0; sym < n; sym++) h.count[length[sym]]++;
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; len++) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return left;
    }
    uint16_t offs[kMaxBits + 1] = {};
    for (unsigned len = 1; len < kMaxBits; len++) offs[len + 1] = offs[len] + h.count[len];
    for (int sym = 0; sym < n; sym++)
        if (length[sym] != 0) h.symbol[offs[length[sym]]++] = static_cast<uint16_t>(sym);
    return left;
}

// Each byte with its bits in the opposite order.
constexpr std::array<uint8_t, 256> kReversedByte = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; b++) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; i++) r |= ((b >> i) & 1) << (7 - i);
        t[b] = static_cast<uint8_t>(r);
    }
    return t;
}();

// The len-bit code (len <= 16), most significant bit first, turned around
// to match the order in which its bits arrive.
constexpr uint32_t reverse_bits(uint32_t code, unsigned len) {
    uint32_t r16 = uint32_t{kReversedByte[code & 0xff]} << 8 | kReversedByte[(code >> 8) & 0xff];
    return r16 >> (16 - len);
}

// A built lookup table and its index width.
struct Table {
    const uint32_t *entry;
    unsigned root;
};

// Expands the canonical code h into a lookup table; sym_entry gives the
// entry (without the length) of each symbol, and complete says whether
// construct found the code complete. The index width is max_root, or the
// longest code if that is shorter, which keeps the tables of small blocks
// small and quick to fill. Returns the width used, or 0 if the table would
// need more than capacity slots, which table_bound rules out for every code
// the decoder accepts.
constexpr unsigned build_table(const Huffman &h, const uint32_t *sym_entry, unsigned max_root,
                               bool complete, uint32_t *table, int capacity) {
    unsigned longest = 1;
    for (unsigned len = 1; len <= kMaxBits; len++)
        if (h.count[len] != 0) longest = len;
    const unsigned root = longest < max_root ? longest : max_root;
    const uint32_t root_size = 1u << root;
    if (static_cast<int>(root_size) > capacity) return 0;
    // In a complete code every slot belongs to some code; only the gaps of
    // an incomplete one need marking.
    if (!complete)
        for (uint32_t i = 0; i < root_size; i++) table[i] = kInvalid;

    // The code of each symbol, in canonical order: consecutive numbers
    // within a length, continuing from the previous length shifted left.
    uint16_t code_of[kFixedLitLen];
    uint8_t len_of[kFixedLitLen];
    int total = 0;
    uint32_t code = 0;
    for (unsigned len = 1; len <= kMaxBits; len++) {
        for (int c = 0; c < h.count[len]; c++) {
            code_of[total] = static_cast<uint16_t>(code++);
            len_of[total++] = static_cast<uint8_t>(len);
        }
        code <<= 1;
    }

    uint32_t next = root_size;  // first free slot after the root table
    uint32_t group = root_size; // root slot of the subtable being filled (none yet)
    uint32_t sub_start = 0;
    unsigned sub_bits = 0;
    for (int k = 0; k < total; k++) {
        const unsigned len = len_of[k];
        const uint32_t rev = reverse_bits(code_of[k], len);
        const uint32_t e = sym_entry[h.symbol[k]] | len;
        if (len <= root) {
            for (uint32_t i = rev; i < root_size; i += 1u << len) table[i] = e;
            continue;
        }
        const uint32_t slot = rev & (root_size - 1);
        if (slot != group) {
            // The codes that begin with these root bits follow one another
            // in canonical order, and the last of them is the longest.
            const uint32_t prefix = uint32_t{code_of[k]} >> (len - root);
            int j = k;
            while (j + 1 < total && (uint32_t{code_of[j + 1]} >> (len_of[j + 1] - root)) == prefix) j++;
            sub_bits = len_of[j] - root;
            if (next + (1u << sub_bits) > static_cast<uint32_t>(capacity)) return 0;
            table[slot] = kSubtable | (next << 16) | sub_bits;
            if (!complete)
                for (uint32_t i = 0; i < (1u << sub_bits); i++) table[next + i] = kInvalid;
            sub_start = next;
            next += 1u << sub_bits;
            group = slot;
        }
        for (uint32_t i = rev >> root; i < (1u << sub_bits); i += 1u << (len - root))
            table[sub_start + i] = e;
    }
    return root;
}

// Base values and extra bits of length symbols 257-285 and distance symbols
// 0-29, as the format fixes them.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// What each symbol's table entry says, for the three alphabets.
constexpr std::array<uint32_t, kFixedLitLen> kLitLenSym = [] {
    std::array<uint32_t, kFixedLitLen> t{};
    for (uint32_t sym = 0; sym < 256; sym++) t[sym] = sym << 16;
    t[256] = kEnd;
    for (uint32_t i = 0; i < 29; i++)
        t[257 + i] = kBase | uint32_t{kLengthExtra[i]} << 4 | uint32_t{kLengthBase[i]} << 16;
    t[286] = t[287] = kBadSymbol;
    return t;
}();
constexpr std::array<uint32_t, kMaxDist> kDistSym = [] {
    std::array<uint32_t, kMaxDist> t{};
    for (uint32_t i = 0; i < kMaxDist; i++)
        t[i] = kBase | uint32_t{kDistExtra[i]} << 4 | uint32_t{kDistBase[i]} << 16;
    return t;
}();
constexpr std::array<uint32_t, kNumCodeLen> kCodeLenSym = [] {
    std::array<uint32_t, kNumCodeLen> t{};
    for (uint32_t sym = 0; sym < kNumCodeLen; sym++) t[sym] = sym << 16;
    return t;
}();

// The fixed code: literal/length symbols 0-143 have 8 bits, 144-255 9 bits,
// 256-279 7 bits and 280-287 8 bits; the 30 distance symbols have 5 bits,
// which leaves two 5-bit patterns that match nothing.
struct FixedTables {
    std::array<uint32_t, 1u << 9> lit;   // the longest fixed code has 9 bits
    std::array<uint32_t, 1u << 5> dist;
    unsigned lit_root;
    unsigned dist_root;
};
constexpr FixedTables kFixed = [] {
    FixedTables f{};
    uint8_t lengths[kFixedLitLen] = {};
    for (int sym = 0; sym < kFixedLitLen; sym++)
        lengths[sym] = sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8;
    Huffman h{};
    int left = construct(h, lengths, kFixedLitLen);
    f.lit_root = build_table(h, kLitLenSym.data(), kLitBits, left == 0, f.lit.data(),
                             static_cast<int>(f.lit.size()));
    for (int sym = 0; sym < kMaxDist; sym++) lengths[sym] = 5;
    left = construct(h, lengths, kMaxDist);
    f.dist_root = build_table(h, kDistSym.data(), kDistBits, left == 0, f.dist.data(),
                              static_cast<int>(f.dist.size()));
    return f;
}();
static_assert(kFixed.lit_root == 9 && kFixed.dist_root == 5);

// ---------------------------------------------------------------------------
// Bit input

// The input position and the bit buffer. buf holds cnt unused bits, next bit
// in bit 0; they are the last cnt bits of the bytes before pos. Above them
// buf may hold the first bits of the byte at pos (left by the eight-byte
// load), which a later load puts back in the same place.
struct BitReader {
    const uint8_t *in;
    int64_t len;
    int64_t pos;
    uint64_t buf;
    unsigned cnt;
};

inline uint64_t load_le64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Tops the buffer up to at least 56 bits, or with every byte left. Only
// whole bytes are counted, so cnt stays below 64.
inline void refill(BitReader &br) {
    if (br.len - br.pos >= 8) {
        br.buf |= load_le64(br.in + br.pos) << br.cnt;
        br.pos += (63 - br.cnt) >> 3;
        br.cnt |= 56;
    } else {
        while (br.cnt < 56 && br.pos < br.len) {
            br.buf |= static_cast<uint64_t>(br.in[br.pos++]) << br.cnt;
            br.cnt += 8;
        }
    }
}

// True when n bits (n <= 56) are available; false means the input ran out.
inline bool need(BitReader &br, unsigned n) {
    if (br.cnt < n) refill(br);
    return br.cnt >= n;
}

// The bit budget of the fast path in codes(): after a refill the buffer
// holds at least 56 real bits (whole bytes only, so fewer than 64), which
// must cover a whole length/distance pair, codes and extra bits alike, and
// three literal codes in a row.
constexpr unsigned kRefillBits = 56;
constexpr unsigned kMaxLengthExtra = 5;
constexpr unsigned kMaxDistExtra = 13;
constexpr unsigned largest(const uint8_t *v, int n) {
    unsigned m = 0;
    for (int i = 0; i < n; i++) m = v[i] > m ? v[i] : m;
    return m;
}
static_assert(largest(kLengthExtra, 29) == kMaxLengthExtra &&
              largest(kDistExtra, 30) == kMaxDistExtra);
static_assert(kRefillBits + 7 < 64, "a refill counts whole bytes below 64 bits");
static_assert(kMaxBits + kMaxLengthExtra + kMaxBits + kMaxDistExtra <= kRefillBits,
              "a length/distance pair fits one refill");
static_assert(3 * kMaxBits <= kRefillBits, "three literals fit one refill");

// Takes n bits that need() has made available.
inline uint32_t take(BitReader &br, unsigned n) {
    uint32_t v = static_cast<uint32_t>(br.buf & ((uint64_t{1} << n) - 1));
    br.buf >>= n;
    br.cnt -= n;
    return v;
}

// Looks up the entry for the bits at the front of the buffer.
inline uint32_t lookup(Table t, uint64_t buf) {
    uint32_t e = t.entry[buf & ((uint64_t{1} << t.root) - 1)];
    if (e & kSubtable)
        e = t.entry[entry_value(e) + ((buf >> t.root) & ((1u << code_length(e)) - 1))];
    return e;
}

// Decodes one code with every check, and consumes it. Missing input bits
// look like zeros to the lookup, which can only lead to a code longer than
// the real bits or to no code at all; either way the length check below
// catches it.
inline Step decode(BitReader &br, Table t, uint32_t *entry) {
    refill(br);
    uint32_t e = lookup(t, br.buf);
    if (e & kInvalid) return br.cnt >= kMaxBits ? Step::kDataError : Step::kFail;
    if (code_length(e) > br.cnt) return Step::kFail;
    br.buf >>= code_length(e);
    br.cnt -= code_length(e);
    *entry = e;
    return Step::kOk;
}

// ---------------------------------------------------------------------------
// Output

// Copies len bytes from dist bytes back to dst, as if one byte at a time so
// that a copy may overlap the bytes it produces. Writes nothing outside
// dst[0, len).
inline void copy_match(uint8_t *dst, uint32_t dist, uint32_t len) {
    const uint8_t *src = dst - dist;
    if (dist >= 8 && len >= 8) {
        // Eight bytes at a time never read a byte this copy has yet to
        // write. The last step may rewrite a few bytes, with their values.
        uint32_t i = 0;
        for (; i + 8 <= len; i += 8) std::memcpy(dst + i, src + i, 8);
        if (i < len) std::memcpy(dst + len - 8, src + len - 8, 8);
    } else if (dist == 1) {
        std::memset(dst, *src, len);
    } else {
        for (uint32_t i = 0; i < len; i++) dst[i] = src[i];
    }
}

// ---------------------------------------------------------------------------
// Blocks

// One call's decoder state. The input starts after the two header bytes.
struct State {
    BitReader br;
    uint8_t *out;
    int64_t room;
    int64_t out_pos;  // bytes produced; out itself is the history window
    bool room_short;  // the call failed because the output did not fit
    bool keep_cut;    // input that ends early gives what was decoded
};

// Decodes literals and length/distance pairs until the end-of-block symbol.
Step codes(State *s, Table lit, Table dist) {
    // Locals, so that stores to out cannot force the state back to memory.
    BitReader br = s->br;
    uint8_t *const out = s->out;
    const int64_t room = s->room;
    int64_t out_pos = s->out_pos;
    Step result;

    for (;;) {
        // Fast path: eight input bytes for the load, so after it at least 56
        // real bits, enough for a whole length/distance pair (15 + 5 + 15 +
        // 13 bits), and room for the longest copy, so no checks on either.
        if (br.len - br.pos >= 8 && room - out_pos >= kMaxMatch) {
            br.buf |= load_le64(br.in + br.pos) << br.cnt;
            br.pos += (63 - br.cnt) >> 3;
            br.cnt |= 56;

            uint32_t e = lookup(lit, br.buf);
            if ((e & kKindMask) == 0) {
                // Literals: up to three per load (45 bits at most).
                br.buf >>= code_length(e);
                br.cnt -= code_length(e);
                out[out_pos++] = static_cast<uint8_t>(entry_value(e));
                e = lookup(lit, br.buf);
                if ((e & kKindMask) == 0) {
                    br.buf >>= code_length(e);
                    br.cnt -= code_length(e);
                    out[out_pos++] = static_cast<uint8_t>(entry_value(e));
                    e = lookup(lit, br.buf);
                    if ((e & kKindMask) == 0) {
                        br.buf >>= code_length(e);
                        br.cnt -= code_length(e);
                        out[out_pos++] = static_cast<uint8_t>(entry_value(e));
                    }
                }
                continue;
            }
            if (e & kBase) {
                br.buf >>= code_length(e);
                br.cnt -= code_length(e);
                uint32_t len = entry_value(e) + take(br, extra_bits(e));
                uint32_t d = lookup(dist, br.buf);
                if (d & kInvalid) {  // at least 15 real bits were there
                    result = Step::kDataError;
                    break;
                }
                br.buf >>= code_length(d);
                br.cnt -= code_length(d);
                uint32_t distance = entry_value(d) + take(br, extra_bits(d));
                if (distance > out_pos) {
                    result = Step::kDataError;
                    break;
                }
                copy_match(out + out_pos, distance, len);
                out_pos += len;
                continue;
            }
            if (e & kEnd) {
                br.buf >>= code_length(e);
                br.cnt -= code_length(e);
                result = Step::kOk;
                break;
            }
            result = Step::kDataError;  // symbol 286/287, or no code in 15 real bits
            break;
        }

        // Careful step near the end of the input or the output: one item,
        // checked in the reference decoder's order.
        uint32_t e;
        Step st = decode(br, lit, &e);
        if (st != Step::kOk) {
            result = st;
            break;
        }
        if ((e & kKindMask) == 0) {
            if (out_pos == room) {
                s->room_short = true;
                result = Step::kFail;
                break;
            }
            out[out_pos++] = static_cast<uint8_t>(entry_value(e));
            continue;
        }
        if (e & kEnd) {
            result = Step::kOk;
            break;
        }
        if (e & kBadSymbol) {
            result = Step::kDataError;
            break;
        }
        if (!need(br, extra_bits(e))) {
            result = Step::kFail;
            break;
        }
        uint32_t len = entry_value(e) + take(br, extra_bits(e));
        uint32_t d;
        st = decode(br, dist, &d);
        if (st != Step::kOk) {
            result = st;
            break;
        }
        if (!need(br, extra_bits(d))) {
            result = Step::kFail;
            break;
        }
        uint32_t distance = entry_value(d) + take(br, extra_bits(d));
        if (distance > out_pos) {
            result = Step::kDataError;
            break;
        }
        if (room - out_pos < len) {
            s->room_short = true;
            result = Step::kFail;
            break;
        }
        copy_match(out + out_pos, distance, len);
        out_pos += len;
    }

    s->br = br;
    s->out_pos = out_pos;
    return result;
}

// Stored block: the rest of the current byte is dropped, then come LEN and
// its one's complement (16 bits each, low byte first) and LEN raw bytes.
Step stored(State *s) {
    // Whole bytes still in the bit buffer go back to the input.
    BitReader &br = s->br;
    br.pos -= br.cnt >> 3;
    br.buf = 0;
    br.cnt = 0;
    if (br.len - br.pos < 4) return Step::kFail;
    const uint8_t *p = br.in + br.pos;
    int64_t len = p[0] | (p[1] << 8);
    int64_t nlen = p[2] | (p[3] << 8);
    br.pos += 4;
    if (len != (~nlen & 0xffff)) return Step::kDataError;
    if (br.len - br.pos < len) {
        // Data cut inside a stored block still gives the bytes it holds.
        if (!s->keep_cut) return Step::kFail;
        len = br.len - br.pos;
        if (s->room - s->out_pos < len) {
            s->room_short = true;
            return Step::kFail;
        }
        if (len > 0) std::memcpy(s->out + s->out_pos, br.in + br.pos, static_cast<size_t>(len));
        br.pos += len;
        s->out_pos += len;
        return Step::kFail;
    }
    if (s->room - s->out_pos < len) {
        s->room_short = true;
        return Step::kFail;
    }
    if (len > 0) std::memcpy(s->out + s->out_pos, br.in + br.pos, static_cast<size_t>(len));
    br.pos += len;
    s->out_pos += len;
    return Step::kOk;
}

// The order in which a dynamic block sends the code-length code's lengths.
constexpr uint8_t kOrder[kNumCodeLen] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Accepts a code built by construct (err is its result): over-subscribed
// codes never, incomplete ones only when every length is 0 or 1, that is,
// a single one-bit code (or none at all).
bool usable(const Huffman &h, int err, int n) {
    return err == 0 || (err > 0 && n == h.count[0] + h.count[1]);
}

// Dynamic block: the code counts, the code-length code, the run of
// literal/length and distance code lengths, then the block body.
Step dynamic(State *s) {
    BitReader &br = s->br;
    if (!need(br, 14)) return Step::kFail;
    const int nlen = static_cast<int>(take(br, 5)) + 257;
    const int ndist = static_cast<int>(take(br, 5)) + 1;
    const int ncode = static_cast<int>(take(br, 4)) + 4;
    if (nlen > kMaxLitLen || ndist > kMaxDist) return Step::kDataError;

    uint8_t lengths[kMaxLitLen + kMaxDist];
    uint8_t cl_lengths[kNumCodeLen] = {};
    for (int i = 0; i < ncode; i++) {
        if (!need(br, 3)) return Step::kFail;
        cl_lengths[kOrder[i]] = static_cast<uint8_t>(take(br, 3));
    }
    Huffman h;
    if (construct(h, cl_lengths, kNumCodeLen) != 0) return Step::kDataError;
    uint32_t cl_table[kCodeLenTableSize];
    const Table cl{cl_table, build_table(h, kCodeLenSym.data(), kCodeLenBits, true, cl_table,
                                         kCodeLenTableSize)};

    int index = 0;
    while (index < nlen + ndist) {
        uint32_t e;
        Step st = decode(br, cl, &e);
        if (st != Step::kOk) return st;
        const uint32_t sym = entry_value(e);
        if (sym < 16) {
            lengths[index++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t len = 0;
        int rep;
        if (sym == 16) {
            if (index == 0) return Step::kDataError;  // nothing to repeat
            len = lengths[index - 1];
            if (!need(br, 2)) return Step::kFail;
            rep = 3 + static_cast<int>(take(br, 2));
        } else if (sym == 17) {
            if (!need(br, 3)) return Step::kFail;
            rep = 3 + static_cast<int>(take(br, 3));
        } else {
            if (!need(br, 7)) return Step::kFail;
            rep = 11 + static_cast<int>(take(br, 7));
        }
        if (index + rep > nlen + ndist) return Step::kDataError;
        while (rep-- > 0) lengths[index++] = len;
    }

    if (lengths[256] == 0) return Step::kDataError;  // the block could never end

    uint32_t lit_table[kLitTableSize];
    uint32_t dist_table[kDistTableSize];
    int err = construct(h, lengths, nlen);
    if (!usable(h, err, nlen)) return Step::kDataError;
    // A table that does not fit cannot happen (see table_bound); refusing
    // the block keeps even that case inside the buffers.
    const Table lit{lit_table, build_table(h, kLitLenSym.data(), kLitBits, err == 0, lit_table,
                                           kLitTableSize)};
    if (lit.root == 0) return Step::kDataError;
    err = construct(h, lengths + nlen, ndist);
    if (!usable(h, err, ndist)) return Step::kDataError;
    const Table dist{dist_table, build_table(h, kDistSym.data(), kDistBits, err == 0, dist_table,
                                             kDistTableSize)};
    if (dist.root == 0) return Step::kDataError;

    return codes(s, lit, dist);
}

}  // namespace

int inflate_decompress(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t room,
                       int64_t *out_len) {
    bool room_short;
    return inflate_decompress_room(in, in_len, out, room, out_len, &room_short);
}

int inflate_decompress_room(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t room,
                            int64_t *out_len, bool *room_short) {
    return inflate_decompress_cut(in, in_len, out, room, out_len, room_short, nullptr);
}

int inflate_decompress_cut(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t room,
                           int64_t *out_len, bool *room_short, bool *cut) {
    *out_len = 0;
    *room_short = false;
    if (cut != nullptr) *cut = false;
    // The wrapper: enough bytes for the header, a room within the limit,
    // method 8, and no preset dictionary. The header check value and the
    // window size are not examined.
    if (in_len < 2) return -1;
    if (room > kInflateMaxRoom || room < 0) return -1;
    if ((in[0] & 0x0f) != 8) return -1;
    if (in[1] & 0x20) return -1;

    State s{};
    s.br.in = in + 2;
    s.br.len = in_len - 2;
    s.out = out;
    s.room = room;
    s.keep_cut = cut != nullptr;

    // Input that ran out (the room did not): with a cut flag, the call
    // succeeds with every item decoded whole before that point.
    auto ended_early = [&]() {
        if (!s.keep_cut) return -1;
        *cut = true;
        *out_len = s.out_pos;
        return 0;
    };
    bool last;
    do {
        if (!need(s.br, 3)) return ended_early();
        last = take(s.br, 1) != 0;
        const uint32_t type = take(s.br, 2);
        Step st;
        if (type == 0)
            st = stored(&s);
        else if (type == 1)
            st = codes(&s, Table{kFixed.lit.data(), kFixed.lit_root},
                       Table{kFixed.dist.data(), kFixed.dist_root});
        else if (type == 2)
            st = dynamic(&s);
        else
            st = Step::kDataError;  // type 3 is reserved
        if (st == Step::kFail) {
            *room_short = s.room_short;
            return s.room_short ? -1 : ended_early();
        }
        if (st == Step::kDataError) break;
    } while (!last);

    *out_len = s.out_pos;
    return 0;
}

}  // namespace inkveil
