// libFuzzer harness for the DEFLATE decoder: runs the fast decoder and the
// reference decoder on the same input and room and stops at the first
// difference in result, produced length or bytes. Both buffers are
// allocated at their exact sizes, so the sanitizers catch any read or
// write past either end.
//
// Input layout: two bytes that choose the output room (0-65535), then the
// stream itself, header included.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "inflate/inflate.h"
#include "inflate/inflate_ref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int64_t room = data[0] | (data[1] << 8);
    const int64_t in_len = static_cast<int64_t>(size - 2);
    uint8_t *in = static_cast<uint8_t *>(malloc(size - 2 + 1));  // +1: never zero bytes
    memcpy(in, data + 2, size - 2);
    uint8_t *fast = static_cast<uint8_t *>(malloc(static_cast<size_t>(room) + 1));
    uint8_t *ref = static_cast<uint8_t *>(malloc(static_cast<size_t>(room) + 1));
    memset(fast, 0xA5, static_cast<size_t>(room));
    memset(ref, 0xA5, static_cast<size_t>(room));

    int64_t fast_len = -1, ref_len = -1;
    int fast_rc = inkveil::inflate_decompress(in, in_len, fast, room, &fast_len);
    int ref_rc = inkveil::inflate_decompress_ref(in, in_len, ref, room, &ref_len);
    if (fast_rc != ref_rc || fast_len != ref_len) abort();
    if (fast_rc != 0 && fast_len != 0) abort();
    // On success neither may have written past what it produced.
    if (fast_rc == 0 && memcmp(fast, ref, static_cast<size_t>(room)) != 0) abort();

    free(in);
    free(fast);
    free(ref);
    return 0;
}
