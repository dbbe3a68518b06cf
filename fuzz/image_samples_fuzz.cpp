// libFuzzer target for one image's redaction from its dictionary: the
// input's first line is the image dictionary (or an inline image's pairs in
// << >>, when the line starts with "I"), the rest its stream data. Objects
// 1 to 3 exist for references: a palette string, an ICC profile stream of
// three components, and a soft mask of 4 x 4 gray samples. The image is
// placed on a 10 x 10 square and a region covers its middle. A success must
// give Flate or JPEG data with a dictionary; a failure must leave a message.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/error.h"
#include "decode/ascii_decode.h"
#include "fuzz_support.h"
#include "image/image_redact.h"
#include "inflate/inflate.h"

namespace {

bool fetch(const void *, int64_t num, inkveil::FetchedObj *out) {
    static const char kPalette[] = "<00ff00 ff0000 0000ff>";
    static const char kIcc[] = "<< /N 3 >>";
    static const char kMask[] = "<< /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray >>";
    static const uint8_t kMaskData[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const char *text = num == 1 ? kPalette : num == 2 ? kIcc : num == 3 ? kMask : nullptr;
    if (text == nullptr) return false;
    out->buf = reinterpret_cast<const uint8_t *>(text);
    out->len = static_cast<int64_t>(std::strlen(text));
    out->pos = 0;
    out->stream = num == 1 ? nullptr : kMaskData;
    out->stream_len = num == 1 ? 0 : 16;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *nl = static_cast<const uint8_t *>(memchr(data, '\n', size));
    const size_t head = nl != nullptr ? static_cast<size_t>(nl - data) : size;
    const bool is_inline = head > 0 && data[0] == 'I';
    const size_t from = is_inline ? 1 : 0;
    std::string dict(reinterpret_cast<const char *>(data) + from, head - from);
    const uint8_t *body = nl != nullptr ? nl + 1 : data + size;
    const int64_t body_len = static_cast<int64_t>(data + size - body);

    inkveil::PvTree t;
    int root = inkveil::pv_parse(reinterpret_cast<const uint8_t *>(dict.data()), static_cast<int64_t>(dict.size()), 0,
                                 &t, nullptr);
    if (root < 0) return 0;
    inkveil::Resolver r;
    r.src.fetch = fetch;
    inkveil::ImageBudget budget;
    budget.per_image = 8 << 20;
    budget.total = 32 << 20;
    inkveil::ImageRedactJob job;
    job.tree = &t;
    job.dict = root;
    job.is_inline = is_inline;
    job.data = body;
    job.len = body_len;
    const double ctm[6] = {10, 0, 0, 10, 0, 0};
    for (int i = 0; i < 6; i++) job.ctm[i] = ctm[i];
    inkveil::UserRect reg{3, 3, 7, 7};
    job.regions = &reg;
    job.region_count = 1;
    job.rgb[0] = 0.5;
    job.resolver = &r;
    job.budget = &budget;
    job.desc = "the fuzzed image";
    inkveil::ImageRedactResult res;
    inkveil::g_err[0] = '\0';
    int rc = inkveil::image_redact(job, &res);
    fuzz::check(rc >= -1 && rc <= 1, "result out of range");
    if (rc < 0) {
        fuzz::check(inkveil::g_err[0] != '\0', "failure without a message");
        return 0;
    }
    if (rc == 0) {
        fuzz::check(!res.image.changed, "changed without covering");
        return 0;
    }
    fuzz::check(res.image.changed && res.image.data.length > 0 && !res.image.dict.empty(), "empty result");
    // Flate output must inflate with the library's own decoder (an inline
    // image's after its base-85 armour comes off).
    if (res.image.dict.find("FlateDecode") != std::string::npos || res.image.dict.find("/Fl") != std::string::npos) {
        static uint8_t room[16 << 20];
        static uint8_t unarmoured[16 << 20];
        const uint8_t *z = res.image.data.data;
        int64_t zlen = res.image.data.length;
        if (is_inline) {
            fuzz::check(inkveil::ascii85_decode(z, zlen, unarmoured, sizeof unarmoured, &zlen) == 0,
                        "the new inline data is not base-85");
            z = unarmoured;
        }
        int64_t got = 0;
        fuzz::check(inkveil::inflate_decompress(z, zlen, room, sizeof room, &got) == 0, "the new data does not inflate");
    }
    return 0;
}
