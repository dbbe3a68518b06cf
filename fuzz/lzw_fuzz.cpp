// libFuzzer target for lzw_decode. Input: one byte of settings (bit 0 turns
// early change off, bits 1-7 pick a limit), then the LZW data. Besides the
// promises of every outcome, a run with a limit must agree with the run
// without one: the same bytes when it fits, over the limit only when the
// full output is longer.
#include <cstdint>
#include <cstring>

#include "codec_fuzz_support.h"
#include "decode/lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool early = (data[0] & 1) == 0;
    const int64_t limit = int64_t{data[0] >> 1} * 97;
    const uint8_t *in = data + 1;
    const int64_t n = static_cast<int64_t>(size - 1);

    inkveil::GrowBuf full, capped;
    fuzz::codec_prefix(&full);
    fuzz::codec_prefix(&capped);
    const int64_t big = int64_t{1} << 26;
    const int rc_full = inkveil::lzw_decode(in, n, early, big, &full);
    fuzz::codec_check(rc_full, full, big);
    const int rc = inkveil::lzw_decode(in, n, early, limit, &capped);
    fuzz::codec_check(rc, capped, limit);
    if (rc_full == inkveil::kDecodeOk) {
        const int64_t len = full.length - fuzz::kCodecPrefixLen;
        if (len <= limit) {
            fuzz::check(rc == inkveil::kDecodeOk && capped.length == full.length &&
                            std::memcmp(capped.data, full.data, static_cast<size_t>(full.length)) == 0,
                        "a limit that fits changed the result");
        } else {
            fuzz::check(rc == inkveil::kDecodeOverLimit || rc == inkveil::kDecodeBadData,
                        "output past the limit was not refused");
        }
    }
    return 0;
}
