// libFuzzer target for the JPEG wrappers: the input is JPEG data. It is
// decoded to samples, then redacted in the coefficient domain over a band
// through the middle; when both succeed, the redacted file must decode
// again to the same size. The budget is small, so that a header claiming a
// huge picture is refused rather than decoded.
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "fuzz_support.h"
#include "image/image_redact.h"
#include "image/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    inkveil::ImageBudget budget;
    budget.per_image = 16 << 20;
    budget.total = 64 << 20;
    inkveil::Samples s;
    const int64_t n = static_cast<int64_t>(size);
    if (inkveil::jpeg_decode_samples(data, n, -1, &budget, "fuzz", &s) != 0) {
        fuzz::check(inkveil::g_err[0] != '\0', "failure without a message");
        return 0;
    }
    std::vector<inkveil::CoverSpan> spans;
    for (int64_t y = s.height / 3; y < 2 * s.height / 3; y++) spans.push_back({y, s.width / 4, s.width - 1});
    int fill[inkveil::kMaxComponents] = {10, 200, 30, 40};
    inkveil::GrowBuf out;
    if (inkveil::jpeg_redact(data, n, -1, spans, fill, &budget, "fuzz", &out) != 0) return 0;
    inkveil::Samples again;
    budget.used = 0;
    fuzz::check(inkveil::jpeg_decode_samples(out.data, out.length, -1, &budget, "fuzz", &again) == 0,
                "the redacted JPEG does not decode");
    fuzz::check(again.width == s.width && again.height == s.height && again.ncomp == s.ncomp,
                "the redacted JPEG changed size");
    return 0;
}
