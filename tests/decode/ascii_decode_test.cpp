// Golden vectors for the hexadecimal and base-85 decoders, called directly
// with a room the test chooses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/ascii_decode.h"

namespace {

using inkveil::ascii85_decode;
using inkveil::asciihex_decode;

struct Vector {
    std::string in;
    bool ok;
    std::string out;  // expected bytes when ok
};

using Decoder = int (*)(const uint8_t *, int64_t, uint8_t *, int64_t, int64_t *);

void check_table(Decoder decode, const std::vector<Vector> &table) {
    for (const Vector &v : table) {
        SCOPED_TRACE("input '" + v.in + "'");
        std::vector<uint8_t> out(v.in.size() + 64, 0xEE);
        int64_t got = -7;
        int rc = decode(reinterpret_cast<const uint8_t *>(v.in.data()),
                        static_cast<int64_t>(v.in.size()), out.data(),
                        static_cast<int64_t>(out.size()), &got);
        if (v.ok) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), static_cast<size_t>(got)),
                      v.out);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(got, 0);
        }
    }
}

TEST(AsciiHex, GoldenVectors) {
    check_table(asciihex_decode, {
        {"48656C6C6F>", true, "Hello"},
        {"4 8 6>", true, std::string("\x48\x60", 2)},
        {"486", true, std::string("\x48\x60", 2)},   // no end marker, odd digit
        {"6a6B", true, "jk"},                          // both letter cases
        {"", true, ""},
        {">", true, ""},
        {"41>zz", true, "A"},                          // after '>' nothing is read
        {std::string("4\0" "1\t\n\f\r 42", 10), true, "AB"},  // all six white-space bytes
        {"48 zz", false, ""},
        {"4\x0b" "1", false, ""},                      // VT is not PDF white space
        {"4g", false, ""},
        {"41\x80", false, ""},
    });
}

TEST(Ascii85, GoldenVectors) {
    check_table(ascii85_decode, {
        {"87cURDZ~>", true, "Hello"},
        {"87cU RDZ", true, "Hello"},                   // no end marker
        {"87cURDZ~> junk", true, "Hello"},
        {"87cURDZ~", true, "Hello"},                   // '~' alone ends the data
        {std::string("87cU\r\nRD\0Z~>", 12), true, "Hello"},
        {"z~>", true, std::string(4, '\0')},
        {"!!~>", true, std::string(1, '\0')},
        {"s8W-!~>", true, "\xFF\xFF\xFF\xFF"},
        {"uuuuu~>", true, "\x08\x78\x0E\xC4"},         // 85^5 - 1 wraps modulo 2^32
        {"!!!!!z!!", true, std::string(9, '\0')},
        {"", true, ""},
        {"~>", true, ""},
        {"<~87cURDZ~>", false, ""},                    // no opening marker: '<' is a digit, '~' ends
        {"9~>", false, ""},                            // one pending digit
        {"!z~>", false, ""},                           // 'z' inside a group
        {"87cUv", false, ""},                          // above 'u'
        {"87\x0b" "cU", false, ""},                    // control byte that is not white space
        {"87\xff", false, ""},
    });
    // '<~87cURDZ~>' is rejected for the pending single digit '<' left before
    // '~'; a longer run shows '<' decodes as an ordinary digit.
    uint8_t out[8];
    int64_t got = 0;
    ASSERT_EQ(ascii85_decode(reinterpret_cast<const uint8_t *>("<<<<<"), 5, out, 8, &got), 0);
    EXPECT_EQ(got, 4);
}

TEST(AsciiDecoders, OutputBeyondRoomIsInvalid) {
    uint8_t out[8];
    int64_t got = 0;
    auto in = [](const char *s) { return reinterpret_cast<const uint8_t *>(s); };
    // Exactly the room succeeds, one byte more fails, for each kind of write.
    EXPECT_EQ(asciihex_decode(in("414243"), 6, out, 3, &got), 0);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(asciihex_decode(in("414243"), 6, out, 2, &got), -1);
    EXPECT_EQ(asciihex_decode(in("4142434"), 7, out, 3, &got), -1);  // the odd last digit
    EXPECT_EQ(ascii85_decode(in("zz"), 2, out, 8, &got), 0);
    EXPECT_EQ(got, 8);
    EXPECT_EQ(ascii85_decode(in("zz"), 2, out, 7, &got), -1);
    EXPECT_EQ(ascii85_decode(in("87cURDZ"), 7, out, 5, &got), 0);
    EXPECT_EQ(ascii85_decode(in("87cURDZ"), 7, out, 4, &got), -1);  // the padded last group
    EXPECT_EQ(ascii85_decode(in("87cUR"), 5, out, 3, &got), -1);    // a full group
    EXPECT_EQ(got, 0);
}

}  // namespace
