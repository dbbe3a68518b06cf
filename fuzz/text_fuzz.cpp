// libFuzzer target for inkveil_text: the input is a PDF file, redacted for
// a search text through temporary files.
//
// A redaction that reports success must leave no message and write a file;
// read back (see reread.h: an exploratory check, on request), that file must
// hold no match of the text and have as many pages. One that fails must
// leave a message and no output file. A written file that cannot be decoded
// again (a copied stream whose data was already damaged) is acceptable.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "inkveil.h"
#include "reread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = fuzz::temp_path("text-in"), out = fuzz::temp_path("text-out");
    if (!fuzz::write_file(in, data, size)) return 0;
    unlink(out.c_str());
    const int rc = inkveil_text(in.c_str(), out.c_str(), "secret", 0, 0, 0);
    if (rc == 1 || rc == 2) {
        // 2: written, with the note that no page shows text it can read.
        fuzz::check((inkveil_last_error()[0] == '\0') == (rc == 1),
                    "a success left a message, or a note none");
        fuzz::check(access(out.c_str(), F_OK) == 0, "a success wrote no file");
        fuzz::Reading before, after;
        if (fuzz::readback_enabled()) before = fuzz::read_back(in), after = fuzz::read_back(out);
        if (before.comparable) {
            fuzz::check(after.loaded && after.pages == before.pages, "the output lost pages");
            fuzz::check(inkveil_count_matches(out.c_str(), "secret") <= 0, "a match survived");
        }
    } else {
        fuzz::check(inkveil_last_error()[0] != '\0', "a failure left no message");
        fuzz::check(access(out.c_str(), F_OK) != 0, "a failure left an output file");
    }
    return 0;
}
