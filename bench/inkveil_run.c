/*
 * The inkveil side of the side-by-side benchmark: one public call on one
 * file, so that a run's wall time and peak memory are the library's alone
 * (plus process start-up, which every peer pays as well).
 *
 *   inkveil_run text   IN OUT WORD   redact every occurrence of WORD
 *   inkveil_run count  IN WORD       count the occurrences, print the count
 *   inkveil_run region IN OUT        black out one rectangle on page 1
 *
 * Exits 0 on success, 1 with the library's message on failure.
 */
#include <stdio.h>
#include <string.h>

#include "inkveil.h"

int main(int argc, char **argv) {
    if (argc == 5 && strcmp(argv[1], "text") == 0) {
        if (inkveil_text(argv[2], argv[3], argv[4], 0, 0, 0)) return 0;
    } else if (argc == 4 && strcmp(argv[1], "count") == 0) {
        int n = inkveil_count_matches(argv[2], argv[3]);
        if (n >= 0) {
            printf("%d\n", n);
            return 0;
        }
    } else if (argc == 4 && strcmp(argv[1], "region") == 0) {
        if (inkveil_region(argv[2], argv[3], 1, 72.0f, 600.0f, 300.0f, 100.0f, 0, 0, 0)) return 0;
    } else {
        fprintf(stderr, "usage: inkveil_run text IN OUT WORD | count IN WORD | region IN OUT\n");
        return 2;
    }
    fprintf(stderr, "inkveil: %s\n", inkveil_last_error());
    return 1;
}
