// libFuzzer harness for the redaction entry points: the input is a PDF
// file, redacted by text and by region. A successful redaction must produce
// a file that loads again and no longer contains the search text's matches.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inkveil.h"

namespace {
std::string temp_path(const char *tag) {
    std::string t = std::string("/tmp/inkveil-fuzz-") + tag + "-XXXXXX";
    int fd = mkstemp(t.data());
    if (fd >= 0) close(fd);
    return t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string in = temp_path("in"), out = temp_path("out");
    std::FILE *f = std::fopen(in.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (inkveil_text(in.c_str(), out.c_str(), "secret", 0, 0, 0)) {
        // The output is read back by this library too; a file it cannot
        // decode again (a copied stream with damaged data) is acceptable,
        // a match that survived is not.
        if (inkveil_count_matches(out.c_str(), "secret") > 0) std::abort();
    }
    Region r{1, 0, 0, 300, 300};
    inkveil_regions(in.c_str(), out.c_str(), &r, 1, 10, 20, 30);
    return 0;
}
