// A tiny DEFLATE writer for building test streams bit by bit: stored,
// fixed and dynamic blocks with any code lengths we like, including the
// invalid ones a real compressor never produces.
#ifndef INKVEIL_TESTS_INFLATE_DEFLATE_WRITER_H
#define INKVEIL_TESTS_INFLATE_DEFLATE_WRITER_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dw {

// Collects bits least significant first, as the format packs them.
class BitWriter {
public:
    // A plain number of n bits, low bit first.
    void bits(uint32_t v, int n) {
        for (int i = 0; i < n; i++) bit((v >> i) & 1);
    }
    // A Huffman code of len bits, most significant bit first.
    void code(uint32_t c, int len) {
        for (int i = len - 1; i >= 0; i--) bit((c >> i) & 1);
    }
    // Pads with zero bits to the next byte boundary.
    void align() {
        while (nbits_ != 0) bit(0);
    }
    void byte(uint8_t b) {
        align();
        bytes_.push_back(static_cast<char>(b));
    }
    // The bytes so far, the partial last byte padded with zeros.
    std::string str() const {
        std::string s = bytes_;
        if (nbits_ != 0) s.push_back(static_cast<char>(acc_));
        return s;
    }

private:
    void bit(uint32_t b) {
        acc_ |= b << nbits_;
        if (++nbits_ == 8) {
            bytes_.push_back(static_cast<char>(acc_));
            acc_ = 0;
            nbits_ = 0;
        }
    }
    std::string bytes_;
    uint32_t acc_ = 0;
    int nbits_ = 0;
};

// A canonical code given by its lengths (0 = symbol unused).
struct Code {
    std::vector<int> len;
    std::vector<uint32_t> code;
};

inline Code make_code(const std::vector<int> &lengths) {
    Code c{lengths, std::vector<uint32_t>(lengths.size(), 0)};
    int count[16] = {};
    for (int l : lengths) count[l]++;
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t v = 0;
    for (int l = 1; l < 16; l++) {
        v = (v + count[l - 1]) << 1;
        next[l] = v;
    }
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s] != 0) c.code[s] = next[lengths[s]]++;
    return c;
}

inline void put(BitWriter &w, const Code &c, int sym) {
    if (sym < 0 || static_cast<size_t>(sym) >= c.len.size() || c.len[sym] == 0)
        throw std::logic_error("symbol without a code");
    w.code(c.code[sym], c.len[sym]);
}

inline Code fixed_litlen() {
    std::vector<int> l(288);
    for (int s = 0; s < 288; s++) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return make_code(l);
}
inline Code fixed_dist() { return make_code(std::vector<int>(30, 5)); }

constexpr int kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Symbol (257-285) for a copy length 3-258.
inline int length_symbol(int len) {
    for (int i = 28; i >= 0; i--)
        if (len >= kLenBase[i]) return 257 + i;
    throw std::logic_error("bad length");
}
// Symbol (0-29) for a distance 1-32768.
inline int distance_symbol(int dist) {
    for (int i = 29; i >= 0; i--)
        if (dist >= kDistBase[i]) return i;
    throw std::logic_error("bad distance");
}

inline void put_match(BitWriter &w, const Code &lit, const Code &dist, int len, int distance) {
    int ls = length_symbol(len);
    put(w, lit, ls);
    w.bits(static_cast<uint32_t>(len - kLenBase[ls - 257]), kLenExtra[ls - 257]);
    int ds = distance_symbol(distance);
    put(w, dist, ds);
    w.bits(static_cast<uint32_t>(distance - kDistBase[ds]), kDistExtra[ds]);
}

// Block header bits.
inline void block_header(BitWriter &w, bool final, int type) {
    w.bits(final ? 1 : 0, 1);
    w.bits(static_cast<uint32_t>(type), 2);
}

inline void stored_block(BitWriter &w, bool final, const std::string &data) {
    block_header(w, final, 0);
    w.align();
    uint32_t n = static_cast<uint32_t>(data.size());
    w.bits(n, 16);
    w.bits(~n & 0xffff, 16);
    for (char c : data) w.byte(static_cast<uint8_t>(c));
}

constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Start of a dynamic block: the three counts exactly as given (so they may
// be out of range), then ncode code-length code lengths in transmission
// order, taken from cl_len (indexed by symbol).
inline void dynamic_start(BitWriter &w, bool final, int nlen, int ndist, int ncode,
                          const std::vector<int> &cl_len) {
    block_header(w, final, 2);
    w.bits(static_cast<uint32_t>(nlen - 257), 5);
    w.bits(static_cast<uint32_t>(ndist - 1), 5);
    w.bits(static_cast<uint32_t>(ncode - 4), 4);
    for (int i = 0; i < ncode; i++) w.bits(static_cast<uint32_t>(cl_len[kOrder[i]]), 3);
}

// A complete code-length code for every symbol: 13 of 4 bits and the six
// least common ones (13, 14, 15, 16, 17, 18) of 5 bits.
inline std::vector<int> standard_cl_lengths() {
    std::vector<int> l(19, 4);
    for (int s = 13; s < 19; s++) l[s] = 5;
    return l;
}

// A whole dynamic block header for the given literal/length and distance
// code lengths, each length sent as a plain symbol 0-15.
inline void dynamic_header(BitWriter &w, bool final, const std::vector<int> &litlen,
                           const std::vector<int> &dist) {
    std::vector<int> cl = standard_cl_lengths();
    dynamic_start(w, final, static_cast<int>(litlen.size()), static_cast<int>(dist.size()), 19, cl);
    Code clc = make_code(cl);
    for (int l : litlen) put(w, clc, l);
    for (int l : dist) put(w, clc, l);
}

// The RFC 1950 header in front of raw DEFLATE bytes (no trailer).
inline std::string wrap(const std::string &deflate) { return std::string("\x78\x9c", 2) + deflate; }

}  // namespace dw

#endif
