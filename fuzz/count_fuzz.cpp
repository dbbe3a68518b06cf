// libFuzzer target for inkveil_count_matches: the input is a PDF file,
// handed over through a temporary file. Counting loads it, decodes every
// page and form stream it reaches and rewrites them in memory. Any crash,
// hang or sanitizer report is a bug; -1 with a message is an ordinary
// answer, and so is a count.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "inkveil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = fuzz::temp_path("count");
    if (!fuzz::write_file(path, data, size)) return 0;
    int n = inkveil_count_matches(path.c_str(), "secret");
    fuzz::check(n >= -1, "count below -1");
    if (n < 0) fuzz::check(inkveil_last_error()[0] != '\0', "a failed count left no message");
    else fuzz::check(inkveil_last_error()[0] == '\0', "a count left a message");
    return 0;
}
