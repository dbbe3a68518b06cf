/*
 * inkveil: remove sensitive text from PDF files.
 *
 * Threads: every function may be called from several threads at once
 * (on different output paths). Nothing is kept between calls except the
 * last-error text, which each thread has of its own: inkveil_last_error()
 * gives the message of the calling thread's last call. A call on a long
 * document (64 pages or more) also reads pages on helper threads it starts
 * itself, up to one per processor the process may run on (at most 16), and
 * joins them all before it returns; the results are the same as on one
 * thread.
 *
 * The output file appears whole or not at all: it is written beside
 * output_path, flushed and renamed over it (a symbolic link there is
 * replaced, not followed), with the input's permission bits. After a
 * failure output_path is as it was, an old file there untouched. An
 * output_path that names the input file is refused.
 *
 * Redactions return 1 when the output file was written and 0 on failure;
 * counting returns the number of matches or -1 on failure. After a failure
 * inkveil_last_error() holds a message naming the problem; after a success
 * it is empty.
 */
#ifndef INKVEIL_H
#define INKVEIL_H

#ifdef __cplusplus
extern "C" {
#endif

/* One rectangle to redact. Callers pass arrays of it, so the layout (five
 * 32-bit floats, in this order) is part of the binary interface. */
typedef struct Region {
    float page;   /* 1-based page number, truncated toward zero (2.9 is page 2) */
    float x;      /* left edge, in PDF points */
    float y;      /* bottom edge */
    float width;  /* extent to the right, > 0 */
    float height; /* extent upward, > 0 */
} Region;

/* Clears the calling thread's last-error text and returns 1. Calling it is
 * optional. */
int inkveil_init(void);

/* Clears the calling thread's last-error text. Nothing else is held
 * between calls. */
void inkveil_cleanup(void);

/* Removes every occurrence of search_text (ASCII letters compared without
 * case) from input_path and writes the redacted file to output_path, with
 * filled boxes in the colour red, green, blue (0..255 each, clamped). The
 * output is searched once more before it is written; if the text still
 * shows anywhere, nothing is written and the call fails. */
int inkveil_text(const char *input_path, const char *output_path,
                 const char *search_text, int red, int green, int blue);

/* Removes everything under one rectangle on one page (1-based). */
int inkveil_region(const char *input_path, const char *output_path, int page,
                   float x, float y, float width, float height,
                   int red, int green, int blue);

/* Removes everything under each of region_count rectangles. */
int inkveil_regions(const char *input_path, const char *output_path,
                    const Region *regions, int region_count,
                    int red, int green, int blue);

/* Counts the matches of search_text that inkveil_text would remove from the
 * pages and the forms they use; writes nothing. Returns -1 on failure. */
int inkveil_count_matches(const char *input_path, const char *search_text);

/* The calling thread's last-error text: never NULL, empty when no error is
 * recorded. A thread gets the same buffer every time; its content changes
 * with that thread's next call that sets or clears it. */
const char *inkveil_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* INKVEIL_H */
