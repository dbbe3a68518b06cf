// DEFLATE both ways: the compressor's output read back exactly by the
// library's own inflate at every level and over sizes that cross its block
// boundaries, and the growing decoder on streams that inflate far past their
// first room, past a limit, or not at all.
#include <gtest/gtest.h>

#include <string>

#include "decode/flate_decode.h"
#include "decode/flate_encode.h"
#include "inflate/inflate.h"
#include "support/testutil.h"

namespace {

using namespace inkveil;

const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }
int64_t size(const std::string &s) { return static_cast<int64_t>(s.size()); }

std::string noise(size_t n, uint32_t seed, int alphabet) {
    std::string s(n, '\0');
    for (char &c : s) {
        seed = seed * 1664525 + 1013904223;
        c = static_cast<char>(alphabet ? 'a' + (seed >> 24) % alphabet : seed >> 24);
    }
    return s;
}

TEST(FlateEncode, RoundTripsThroughOwnInflate) {
    const std::string inputs[] = {
        "", "x", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET\n", std::string(1 << 20, '\0'),
        noise(100000, 1, 0),    // incompressible: stored blocks
        noise(300000, 2, 5),    // compressible, several blocks
    };
    for (const std::string &in : inputs) {
        for (int level : {0, 1, 3, 6, 9, 12, 99}) {
            SCOPED_TRACE(testing::Message() << in.size() << " bytes, level " << level);
            GrowBuf z;
            buf_str(&z, "prefix");
            ASSERT_EQ(flate_encode(bytes(in), size(in), level, &z), 0);
            ASSERT_EQ(std::string(reinterpret_cast<char *>(z.data), 6), "prefix");
            EXPECT_EQ(z.data[z.length], 0);
            std::string back(in.size() + 1, '\0');
            int64_t got = -1;
            ASSERT_EQ(inflate_decompress(z.data + 6, z.length - 6, reinterpret_cast<uint8_t *>(back.data()),
                                         size(back), &got),
                      0);
            back.resize(static_cast<size_t>(got));
            EXPECT_EQ(back, in);
        }
    }
    // Nothing at all, even without a pointer, is a valid empty stream.
    GrowBuf z;
    ASSERT_EQ(flate_encode(nullptr, 0, 3, &z), 0);
    uint8_t one;
    int64_t got = -1;
    EXPECT_EQ(inflate_decompress(z.data, z.length, &one, 1, &got), 0);
    EXPECT_EQ(got, 0);
}

struct Inflated {
    int rc;
    std::string bytes;
};

Inflated grow(const std::string &z, int64_t limit) {
    GrowBuf out;
    buf_str(&out, "pre");
    const int rc = flate_decode(bytes(z), size(z), limit, &out);
    Inflated r{rc, {}};
    if (out.data != nullptr) {
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data), 3), "pre");
        EXPECT_EQ(out.data[out.length], 0);
        r.bytes.assign(reinterpret_cast<char *>(out.data) + 3, static_cast<size_t>(out.length - 3));
    }
    return r;
}

TEST(FlateDecode, RoomGrowsUpToTheLimit) {
    // About 1000 to 1: far past the first room of four times the input.
    const std::string big(8 << 20, 'q');
    const std::string z = testutil::zlib_compress(big);
    ASSERT_LT(z.size() * 500, big.size());
    Inflated r = grow(z, INT64_C(1) << 40);  // clamped to inflate's cap
    EXPECT_EQ(r.rc, kDecodeOk);
    EXPECT_EQ(r.bytes, big);
    EXPECT_EQ(grow(z, size(big)).bytes, big);  // exactly enough
    Inflated over = grow(z, size(big) - 1);
    EXPECT_EQ(over.rc, kDecodeOverLimit);
    EXPECT_EQ(over.bytes, "");

    // A stream cut short gives what inflated, as readers show it.
    Inflated cut = grow(z.substr(0, z.size() / 2), INT64_C(1) << 30);
    EXPECT_EQ(cut.rc, kDecodeOk);
    EXPECT_GT(cut.bytes.size(), 0u);
    EXPECT_LT(cut.bytes.size(), big.size());
    EXPECT_EQ(cut.bytes, std::string(cut.bytes.size(), 'q'));
    EXPECT_EQ(grow("\x78", 1 << 20).rc, kDecodeBadData);
    EXPECT_EQ(grow("", 1 << 20).rc, kDecodeBadData);
}

}  // namespace
