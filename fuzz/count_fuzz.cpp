// libFuzzer harness for the whole reading side and the content machinery:
// the input is a PDF file; counting loads it, decodes every page and form
// stream it reaches and rewrites them in memory. Any crash, hang or
// sanitizer report is a bug; -1 with a message is an ordinary answer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inkveil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string path = [] {
        char tmpl[] = "/tmp/inkveil-fuzz-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        return std::string(tmpl);
    }();
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    inkveil_count_matches(path.c_str(), "secret");
    return 0;
}
