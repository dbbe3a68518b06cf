// libFuzzer target for the compressor: any data, at the level the first
// byte picks, compressed by flate_encode and inflated by the library's own
// decoder, must come back exactly, in exactly the room of its own size, and
// the growing decoder must agree.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/buf.h"
#include "decode/flate_decode.h"
#include "decode/flate_encode.h"
#include "fuzz_support.h"
#include "inflate/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int level = data[0] % 13;
    const uint8_t *in = data + 1;
    const int64_t n = static_cast<int64_t>(size - 1);

    inkveil::GrowBuf z;
    inkveil::buf_str(&z, "x");
    fuzz::check(inkveil::flate_encode(in, n, level, &z) == 0, "compression failed");
    std::vector<uint8_t> back(static_cast<size_t>(n) + 1);
    int64_t got = -1;
    fuzz::check(inkveil::inflate_decompress(z.data + 1, z.length - 1, back.data(), n, &got) == 0,
                "own inflate refused the compressor's output");
    fuzz::check(got == n && (n == 0 || std::memcmp(back.data(), in, static_cast<size_t>(n)) == 0),
                "round trip not exact");

    inkveil::GrowBuf grown;
    fuzz::check(inkveil::flate_decode(z.data + 1, z.length - 1, n, &grown) == inkveil::kDecodeOk,
                "growing decoder refused the compressor's output");
    fuzz::check(grown.length == n &&
                    (n == 0 || std::memcmp(grown.data, in, static_cast<size_t>(n)) == 0),
                "growing decoder's result differs");
    return 0;
}
