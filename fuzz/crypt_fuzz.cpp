// libFuzzer target for the decryption, doc_open: the input is a PDF file,
// handed over through a temporary file. The seeds are encrypted files, so
// that mutations reach the encryption dictionary, the key derivation and
// the plain image.
//
// An opened document is never left encrypted, its ranges lie inside its
// buffers, and its image loads again to the same table and pages (the
// plain image is an ordinary file). A failure leaves a message and an empty
// document.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error.h"
#include "crypt/open.h"
#include "fuzz_support.h"
#include "pdf/document.h"
#include "pdf/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = fuzz::temp_path("crypt");
    if (!fuzz::write_file(path, data, size)) return 0;
    inkveil::Document doc;
    inkveil::clear_error();
    if (inkveil::doc_open(path.c_str(), &doc) < 0) {
        fuzz::check(inkveil::g_err[0] != '\0', "a failed open left no message");
        fuzz::check(doc.data == nullptr && doc.object_count == 0 && doc.page_count == 0,
                    "a failed open kept something");
        return 0;
    }
    fuzz::check(doc.encryption.present == 0, "an opened document is still encrypted");
    for (int32_t i = 0; i < doc.object_count; i++) {
        const inkveil::ObjectEntry &e = doc.objects[i];
        const uint8_t *buf = nullptr;
        int64_t start = -1, end = -1;
        if (inkveil::obj_range(&doc, &e, &buf, &start, &end)) {
            const int64_t limit = e.in_objstm ? e.objstm_text_len : doc.len;
            fuzz::check(buf != nullptr && 0 <= start && start <= end && end <= limit,
                        "dictionary range outside its buffer");
        }
        if (e.has_stream && !e.in_objstm && e.data_start >= 0 && e.data_end >= e.data_start)
            fuzz::check(e.data_end <= doc.len, "stream data past the end of the image");
    }
    for (int64_t p = 0; p < doc.page_count; p++)
        fuzz::check(inkveil::doc_find(&doc, doc.pages[p].num) != nullptr, "a page that is not in the table");
    auto *copy = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(doc.len)));
    if (copy == nullptr) return 0;
    std::memcpy(copy, doc.data, static_cast<size_t>(doc.len));
    inkveil::Document again;
    if (inkveil::doc_load_image(copy, doc.len, static_cast<int64_t>(size), path.c_str(), &again) == 0) {
        fuzz::check(again.object_count == doc.object_count && again.page_count == doc.page_count,
                    "the image loads differently the second time");
    } else {
        fuzz::fail("the image of an opened document does not load again");
    }
    return 0;
}
