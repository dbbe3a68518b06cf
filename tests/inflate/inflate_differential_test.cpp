// The fast decoder held against the reference decoder on many generated and
// damaged streams: random blocks with random (often very long) codes, zlib
// output, and their truncations, bit flips and overwritten bytes, each at
// several output rooms. Both must give the same result, produced length and
// bytes every time; the sanitizer build also checks that neither reads or
// writes outside its buffers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "deflate_writer.h"
#include "inflate_support.h"

namespace {

using dw::BitWriter;
using dw::Code;

// Random complete code lengths for `used` leaves (used >= 2), at most
// max_len bits. Splitting the newest leaf again and again makes long chains,
// so codes of the full 15 bits are common.
std::vector<int> random_depths(std::mt19937 &rng, int used, int max_len) {
    std::vector<int> depth = {0};
    size_t newest = 0;
    while (static_cast<int>(depth.size()) < used) {
        size_t i = rng() % 2 ? newest : rng() % depth.size();
        if (depth[i] >= max_len) {
            // Find any leaf that can still split.
            i = depth.size();
            for (size_t j = 0; j < depth.size(); j++)
                if (depth[j] < max_len) i = j;
        }
        depth[i]++;
        depth.push_back(depth[i]);
        newest = rng() % 2 ? i : depth.size() - 1;
    }
    return depth;
}

// Lengths for an alphabet of n symbols where `used` of them (always
// including `required`, if >= 0) get codes of a random complete code. A
// single used symbol gets a one-bit code; zero used leaves all lengths 0.
std::vector<int> random_lengths(std::mt19937 &rng, int n, int used, int required, int max_len) {
    std::vector<int> lengths(static_cast<size_t>(n), 0);
    if (used == 0) return lengths;
    std::vector<int> syms(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) syms[static_cast<size_t>(i)] = i;
    std::shuffle(syms.begin(), syms.end(), rng);
    if (required >= 0) {
        auto it = std::find(syms.begin(), syms.end(), required);
        std::iter_swap(syms.begin(), it);
    }
    if (used == 1) {
        lengths[static_cast<size_t>(syms[0])] = 1;
        return lengths;
    }
    std::vector<int> depth = random_depths(rng, used, max_len);
    for (int i = 0; i < used; i++) lengths[static_cast<size_t>(syms[static_cast<size_t>(i)])] = depth[static_cast<size_t>(i)];
    return lengths;
}

// Sends the literal/length and distance lengths as one run, using repeat
// symbols 16, 17 and 18 where they fit (and sometimes not where they would),
// with a random complete code-length code over the symbols it needs.
void write_dynamic_header(std::mt19937 &rng, BitWriter &w, bool final, const std::vector<int> &lit,
                          const std::vector<int> &dist) {
    std::vector<int> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    std::vector<std::pair<int, int>> syms;  // symbol, extra value
    for (size_t i = 0; i < all.size();) {
        size_t run = 1;
        while (i + run < all.size() && all[i + run] == all[i]) run++;
        if (all[i] == 0 && run >= 11 && rng() % 4) {
            size_t r = std::min<size_t>(run, 138);
            syms.push_back({18, static_cast<int>(r - 11)});
            i += r;
        } else if (all[i] == 0 && run >= 3 && rng() % 4) {
            size_t r = std::min<size_t>(run, 10);
            syms.push_back({17, static_cast<int>(r - 3)});
            i += r;
        } else if (i > 0 && all[i] == all[i - 1] && run >= 3 && rng() % 4) {
            size_t r = std::min<size_t>(run, 6);
            syms.push_back({16, static_cast<int>(r - 3)});
            i += r;
        } else {
            syms.push_back({all[i], 0});
            i++;
        }
    }
    std::vector<int> needed;
    for (auto [s, e] : syms)
        if (std::find(needed.begin(), needed.end(), s) == needed.end()) needed.push_back(s);
    while (needed.size() < 2) needed.push_back(needed[0] == 0 ? 1 : 0);
    std::vector<int> depth = random_depths(rng, static_cast<int>(needed.size()), 7);
    std::vector<int> cl(19, 0);
    for (size_t i = 0; i < needed.size(); i++) cl[static_cast<size_t>(needed[i])] = depth[i];
    int ncode = 4;
    for (int i = 0; i < 19; i++)
        if (cl[static_cast<size_t>(dw::kOrder[i])] != 0) ncode = std::max(ncode, i + 1);
    if (rng() % 4 == 0) ncode = 19;
    dw::dynamic_start(w, final, static_cast<int>(lit.size()), static_cast<int>(dist.size()), ncode, cl);
    Code clc = dw::make_code(cl);
    for (auto [s, e] : syms) {
        dw::put(w, clc, s);
        if (s == 16) w.bits(static_cast<uint32_t>(e), 2);
        if (s == 17) w.bits(static_cast<uint32_t>(e), 3);
        if (s == 18) w.bits(static_cast<uint32_t>(e), 7);
    }
}

// Random items for one Huffman block, appended to expected.
void write_items(std::mt19937 &rng, BitWriter &w, const Code &lit, const Code &dist,
                 std::string &expected, int items) {
    std::vector<int> lit_syms, len_syms, dist_syms;
    for (size_t s = 0; s < lit.len.size(); s++) {
        if (lit.len[s] == 0) continue;
        if (s < 256) lit_syms.push_back(static_cast<int>(s));
        if (s > 256 && s < 286) len_syms.push_back(static_cast<int>(s));
    }
    for (size_t s = 0; s < dist.len.size(); s++)
        if (dist.len[s] != 0) dist_syms.push_back(static_cast<int>(s));
    for (int k = 0; k < items; k++) {
        bool can_copy = !len_syms.empty() && !dist_syms.empty() && !expected.empty();
        if (can_copy && (lit_syms.empty() || rng() % 3 == 0)) {
            int ls = len_syms[rng() % len_syms.size()] - 257;
            int len = dw::kLenBase[ls] + static_cast<int>(rng() % (1u << dw::kLenExtra[ls]));
            int ds = -1, distance = 0;
            for (int tries = 0; tries < 8 && ds < 0; tries++) {
                int s = dist_syms[rng() % dist_syms.size()];
                int d = dw::kDistBase[s] + static_cast<int>(rng() % (1u << dw::kDistExtra[s]));
                if (d <= static_cast<int>(expected.size())) ds = s, distance = d;
            }
            if (ds < 0) continue;
            dw::put(w, lit, 257 + ls);
            w.bits(static_cast<uint32_t>(len - dw::kLenBase[ls]), dw::kLenExtra[ls]);
            dw::put(w, dist, ds);
            w.bits(static_cast<uint32_t>(distance - dw::kDistBase[ds]), dw::kDistExtra[ds]);
            for (int i = 0; i < len; i++) expected.push_back(expected[expected.size() - static_cast<size_t>(distance)]);
        } else if (!lit_syms.empty()) {
            int s = lit_syms[rng() % lit_syms.size()];
            dw::put(w, lit, s);
            expected.push_back(static_cast<char>(s));
        }
    }
    dw::put(w, lit, 256);
}

// A whole random stream of 1-4 blocks; its decoded bytes go to expected.
std::string random_stream(std::mt19937 &rng, std::string &expected) {
    BitWriter w;
    int blocks = 1 + static_cast<int>(rng() % 4);
    for (int b = 0; b < blocks; b++) {
        bool final = b == blocks - 1;
        int kind = static_cast<int>(rng() % 5);
        if (kind == 0) {
            std::string data(rng() % 300, '\0');
            for (char &c : data) c = static_cast<char>(rng());
            dw::stored_block(w, final, data);
            expected += data;
        } else if (kind == 1) {
            dw::block_header(w, final, 1);
            write_items(rng, w, dw::fixed_litlen(), dw::fixed_dist(), expected, static_cast<int>(rng() % 400));
        } else {
            int nlen = 257 + static_cast<int>(rng() % 30);
            int ndist = 1 + static_cast<int>(rng() % 30);
            int lit_used = rng() % 10 == 0 ? 1 : 2 + static_cast<int>(rng() % static_cast<unsigned>(nlen - 1));
            int dist_used = static_cast<int>(rng() % static_cast<unsigned>(ndist + 1));
            std::vector<int> lit = random_lengths(rng, nlen, lit_used, 256, 15);
            std::vector<int> dist = random_lengths(rng, ndist, dist_used, -1, 15);
            write_dynamic_header(rng, w, final, lit, dist);
            write_items(rng, w, dw::make_code(lit), dw::make_code(dist), expected, static_cast<int>(rng() % 600));
        }
    }
    std::string z = dw::wrap(w.str());
    if (rng() % 2) z += std::string("\x12\x34\x56\x78", 4);  // a checksum that is never checked
    return z;
}

// Damaged copies of a stream.
std::vector<std::string> damage(std::mt19937 &rng, const std::string &z) {
    std::vector<std::string> out;
    for (int i = 0; i < 3; i++) out.push_back(z.substr(0, rng() % (z.size() + 1)));
    for (int i = 0; i < 4; i++) {
        std::string s = z;
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; f++) {
            size_t bit = 16 + rng() % ((s.size() - 2) * 8);
            s[bit / 8] = static_cast<char>(s[bit / 8] ^ (1 << (bit % 8)));
        }
        out.push_back(s);
    }
    {
        std::string s = z;
        size_t at = 2 + rng() % (s.size() - 2);
        size_t n = std::min<size_t>(s.size() - at, 1 + rng() % 8);
        for (size_t i = 0; i < n; i++) s[at + i] = static_cast<char>(rng());
        out.push_back(s);
    }
    return out;
}

