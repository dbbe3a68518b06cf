// libFuzzer target for runlength_decode. Input: one byte that picks a
// limit, then the run-length data. Every outcome keeps its promises, the
// result never exceeds 128 bytes per 2 input bytes, and a run with a limit
// agrees with the run without one.
#include <cstdint>
#include <cstring>

#include "codec_fuzz_support.h"
#include "decode/runlength.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int64_t limit = int64_t{data[0]} * 61;
    const uint8_t *in = data + 1;
    const int64_t n = static_cast<int64_t>(size - 1);

    inkveil::GrowBuf full, capped;
    fuzz::codec_prefix(&full);
    fuzz::codec_prefix(&capped);
    const int64_t big = int64_t{1} << 26;
    const int rc_full = inkveil::runlength_decode(in, n, big, &full);
    fuzz::codec_check(rc_full, full, big);
    fuzz::check(rc_full != inkveil::kDecodeOverLimit, "a bounded input passed the large limit");
    if (rc_full == inkveil::kDecodeOk)
        fuzz::check(full.length - fuzz::kCodecPrefixLen <= 64 * n, "more than 64 bytes per input byte");
    const int rc = inkveil::runlength_decode(in, n, limit, &capped);
    fuzz::codec_check(rc, capped, limit);
    if (rc_full == inkveil::kDecodeOk && full.length - fuzz::kCodecPrefixLen <= limit)
        fuzz::check(rc == inkveil::kDecodeOk && capped.length == full.length &&
                        std::memcmp(capped.data, full.data, static_cast<size_t>(full.length)) == 0,
                    "a limit that fits changed the result");
    return 0;
}
