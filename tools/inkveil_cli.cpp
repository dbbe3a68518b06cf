// inkveil: the command-line face of the library.
//
//   inkveil count IN TEXT
//   inkveil text IN OUT TEXT [R G B]
//   inkveil region IN OUT PAGE X Y WIDTH HEIGHT [R G B]
//
// Exit status 0 on success, 1 when the library refused (its message goes to
// standard error), 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inkveil.h"

namespace {

int usage() {
    std::fputs("usage: inkveil count IN TEXT\n"
               "       inkveil text IN OUT TEXT [R G B]\n"
               "       inkveil region IN OUT PAGE X Y WIDTH HEIGHT [R G B]\n",
               stderr);
    return 2;
}

bool to_int(const char *s, int *out) {
    char *end;
    long v = std::strtol(s, &end, 10);
    if (*s == '\0' || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
    *out = static_cast<int>(v);
    return true;
}

bool to_float(const char *s, float *out) {
    char *end;
    *out = std::strtof(s, &end);
    return *s != '\0' && *end == '\0';
}

// Reads an optional colour from argv[at..at+2]; black when absent.
bool colour(int argc, char **argv, int at, int rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (argc == at) return true;
    if (argc != at + 3) return false;
    for (int i = 0; i < 3; i++)
        if (!to_int(argv[at + i], &rgb[i])) return false;
    return true;
}

int fail() {
    std::fprintf(stderr, "inkveil: %s\n", inkveil_last_error());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    const char *cmd = argv[1];
    int rgb[3];
    if (std::strcmp(cmd, "count") == 0 && argc == 4) {
        int n = inkveil_count_matches(argv[2], argv[3]);
        if (n < 0) return fail();
        std::printf("%d\n", n);
        return 0;
    }
    if (std::strcmp(cmd, "text") == 0 && argc >= 5 && colour(argc, argv, 5, rgb)) {
        return inkveil_text(argv[2], argv[3], argv[4], rgb[0], rgb[1], rgb[2]) ? 0 : fail();
    }
    if (std::strcmp(cmd, "region") == 0 && argc >= 9 && colour(argc, argv, 9, rgb)) {
        int page;
        float x, y, w, h;
        if (!to_int(argv[4], &page) || !to_float(argv[5], &x) || !to_float(argv[6], &y) ||
            !to_float(argv[7], &w) || !to_float(argv[8], &h))
            return usage();
        return inkveil_region(argv[2], argv[3], page, x, y, w, h, rgb[0], rgb[1], rgb[2]) ? 0 : fail();
    }
    return usage();
}
