// libFuzzer target for inkveil_text: the input is a PDF file, redacted for
// a search text through temporary files.
//
// A redaction that reports success must have written a file in which the
// text can no longer be found; one that fails must leave a message and no
// output file. A written file that cannot be decoded again (a copied stream
// whose data was already damaged) is acceptable; a surviving match is not.
//
// The second reading is only a fair test when every dictionary of the input
// closes inside its own object. One that does not is read up to wherever
// the rest of the file happens to close it, and the rest of the output file
// is not the rest of the input file: the same bytes can then be read as a
// different object, with a different /Contents, though nothing was hidden.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "inkveil.h"
#include "pdf/document.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"

namespace {

bool dictionaries_close(const std::string &path) {
    inkveil::Document doc;
    if (inkveil::doc_load(path.c_str(), &doc) < 0) return true;
    for (int32_t i = 0; i < doc.object_count; i++) {
        const inkveil::ObjectEntry &e = doc.objects[i];
        if (!e.in_objstm && e.dict_off >= 0 && !inkveil::obj_dict_closes(&doc, &e)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = fuzz::temp_path("text-in"), out = fuzz::temp_path("text-out");
    if (!fuzz::write_file(in, data, size)) return 0;
    unlink(out.c_str());
    if (inkveil_text(in.c_str(), out.c_str(), "secret", 0, 0, 0) == 1) {
        fuzz::check(inkveil_last_error()[0] == '\0', "a success left a message");
        fuzz::check(access(out.c_str(), F_OK) == 0, "a success wrote no file");
        if (inkveil_count_matches(out.c_str(), "secret") > 0)
            fuzz::check(!dictionaries_close(in), "a match survived");
    } else {
        fuzz::check(inkveil_last_error()[0] != '\0', "a failure left no message");
        fuzz::check(access(out.c_str(), F_OK) != 0, "a failure left an output file");
    }
    return 0;
}
