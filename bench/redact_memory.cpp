// Time, throughput and peak memory of whole redactions, on the generated
// 100, 1,000 and 10,000-page files, by text and by region.
//
// Peak memory is a per-process figure, so every measurement runs in a fresh
// process (this program run again with --one) that reads its own high-water
// mark after the call. The table shows the peak above the process's own
// baseline after the first call, as a program redacting one file sees it,
// next to the input and output sizes, and the time of the fastest of three
// calls.
//
//   build-bench/bench/inkveil_redact_memory
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixtures.h"
#include "inkveil.h"

namespace {

long vm_hwm_kb() {
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kb;
}

long size_of(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

int redact(const char *mode, const char *in, const char *out) {
    if (std::strcmp(mode, "text") == 0) return inkveil_text(in, out, "confidential", 0, 0, 0);
    return inkveil_region(in, out, 1, 72, 600, 300, 100, 0, 0, 0);
}

// One measurement: prints "seconds baseline_kb peak_kb output_bytes".
int run_one(const char *mode, const char *in) {
    std::string out = std::string(in) + "." + mode + ".out.pdf";
    long base = vm_hwm_kb();
    double best = 1e30;
    long peak = 0;
    for (int i = 0; i < 3; i++) {
        auto t0 = std::chrono::steady_clock::now();
        if (!redact(mode, in, out.c_str())) {
            std::fprintf(stderr, "%s\n", inkveil_last_error());
            return 1;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
        if (i == 0) peak = vm_hwm_kb();
    }
    std::printf("%.6f %ld %ld %ld\n", best, base, peak, size_of(out.c_str()));
    std::remove(out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0) return run_one(argv[2], argv[3]);

    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    std::printf("%-7s %7s %10s %10s %9s %8s %10s %14s\n", "mode", "pages", "input MB", "output MB",
                "seconds", "MB/s", "peak MB", "peak/(in+out)");
    for (const char *mode : {"text", "region"}) {
        for (int pages : {100, 1000, 10000}) {
            const std::string &path = bench::text_file(pages);
            std::string cmd = std::string("'") + self + "' --one " + mode + " '" + path + "'";
            std::FILE *p = popen(cmd.c_str(), "r");
            if (p == nullptr) return 1;
            double secs = 0;
            long base = 0, peak = 0, out = 0;
            int got = std::fscanf(p, "%lf %ld %ld %ld", &secs, &base, &peak, &out);
            if (pclose(p) != 0 || got != 4) {
                std::fprintf(stderr, "measurement failed for %s %d\n", mode, pages);
                return 1;
            }
            double in_mb = static_cast<double>(bench::file_size(path)) / 1e6;
            double out_mb = static_cast<double>(out) / 1e6;
            double peak_mb = static_cast<double>(peak - base) * 1024 / 1e6;
            std::printf("%-7s %7d %10.2f %10.2f %9.4f %8.1f %10.2f %14.2f\n", mode, pages, in_mb,
                        out_mb, secs, in_mb / secs, peak_mb, peak_mb / (in_mb + out_mb));
        }
    }
    return 0;
}
