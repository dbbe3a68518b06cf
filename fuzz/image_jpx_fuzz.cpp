// libFuzzer target for the JPEG 2000 wrapper: the input is JP2 or codestream
// data, decoded under a small budget. A success must give samples of the
// size it says; a failure must leave a message.
#include <cstdint>

#include "base/error.h"
#include "fuzz_support.h"
#include "image/jpx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    inkveil::ImageBudget budget;
    budget.per_image = 32 << 20;
    budget.total = 64 << 20;
    inkveil::Samples s;
    inkveil::CsFamily fam;
    inkveil::g_err[0] = '\0';
    if (inkveil::jpx_decode_samples(data, static_cast<int64_t>(size), 0, &budget, "fuzz", &s, &fam) != 0) {
        fuzz::check(inkveil::g_err[0] != '\0', "failure without a message");
        return 0;
    }
    fuzz::check(s.data != nullptr && s.width > 0 && s.height > 0 && (s.bpc == 8 || s.bpc == 16),
                "samples of no size");
    volatile uint8_t last = s.data[s.row_bytes * s.height - 1];
    (void)last;
    return 0;
}
