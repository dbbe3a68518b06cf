// Replays fuzz inputs without a fuzzer: every file of the directories (or
// the files) named on the command line goes once through the target's
// LLVMFuzzerTestOneInput, in name order. The ordinary test run links each
// target with this driver, so that its corpus and every kept regression
// input run under any compiler and sanitizer build; a finding aborts, as it
// would under the fuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool read_whole(const std::string &path, std::vector<uint8_t> *bytes) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The regular files of a directory in name order; a plain file stands for
// itself; a missing path gives nothing (a target may have no regressions).
std::vector<std::string> inputs_of(const std::string &path) {
    std::vector<std::string> files;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return files;
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return files;
    }
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string full = path + "/" + e->d_name;
            if (e->d_name[0] != '.' && stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.push_back(full);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char **argv) {
    size_t total = 0;
    std::vector<uint8_t> bytes;
    for (int a = 1; a < argc; a++) {
        for (const std::string &file : inputs_of(argv[a])) {
            if (!read_whole(file, &bytes)) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            std::fprintf(stderr, "replaying %s\n", file.c_str());
            // A copy of exactly the input's size, as the fuzzer hands it over.
            // (An empty input still comes with a valid pointer.)
            static uint8_t none;
            std::vector<uint8_t> exact(bytes);
            LLVMFuzzerTestOneInput(exact.empty() ? &none : exact.data(), exact.size());
            total++;
        }
    }
    std::printf("replayed %zu inputs\n", total);
    if (total == 0) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    return 0;
}
