// libFuzzer target for the JBIG2 decoder. The first two bytes are the
// image's width and height less one (1 to 256 each), the next two the
// length of the globals (big-endian, cut to what is there); then the
// globals and the page's data. The decoder must answer within its limits
// (a small memory allowance here), fill every row it was given on success,
// and leave a message on failure.
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "fuzz_support.h"
#include "image/jbig2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const int64_t w = 1 + data[0], h = 1 + data[1];
    size_t glen = static_cast<size_t>(data[2]) << 8 | data[3];
    if (glen > size - 4) glen = size - 4;
    const uint8_t *globals = data + 4;
    const uint8_t *page = globals + glen;
    const size_t plen = size - 4 - glen;
    inkveil::Samples s;
    if (inkveil::samples_alloc(&s, w, h, 1, 1) != 0) return 0;
    std::memset(s.data, 0x5A, static_cast<size_t>(s.row_bytes * h));
    inkveil::ImageBudget budget;
    budget.per_image = INT64_C(4) << 20;
    inkveil::clear_error();
    const int rc = inkveil::jbig2_decode_samples(globals, static_cast<int64_t>(glen), page, static_cast<int64_t>(plen), w, h,
                                                 budget, "image", &s);
    fuzz::check(rc == 0 || rc == -1, "unexpected return value");
    if (rc != 0) {
        fuzz::check(inkveil::g_err[0] != '\0', "failed without a message");
        return 0;
    }
    // Padding bits past the last column are white like missing pixels.
    const uint8_t pad = static_cast<uint8_t>(0xFF >> (w % 8 == 0 ? 8 : w % 8));
    for (int64_t y = 0; y < h; y++)
        fuzz::check((s.data[y * s.row_bytes + s.row_bytes - 1] & pad) == pad, "row padding is not white");
    return 0;
}
