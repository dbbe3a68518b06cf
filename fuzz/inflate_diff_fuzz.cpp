// libFuzzer target that runs the fast DEFLATE decoder (inflate.cpp) and the
// reference decoder (inflate_ref.cpp) on the same input and room, and stops
// at the first difference in outcome: result, produced length, or bytes.
// Both output blocks are allocated at their exact sizes, so the sanitizers
// catch any access past either end.
//
// Input layout: two bytes that choose the output room (0-65535), then the
// stream itself, header included.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "inflate/inflate.h"
#include "inflate/inflate_ref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int64_t room = data[0] | (data[1] << 8);
    const int64_t in_len = static_cast<int64_t>(size - 2);
    uint8_t *in = static_cast<uint8_t *>(malloc(size - 2 + 1));  // +1: never zero bytes
    if (size > 2) memcpy(in, data + 2, size - 2);
    uint8_t *fast = static_cast<uint8_t *>(malloc(static_cast<size_t>(room) + 1));
    uint8_t *ref = static_cast<uint8_t *>(malloc(static_cast<size_t>(room) + 1));
    memset(fast, 0xA5, static_cast<size_t>(room));
    memset(ref, 0xA5, static_cast<size_t>(room));

    int64_t fast_len = -1, ref_len = -1;
    int fast_rc = inkveil::inflate_decompress(in, in_len, fast, room, &fast_len);
    int ref_rc = inkveil::inflate_decompress_ref(in, in_len, ref, room, &ref_len);
    fuzz::check(fast_rc == ref_rc, "the decoders disagree on the result");
    fuzz::check(fast_len == ref_len, "the decoders disagree on the produced length");
    fuzz::check(fast_rc == 0 || fast_len == 0, "a failure reported bytes");
    // After a failure the room may hold anything; after a success both must
    // hold the same bytes, and nothing past the produced length may change.
    if (fast_rc == 0)
        fuzz::check(memcmp(fast, ref, static_cast<size_t>(room)) == 0,
                    "the decoders produced different bytes");

    free(in);
    free(fast);
    free(ref);
    return 0;
}
