/*
 * inkveil: remove sensitive text from PDF files.
 *
 * Every function runs on the caller's thread and keeps no state between
 * calls except the last-error text. Run one operation at a time and read
 * inkveil_last_error() before starting the next one.
 *
 * Redactions return 1 when the output file was written and 0 on failure
 * (inkveil_text also 2, written with a warning: see there);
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

/* Clears the last-error text and returns 1. Calling it is optional. */
int inkveil_init(void);

/* Clears the last-error text. Nothing else is held between calls. */
void inkveil_cleanup(void);

/* Removes every occurrence of search_text (ASCII letters compared without
 * case) from input_path and writes the redacted file to output_path, with
 * filled boxes in the colour red, green, blue (0..255 each, clamped). The
 * output is searched once more before it is written; if the text still
 * shows anywhere, nothing is written and the call fails. Returns 2 (the
 * file written) in one case: no page changed, the text was found only
 * beside the pages (the document information, a field's value), and no
 * page shows any text the library can read (glyphs with no way back to
 * Unicode, a scan), so the pages may still show it; inkveil_last_error()
 * then says so. */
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

/* The last-error text: never NULL, empty when no error is recorded. The
 * same buffer is returned every time; its content changes with the next
 * call that sets or clears it. */
const char *inkveil_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* INKVEIL_H */
