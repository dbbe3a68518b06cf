// The run-length decoder: literal and repeated runs at their extremes, the
// end marker, the limit and data cut inside a run.
#include <gtest/gtest.h>

#include <string>

#include "decode/runlength.h"

namespace {

using namespace inkveil;

TEST(RunLength, RunsEndAndFailures) {
    const std::string lit128 = std::string(1, '\x7f') + std::string(128, 'L');
    // A length byte n up to 127 copies the next n + 1 bytes, and one from 129 repeats the next
    // byte 257 - n times: 0x02 copies 3, 0xfe (254) gives 3 and 0x81 (129) gives 128. Inputs with
    // a zero byte need the explicit size, or the string would end there.
    struct Case {
        std::string in;
        int rc;
        std::string out;
    } cases[] = {
        {"", kDecodeOk, ""},
        {std::string("\x00" "A\x80", 3), kDecodeOk, "A"},
        {std::string("\x02" "abc\xfe" "Z\x80" "junk", 10), kDecodeOk, "abcZZZ"},
        {std::string("\x81" "q", 2), kDecodeOk, std::string(128, 'q')},   // longest repeat
        {lit128, kDecodeOk, std::string(128, 'L')},                          // longest literal
        {std::string("\x01" "ab\xfd" "c", 5), kDecodeOk, "abcccc"},         // no end marker
        {std::string("\x80" "\x00" "A", 3), kDecodeOk, ""},
        {std::string("\x03" "abc", 4), kDecodeBadData, ""},                  // literal cut short
        {std::string("\x00" "A\xff", 3), kDecodeBadData, ""},                // repeat of nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        GrowBuf out;
        buf_str(&out, "pre");
        int rc = runlength_decode(reinterpret_cast<const uint8_t *>(c.in.data()),
                                  static_cast<int64_t>(c.in.size()), 1 << 20, &out);
        EXPECT_EQ(rc, c.rc);
        // Comparing the whole buffer shows that a failure also takes back what earlier runs wrote:
        // in the last case "A" is decoded before the repeat that lacks its byte, and only "pre"
        // may remain.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data), static_cast<size_t>(out.length)),
                  "pre" + c.out);
        EXPECT_EQ(out.data[out.length], 0);
    }
    GrowBuf out;
    // Two repeats of 128 make 256 bytes. With a limit of 255 the first fits and the second does
    // not.
    const std::string two = "\x81q\x81q";
    EXPECT_EQ(runlength_decode(reinterpret_cast<const uint8_t *>(two.data()), 4, 255, &out),
              kDecodeOverLimit);
    EXPECT_EQ(out.length, 0);
    // The same buffer is used again after the failure, and a limit equal to the output is enough.
    EXPECT_EQ(runlength_decode(reinterpret_cast<const uint8_t *>(two.data()), 4, 256, &out), kDecodeOk);
    EXPECT_EQ(out.length, 256);
}

}  // namespace
