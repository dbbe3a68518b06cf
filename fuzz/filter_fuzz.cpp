// libFuzzer target for the stream filter chain, decode_stream_obj. Built
// once per filter (FUZZ_FILTER names the /Filter value, and the input is the
// stream data) and once for whole chains (no FUZZ_FILTER: the input's first
// line is the stream dictionary, the rest its data).
//
// The stream object is laid out in a block of exactly its own size, as the
// loader would find it, and the scratch buffer already holds a prefix that
// the call must leave alone. Every outcome must keep the call's promises:
// a failure sets the flag and a message and returns nothing; a success
// leaves the message as it was and points either at the raw data or at the
// bytes it appended to the scratch buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/buf.h"
#include "base/error.h"
#include "decode/filter.h"
#include "fuzz_support.h"
#include "pdf/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string image;
#ifdef FUZZ_FILTER
    image = "<< /Length " + std::to_string(size) + " /Filter " FUZZ_FILTER " >>\nstream\n";
    const size_t body = 0;
#else
    const uint8_t *nl = static_cast<const uint8_t *>(memchr(data, '\n', size));
    const size_t body = nl != nullptr ? static_cast<size_t>(nl - data) + 1 : size;
    image.assign(reinterpret_cast<const char *>(data), body);
    image += "\nstream\n";
#endif
    const size_t stream_kw = image.size() - 7;
    const size_t data_start = image.size();
    image.append(reinterpret_cast<const char *>(data) + body, size - body);

    const int64_t len = static_cast<int64_t>(image.size());
    uint8_t *file = static_cast<uint8_t *>(malloc(image.size()));
    memcpy(file, image.data(), image.size());
    // The document owns the image from here; its budget is the loader's.
    inkveil::Document doc;
    doc.data = file;
    doc.len = len;
    doc.decode_left = inkveil::kDecodeBudgetPerByte * len + inkveil::kDecodeBudgetBase;
    const int64_t budget = doc.decode_left;

    inkveil::ObjectEntry e{};
    e.num = 1;
    e.dict_off = 0;
    e.stream_kw_off = static_cast<int64_t>(stream_kw);
    e.data_start = static_cast<int64_t>(data_start);
    e.data_end = len;
    e.endobj_off = -1;
    e.has_stream = 1;

    static const char kPrefix[] = "earlier result";
    inkveil::GrowBuf scratch;
    inkveil::buf_str(&scratch, kPrefix);
    inkveil::set_error("untouched");

    int64_t out_len = -1;
    int failed = -1;
    const uint8_t *out = inkveil::decode_stream_obj(&doc, &e, &scratch, &out_len,
                                                    "the fuzzed stream", inkveil::kRefusalText,
                                                    &failed);
    fuzz::check(doc.decode_left <= budget && doc.decode_left >= 0, "the budget went wrong");
    fuzz::check(failed == 0 || failed == 1, "failed flag neither 0 nor 1");
    if (failed) {
        fuzz::check(out == nullptr && out_len == 0, "a failure returned data");
        fuzz::check(inkveil::g_err[0] != '\0' && strcmp(inkveil::g_err, "untouched") != 0,
                    "a failure left no message");
    } else {
        fuzz::check(strcmp(inkveil::g_err, "untouched") == 0, "a success changed the message");
        fuzz::check(out_len >= 0, "negative length");
        if (out == nullptr) {
            fuzz::check(out_len == 0, "null result with a length");
        } else if (out == file + data_start) {
            fuzz::check(out_len == len - static_cast<int64_t>(data_start), "raw result length");
        } else {
            const int64_t at = static_cast<int64_t>(sizeof kPrefix) - 1;
            fuzz::check(out == scratch.data + at, "decoded result not after the prefix");
            fuzz::check(scratch.length == at + out_len, "scratch length");
            fuzz::check(scratch.data[scratch.length] == 0, "scratch not NUL-terminated");
        }
    }
    if (scratch.data != nullptr)
        fuzz::check(memcmp(scratch.data, kPrefix, sizeof kPrefix - 1) == 0,
                    "the scratch prefix changed");
    inkveil::clear_error();
    return 0;
}