// Both decoders at the exact room, a random smaller one and a generous one.
void compare_at_rooms(std::mt19937 &rng, const std::string &z, int64_t size) {
    inflate_test::run_both(z, size);
    inflate_test::run_both(z, size * 2 + 300);
    if (size > 0) inflate_test::run_both(z, static_cast<int64_t>(rng() % static_cast<uint64_t>(size)));
}

TEST(InflateDifferential, GeneratedStreams) {
    for (uint32_t seed = 0; seed < 1500; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::string expected;
        std::string z = random_stream(rng, expected);
        inflate_test::Outcome o = inflate_test::run_both(z, static_cast<int64_t>(expected.size()));
        ASSERT_EQ(o.rc, 0);
        ASSERT_TRUE(o.bytes == expected);
        compare_at_rooms(rng, z, static_cast<int64_t>(expected.size()));
        for (const std::string &d : damage(rng, z)) compare_at_rooms(rng, d, static_cast<int64_t>(expected.size()));
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(InflateDifferential, DamagedZlibStreams) {
    for (uint32_t seed = 0; seed < 300; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        size_t n = rng() % 6000;
        std::string data(n, '\0');
        int alphabet = 2 + static_cast<int>(rng() % 200);
        for (size_t i = 0; i < n; i++)
            data[i] = i > 20 && rng() % 3 == 0 ? data[i - 1 - rng() % 20] : static_cast<char>(rng() % static_cast<unsigned>(alphabet));
        z_stream zs{};
        int strategy = static_cast<int>(rng() % 5);
        ASSERT_EQ(deflateInit2(&zs, static_cast<int>(rng() % 10), Z_DEFLATED, 15, 1 + static_cast<int>(rng() % 9), strategy), Z_OK);
        std::string z(deflateBound(&zs, static_cast<uLong>(n)) + 16, '\0');
        zs.next_in = reinterpret_cast<Bytef *>(data.data());
        zs.avail_in = static_cast<uInt>(n);
        zs.next_out = reinterpret_cast<Bytef *>(z.data());
        zs.avail_out = static_cast<uInt>(z.size());
        ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        z.resize(zs.total_out);
        deflateEnd(&zs);

        inflate_test::Outcome o = inflate_test::run_both(z, static_cast<int64_t>(n));
        ASSERT_EQ(o.rc, 0);
        ASSERT_TRUE(o.bytes == data);
        for (const std::string &d : damage(rng, z)) compare_at_rooms(rng, d, static_cast<int64_t>(n));
        if (::testing::Test::HasFailure()) return;
    }
}

// Random bytes behind a valid header: mostly data errors and exhausted
// input, at every kind of place.
TEST(InflateDifferential, RandomBytes) {
    std::mt19937 rng(77);
    for (int i = 0; i < 3000; i++) {
        std::string s = std::string("\x78\x9c", 2);
        size_t n = rng() % 64;
        for (size_t k = 0; k < n; k++) s.push_back(static_cast<char>(rng()));
        // Bias the first block towards fixed and dynamic types.
        if (n > 0 && rng() % 2) s[2] = static_cast<char>((s[2] & ~6) | (rng() % 2 ? 2 : 4));
        inflate_test::run_both(s, static_cast<int64_t>(rng() % 2000));
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
