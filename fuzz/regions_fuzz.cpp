// libFuzzer target for inkveil_regions: the input is a PDF file, redacted
// under three rectangles (two on page 1, one on page 2) through temporary
// files. A document of one page is refused for the page-2 rectangle, so the
// first page's rectangles are tried alone as well.
//
// A success leaves no message and writes a file, which read back (see
// reread.h: an exploratory check, on request) has as many pages; a failure
// leaves a message and no file.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "inkveil.h"
#include "reread.h"

namespace {

void redact(const std::string &in, const std::string &out, const Region *r, int n) {
    unlink(out.c_str());
    if (inkveil_regions(in.c_str(), out.c_str(), r, n, 10, 20, 30) == 1) {
        fuzz::check(inkveil_last_error()[0] == '\0', "a success left a message");
        fuzz::check(access(out.c_str(), F_OK) == 0, "a success wrote no file");
        fuzz::Reading before, after;
        if (fuzz::readback_enabled()) before = fuzz::read_back(in), after = fuzz::read_back(out);
        if (before.comparable)
            fuzz::check(after.loaded && after.pages == before.pages, "the output lost pages");
    } else {
        fuzz::check(inkveil_last_error()[0] != '\0', "a failure left no message");
        fuzz::check(access(out.c_str(), F_OK) != 0, "a failure left an output file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = fuzz::temp_path("regions-in"),
                             out = fuzz::temp_path("regions-out");
    if (!fuzz::write_file(in, data, size)) return 0;
    const Region regions[3] = {{1, 0, 0, 300, 300}, {1.9f, 100, 500, 50, 20}, {2, 0, 0, 612, 792}};
    redact(in, out, regions, 3);
    redact(in, out, regions, 2);
    return 0;
}
