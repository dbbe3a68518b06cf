/* Counts a word in a PDF file, then writes a copy with every occurrence
 * removed and painted over in black.
 *
 *   example INPUT.pdf OUTPUT.pdf WORD
 */
#include <inkveil.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s INPUT.pdf OUTPUT.pdf WORD\n", argv[0]);
        return 2;
    }
    int n = inkveil_count_matches(argv[1], argv[3]);
    if (n < 0) {
        fprintf(stderr, "inkveil: %s\n", inkveil_last_error());
        return 1;
    }
    /* Nothing is written unless every match could be removed. */
    if (!inkveil_text(argv[1], argv[2], argv[3], 0, 0, 0)) {
        fprintf(stderr, "inkveil: %s\n", inkveil_last_error());
        return 1;
    }
    printf("%d matches of \"%s\" removed; redacted copy written to %s\n", n, argv[3], argv[2]);
    return 0;
}
