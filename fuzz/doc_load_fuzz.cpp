// libFuzzer target for the document loader, doc_load: the input is a PDF
// file, handed over through a temporary file as the loader reads paths.
//
// A loaded document must be self-consistent: every object's ranges lie
// inside the buffer that holds it, every page names an object of the
// table, and a failure leaves a message and an empty document.
#include <cstdint>
#include <string>

#include "base/error.h"
#include "decode/filter.h"
#include "fuzz_support.h"
#include "pdf/document.h"
#include "pdf/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = fuzz::temp_path("load");
    if (!fuzz::write_file(path, data, size)) return 0;
    inkveil::Document doc;
    doc.decode_objstm = inkveil::decode_object_stream;  // as the operations load
    inkveil::clear_error();
    if (inkveil::doc_load(path.c_str(), &doc) < 0) {
        fuzz::check(inkveil::g_err[0] != '\0', "a failed load left no message");
        fuzz::check(doc.data == nullptr && doc.object_count == 0 && doc.page_count == 0,
                    "a failed load kept something");
        return 0;
    }
    fuzz::check(doc.len == static_cast<int64_t>(size), "file image length");
    for (int32_t i = 0; i < doc.object_count; i++) {
        const inkveil::ObjectEntry &e = doc.objects[i];
        fuzz::check(e.num >= 0 && e.num <= doc.highest_obj, "object number outside the table");
        const uint8_t *buf = nullptr;
        int64_t start = -1, end = -1;
        if (inkveil::obj_range(&doc, &e, &buf, &start, &end)) {
            const int64_t limit = e.in_objstm ? e.objstm_text_len : doc.len;
            fuzz::check(buf != nullptr && 0 <= start && start <= end && end <= limit,
                        "dictionary range outside its buffer");
            // Touch both ends so that the sanitizers see a bad pointer.
            if (end > start) {
                volatile uint8_t first = buf[start], last = buf[end - 1];
                (void)first;
                (void)last;
            }
        }
        if (e.has_stream && !e.in_objstm && e.data_start >= 0 && e.data_end >= e.data_start)
            fuzz::check(e.data_end <= doc.len, "stream data past the end of the file");
    }
    for (int64_t p = 0; p < doc.page_count; p++)
        fuzz::check(inkveil::doc_find(&doc, doc.pages[p].num) != nullptr,
                    "a page that is not in the object table");
    return 0;
}
