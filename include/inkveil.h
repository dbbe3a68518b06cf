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
 * output_path that names the input file is refused (a job may ask for in
 * place). Jobs (below) also keep their message in their own record.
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

/* ---- Jobs -------------------------------------------------------------
 *
 * A job asks for many things at once: any number of terms, named patterns
 * and regular expressions, whole words, case, a set of pages, rectangles,
 * the fill colour, a label. Fill an InkveilJob that starts zeroed (every
 * zero field means the behaviour of the functions above), set `size` to
 * sizeof(InkveilJob), and pass it to inkveil_job_redact or
 * inkveil_job_count. Later versions only add fields at the end; the
 * library reads no field past `size`, so a program built against this
 * header keeps working with later libraries.
 *
 * The call fills job->result, which stays with the job: jobs on different
 * threads never share anything, and each has its own message. Release
 * what the result holds with inkveil_job_release before the job is
 * reused or dropped (a later call releases it too).
 */

/* What the sanitiser may keep (InkveilJob.keep, or-ed). */
#define INKVEIL_KEEP_LINKS       0x01u
#define INKVEIL_KEEP_BOOKMARKS   0x02u
#define INKVEIL_KEEP_ANNOTATIONS 0x04u
#define INKVEIL_KEEP_FORMS       0x08u
#define INKVEIL_KEEP_METADATA    0x10u
#define INKVEIL_KEEP_LABELS      0x20u
#define INKVEIL_KEEP_STRUCTURE   0x40u

typedef struct InkveilResult {
    int ok;                        /* 1 after a redaction that wrote its output or a count that finished */
    long long matches;             /* all matches removed (or counted) */
    /* Matches per term, then per named pattern, then per regular
     * expression, in the job's order (term_count + pattern_count +
     * regex_count entries). Owned by the library. */
    const long long *per_term;
    int per_term_count;
    /* The pages (1-based, ascending) where something was found, and the
     * matches on each (page_count entries each). */
    const int *pages;
    const long long *page_matches;
    int page_count;
    /* The pages of the job's set that show no text at all. */
    const int *textless_pages;
    int textless_page_count;
    char message[1024];            /* empty after a success */
    void *internal;                /* the library's */
} InkveilResult;

typedef struct InkveilJob {
    unsigned long size;            /* sizeof(InkveilJob) */
    const char *const *terms;      /* UTF-8 */
    int term_count;
    const char *const *patterns;   /* names: email phone ssn card iban ipv4 ipv6 */
    int pattern_count;
    const char *const *regexes;    /* regular expressions (see docs/jobs.md) */
    int regex_count;
    int whole_word;                /* terms start and end at word boundaries */
    int case_sensitive;            /* terms compared by exact code points */
    const char *pages;             /* "1-3,7"; NULL or "" for every page */
    const Region *regions;
    int region_count;
    int red, green, blue;          /* the fill, 0..255 (zero: black) */
    const char *label;             /* UTF-8 text drawn in every box, or NULL */
    unsigned keep;                 /* INKVEIL_KEEP_* */
    int in_place;                  /* output_path may name the input; replaced atomically */
    int fail_if_nothing;           /* finding nothing is a failure (nothing written) */
    InkveilResult result;
} InkveilJob;

/* Runs a redaction job from input_path to output_path. Returns 1 when the
 * output was written, 0 on failure (job->result.message says why; nothing
 * is written). An output path that names the input file is refused unless
 * job->in_place. A job that finds nothing still writes its output (the
 * sanitised copy) unless job->fail_if_nothing. */
int inkveil_job_redact(const char *input_path, const char *output_path, InkveilJob *job);

/* Counts what inkveil_job_redact would remove; writes nothing. Returns
 * the number of matches (at most 2147483647) or -1 on failure. */
int inkveil_job_count(const char *input_path, InkveilJob *job);

/* Releases what job->result holds and empties it. */
void inkveil_job_release(InkveilJob *job);

/* ---- Finding ----------------------------------------------------------
 *
 * Finding runs a job's search the way inkveil_job_redact runs it (the same
 * matches, the same boxes) and writes nothing. Each match has a stable id:
 * "p<page>.<n>" for the n-th match of a page (1-based, in the order the
 * redaction meets them: the page's own content, then the forms and
 * appearances it shows), "d.<n>" for the n-th match beside the pages
 * (document information, metadata, bookmarks, form values, annotations).
 * The same file and job give the same ids on every run.
 */

/* A rectangle by its corners (x0 < x1, y0 < y1), in points. */
typedef struct InkveilBox {
    double x0, y0, x1, y1;
} InkveilBox;

typedef struct InkveilMatch {
    char id[32];               /* "p3.2", "d.1" */
    int page;                  /* 1-based; 0 beside the pages */
    int ordinal;               /* n of the id */
    int term;                  /* 0-based: the terms, then the named patterns, then the expressions */
    const char *term_text;     /* that term, pattern name or expression, as the job gave it */
    const char *text;          /* what matched, UTF-8, as the matcher read it */
    const char *before;        /* up to 24 characters of the same phrase before it */
    const char *after;         /* and after it */
    const char *place;         /* "page content", "Form XObject 12", "bookmark (object 7)", ... */
    /* The boxes a redaction paints over it, one per line it spans: in the
     * page's default user space (y up, the origin where the page's content
     * starts), and the same boxes measured from the top-left corner of the
     * page's media box with y growing down (as viewers and most
     * extraction tools give them; the page's /Rotate is not applied). A
     * match in a form or appearance, and one beside the pages, has none. */
    const InkveilBox *boxes;
    const InkveilBox *view_boxes;
    int box_count;
} InkveilMatch;

typedef struct InkveilMatches {
    int count;
    const InkveilMatch *matches;
    char input_sha256[65];     /* the input file's SHA-256, lowercase hex */
    void *internal;            /* the library's */
} InkveilMatches;

/* Finds what inkveil_job_redact would remove from input_path; writes
 * nothing. Returns the matches (free them with inkveil_matches_free), or
 * NULL on failure (job->result.message says why). job->result gets the
 * counts as inkveil_job_count gives them. */
InkveilMatches *inkveil_job_find(const char *input_path, InkveilJob *job);
void inkveil_matches_free(InkveilMatches *matches);

/* The same as one JSON document (the README's "Find output" gives its
 * schema), NUL-terminated UTF-8; free it with inkveil_free. NULL on
 * failure. */
char *inkveil_job_find_json(const char *input_path, InkveilJob *job);
void inkveil_free(char *text);

/* The calling thread's last-error text: never NULL, empty when no error is
 * recorded. A thread gets the same buffer every time; its content changes
 * with that thread's next call that sets or clears it. */
const char *inkveil_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* INKVEIL_H */
