/*
 * The floor of the side-by-side benchmark: the least work any tool must do
 * to redact text in a PDF. It reads the file in one read, inflates every
 * FlateDecode stream (found as a "stream" keyword whose dictionary names the
 * filter; the data is decoded until zlib reports its end, so /Length is not
 * even parsed), searches the decoded bytes and the raw file for the word
 * with ASCII case ignored, and writes the unchanged bytes out in one write.
 * No parsing of objects, no rewriting: nothing a real tool could skip.
 *
 *   floor IN OUT WORD   prints the number of occurrences found
 */
#define _GNU_SOURCE /* memmem */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

/* Occurrences of word (lower case, length n) in p[0, len), ASCII case
 * ignored. */
static long count_word(const unsigned char *p, size_t len, const char *word, size_t n) {
    long found = 0;
    if (n == 0 || len < n) return 0;
    const unsigned char c0 = (unsigned char)word[0];
    for (size_t i = 0; i + n <= len; i++) {
        if ((p[i] | 0x20) != c0) continue;
        size_t k = 1;
        while (k < n && tolower(p[i + k]) == (unsigned char)word[k]) k++;
        if (k == n) found++;
    }
    return found;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: floor IN OUT WORD\n");
        return 2;
    }
    char word[256];
    size_t n = strlen(argv[3]);
    if (n == 0 || n >= sizeof word) return 2;
    for (size_t i = 0; i < n; i++) word[i] = (char)tolower((unsigned char)argv[3][i]);

    FILE *f = fopen(argv[1], "rb");
    if (!f) return perror(argv[1]), 1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *in = malloc((size_t)size + 1);
    if (!in || fread(in, 1, (size_t)size, f) != (size_t)size) return perror(argv[1]), 1;
    fclose(f);

    long found = count_word(in, (size_t)size, word, n);
    size_t cap = 1 << 20;
    unsigned char *out = malloc(cap);
    if (!out) return 1;
    const unsigned char *end = in + size;
    const unsigned char *p = in;
    const unsigned char *dict = in; /* just after the previous "stream" keyword */
    while ((p = memmem(p, (size_t)(end - p), "stream", 6)) != NULL) {
        const unsigned char *kw = p;
        p += 6;
        if (kw - in >= 3 && memcmp(kw - 3, "end", 3) == 0) continue;
        const unsigned char *from = dict;
        dict = p;
        if (!memmem(from, (size_t)(kw - from), "/FlateDecode", 12)) continue;
        if (p < end && *p == '\r') p++;
        if (p < end && *p == '\n') p++;
        z_stream z;
        memset(&z, 0, sizeof z);
        if (inflateInit(&z) != Z_OK) return 1;
        z.next_in = (unsigned char *)p;
        z.avail_in = (uInt)(end - p);
        size_t produced = 0;
        int rc;
        do {
            if (produced == cap) {
                cap *= 2;
                out = realloc(out, cap);
                if (!out) return 1;
            }
            z.next_out = out + produced;
            z.avail_out = (uInt)(cap - produced);
            rc = inflate(&z, Z_NO_FLUSH);
            produced = cap - z.avail_out;
        } while (rc == Z_OK);
        found += count_word(out, produced, word, n);
        p = z.next_in;
        dict = p;
        inflateEnd(&z);
    }

    FILE *o = fopen(argv[2], "wb");
    if (!o || fwrite(in, 1, (size_t)size, o) != (size_t)size || fclose(o) != 0)
        return perror(argv[2]), 1;
    printf("%ld\n", found);
    free(out);
    free(in);
    return 0;
}
