// The LZW decoder: a vector worked out by hand, round trips through the
// test's own encoder across every code width and table reset, and the
// failures.
#include <gtest/gtest.h>

#include <string>

#include "decode/lzw.h"
#include "lzw_writer.h"

namespace {

using namespace inkveil;

struct Decoded {
    int rc;
    std::string bytes;
};

Decoded run(const std::string &in, bool early = true, int64_t limit = INT64_C(1) << 30) {
    GrowBuf out;
    buf_str(&out, "pre");
    const int rc = lzw_decode(reinterpret_cast<const uint8_t *>(in.data()),
                              static_cast<int64_t>(in.size()), early, limit, &out);
    EXPECT_EQ(out.data[out.length], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data), 3), "pre");
    return {rc, std::string(reinterpret_cast<char *>(out.data) + 3, static_cast<size_t>(out.length - 3))};
}

// Text whose dictionary fills: varied enough that the table keeps growing.
std::string varied(size_t n) {
    std::string s;
    uint32_t x = 12345;
    while (s.size() < n) {
        x = x * 1103515245 + 12345;
        s += static_cast<char>('a' + (x >> 16) % 7);
        if ((x >> 24) % 5 == 0) s += "BT /F1 12 Tf (Hello) Tj ET\n";
    }
    return s;
}

TEST(Lzw, HandWorkedVector) {
    // "-----A---B" as codes 256 45 258 258 65 259 66 257, nine bits each.
    const std::string in("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9);
    Decoded d = run(in);
    EXPECT_EQ(d.rc, kDecodeOk);
    EXPECT_EQ(d.bytes, "-----A---B");
    // Without the end code (one bit of it is left): the input just stops.
    EXPECT_EQ(run(in.substr(0, 8)).bytes, "-----A---B");
}

TEST(Lzw, RoundTripsAcrossWidthsAndResets) {
    struct Case {
        size_t size;
        lzww::Options o;
    } cases[] = {
        {0, {}},
        {1, {}},
        {600, {}},                       // into 10 bits
        {5000, {}},                      // 12 bits
        {200000, {}},                    // many table resets
        {200000, {false, true, true}},   // early change off
        {60000, {true, false, true}},    // a full table that is never cleared
        {60000, {false, false, true}},
        {3000, {true, true, false}},     // no end code
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " early " << c.o.early_change << " clear "
                                        << c.o.clear_when_full << " end " << c.o.end_code);
        const std::string text = varied(c.size);
        Decoded d = run(lzww::encode(text, c.o), c.o.early_change);
        ASSERT_EQ(d.rc, kDecodeOk);
        EXPECT_EQ(d.bytes, text);
    }
    // Read with the wrong early-change setting, a long stream goes wrong.
    const std::string text = varied(5000);
    Decoded wrong = run(lzww::encode(text), false);
    EXPECT_TRUE(wrong.rc != kDecodeOk || wrong.bytes != text);
}

TEST(Lzw, RunsOfOneByteUseTheEntryBeingMade) {
    // Every code after the first names the entry the decoder is making.
    const std::string text(10000, 'x');
    EXPECT_EQ(run(lzww::encode(text)).bytes, text);
}

TEST(Lzw, FailuresLeaveTheBufferAsItWas) {
    // 9-bit codes, packed by hand: 256 then the given codes.
    auto codes = [](std::initializer_list<int> list) {
        std::string out;
        uint32_t acc = 0;
        int n = 0;
        for (int c : list) {
            acc = (acc << 9) | static_cast<uint32_t>(c);
            n += 9;
            while (n >= 8) {
                out.push_back(static_cast<char>((acc >> (n - 8)) & 0xff));
                n -= 8;
            }
        }
        if (n) out.push_back(static_cast<char>((acc << (8 - n)) & 0xff));
        return out;
    };
    EXPECT_EQ(run(codes({256, 65, 66, 257})).bytes, "AB");
    EXPECT_EQ(run(codes({256, 258})).rc, kDecodeBadData);          // nothing to make it from
    EXPECT_EQ(run(codes({65, 300})).rc, kDecodeBadData);           // beyond the next entry
    EXPECT_EQ(run(codes({65, 66, 256, 259})).rc, kDecodeBadData);  // after a clear
    EXPECT_EQ(run(codes({65, 259, 257})).rc, kDecodeBadData);
    Decoded tail = run(codes({65, 66, 257, 67}));                  // after the end: ignored
    EXPECT_EQ(tail.bytes, "AB");

    const std::string text(5000, 'x');
    EXPECT_EQ(run(lzww::encode(text), true, 4999).rc, kDecodeOverLimit);
    EXPECT_EQ(run(lzww::encode(text), true, 5000).bytes, text);
}

}  // namespace
