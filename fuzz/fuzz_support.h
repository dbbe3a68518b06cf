// Small helpers shared by the fuzz targets: a private temporary file for the
// targets whose entry point takes a path, and an abort that names the broken
// promise, so that a finding explains itself in the fuzzer's log.
#ifndef INKVEIL_FUZZ_SUPPORT_H
#define INKVEIL_FUZZ_SUPPORT_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The entry point every target defines, declared once for all of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

// A fresh path under the temporary directory, removed when the process
// exits normally (libFuzzer and the replay driver both end through exit).
inline std::string temp_path(const char *tag) {
    const char *dir = std::getenv("TMPDIR");
    std::string t = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") +
                    "/inkveil-fuzz-" + tag + "-XXXXXX";
    int fd = mkstemp(t.data());
    if (fd >= 0) close(fd);
    static std::string *paths[8];
    static int count = 0;
    if (count < 8) {
        paths[count++] = new std::string(t);
        if (count == 1)
            std::atexit([] {
                for (int i = 0; i < count; i++) {
                    unlink(paths[i]->c_str());
                    delete paths[i];
                }
            });
    }
    return t;
}

// Replaces the file at path with the bytes. False when it cannot be written.
inline bool write_file(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Stops at a broken promise of the code under test.
[[noreturn]] inline void fail(const char *what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char *what) {
    if (!ok) fail(what);
}

}  // namespace fuzz

#endif
