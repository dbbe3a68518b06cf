// Shared helpers of the inflate tests: run a decoder into a buffer of
// exactly the room given, and run both decoders and demand that they agree.
#ifndef INKVEIL_TESTS_INFLATE_SUPPORT_H
#define INKVEIL_TESTS_INFLATE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "inflate/inflate.h"
#include "inflate/inflate_ref.h"

namespace inflate_test {

using DecodeFn = int (*)(const uint8_t *, int64_t, uint8_t *, int64_t, int64_t *);

struct Outcome {
    int rc;
    int64_t len;
    std::string bytes;  // the produced bytes (on success)
    std::vector<uint8_t> buffer;  // the whole output buffer afterwards
};

constexpr uint8_t kCanary = 0xA5;

// Decodes into a heap buffer of exactly room bytes, prefilled with a canary
// so that writes past the produced length show. The input is copied into
// its own exact-size block so that any over-read hits the sanitizer.
inline Outcome run(DecodeFn fn, const std::string &input, int64_t room) {
    std::vector<uint8_t> in(input.begin(), input.end());
    Outcome o;
    o.buffer.assign(static_cast<size_t>(room), kCanary);
    o.len = -7;
    o.rc = fn(in.empty() ? nullptr : in.data(), static_cast<int64_t>(in.size()),
              o.buffer.empty() ? nullptr : o.buffer.data(), room, &o.len);
    if (o.rc == 0 && o.len >= 0 && o.len <= room)
        o.bytes.assign(reinterpret_cast<const char *>(o.buffer.data()), static_cast<size_t>(o.len));
    return o;
}

// Runs both decoders on the same input and room and checks that they give
// the same outcome: same result, same length, and on success the same
// buffer contents throughout (so neither writes past what it produced).
// Returns the fast decoder's outcome.
inline Outcome run_both(const std::string &input, int64_t room) {
    Outcome fast = run(inkveil::inflate_decompress, input, room);
    Outcome ref = run(inkveil::inflate_decompress_ref, input, room);
    EXPECT_EQ(fast.rc, ref.rc) << "room " << room << " input size " << input.size();
    EXPECT_EQ(fast.len, ref.len) << "room " << room << " input size " << input.size();
    if (fast.rc == 0 && ref.rc == 0) {
        EXPECT_TRUE(fast.buffer == ref.buffer) << "output differs, room " << room;
        for (size_t i = static_cast<size_t>(fast.len); i < fast.buffer.size(); i++) {
            if (fast.buffer[i] != kCanary) {
                ADD_FAILURE() << "byte " << i << " past the produced length was written";
                break;
            }
        }
    }
    if (fast.rc != 0) {
        EXPECT_EQ(fast.len, 0);
    }
    return fast;
}

}  // namespace inflate_test

#endif
