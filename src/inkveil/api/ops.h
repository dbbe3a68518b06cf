// The operations behind the exported functions.
#ifndef INKVEIL_API_OPS_H
#define INKVEIL_API_OPS_H

#include <cstdint>
#include <vector>

#include "inkveil.h"
#include "pdf/document.h"
#include "text/search.h"

namespace inkveil {

// Runs one redaction from input_path to output_path: a text redaction when
// search_text is given, a region redaction otherwise. Returns 1 when the
// output file was written, 0 on failure with the message set.
int apply_redaction(const char *input_path, const char *output_path, const char *search_text,
                    const Region *regions, int region_count, int red, int green, int blue);

// One redaction with its search prepared: what apply_redaction and the
// job entry point run. search null: regions only. in_place: the output
// names the input and is replaced atomically. before_rewrite, when given,
// runs on the loaded document before anything is rewritten (the job checks
// its pages and counts its matches there); a negative answer stops the run
// (its message set).
// What a job's redaction counts while it rewrites, so that it needs no
// counting pass of its own: the matches per term (sized by the caller, one
// entry per term and pattern), per page (0-based; a form shared by pages
// counted on the first that reaches it), and the glyphs each page's content
// and forms show. after_rewrite, when given, runs once everything is
// rewritten and before anything is written; a negative answer stops the
// run (its message set).
struct RunTally {
    std::vector<int64_t> per_term;
    std::vector<int64_t> per_page;
    std::vector<int64_t> glyphs;
    int64_t total = 0;
};

struct RedactionRun {
    const char *input_path = nullptr;
    const char *output_path = nullptr;
    const char *search_text = nullptr;  // the one search text, when search is one
    const SearchText *search = nullptr;
    const Region *regions = nullptr;
    int region_count = 0;
    int red = 0, green = 0, blue = 0;
    bool in_place = false;
    unsigned keep = 0;  // what the sanitiser keeps (sanitize/sanitize.h)
    // Per page (0-based): whether the search applies there; null: every
    // page. Pages with rectangles are searched too.
    const std::vector<uint8_t> *page_set = nullptr;
    int (*before_rewrite)(Document *doc, void *data) = nullptr;
    int (*after_rewrite)(void *data) = nullptr;
    void *hook_data = nullptr;
    RunTally *tally = nullptr;
};
int run_redaction(const RedactionRun &run);

// Counts the matches of search_text in the pages and the forms they use.
// Returns the count (at most 2147483647) or -1 with the message set.
int count_matches(const char *input_path, const char *search_text);

// The same count, also split by page: (*per_page)[p] receives the matches
// of page p (counted from 0), a form or appearance shared by several pages
// counted on the first page that uses it. per_page may be null. Returns the
// total as count_matches does, or -1 with the message set (per_page then
// holds nothing of use).
int count_matches_per_page(const char *input_path, const char *search_text,
                           std::vector<int64_t> *per_page);

// The count of a prepared search (one text or a job's set) in a loaded
// document whose page tree was checked: the total, per page when per_page
// is given, and per term of a set when per_term is given. Returns 0, or -1
// with the message set. textless, when given, receives the pages (1-based)
// of the set whose content and forms show no glyph at all.
int count_loaded(Document *doc, const SearchText &search, std::vector<int64_t> *per_page,
                 std::vector<int64_t> *per_term, int64_t *total,
                 const std::vector<uint8_t> *page_set = nullptr, std::vector<int> *textless = nullptr);

// Whether the document holds search_text beside what counting sees: in a
// string of any object (decoded, in every encoding; text/text_string.h) or
// in a stream's decoded data (a stream that cannot be decoded is passed
// over). A text redaction clears such copies even when no page shows the
// text. Returns 1 or 0, or -1 with the message set.
int text_beside_pages(const char *input_path, const char *search_text);

// Whether the loaded document's pages, or the forms they draw, show any
// character the library can read (text/textscan.h): 1 or 0, or -1 with the
// message set when a page's content or a form cannot be read. A page whose
// glyphs map to no text (an embedded font without a way back to Unicode,
// a scan) shows none.
int doc_shows_text(const Document &doc);

// The no-pages failure of a loaded document, with the inline page
// dictionaries message when the page-tree walk met one.
void report_no_pages(const Document &doc, const char *input_path);

// Whether the loaded document's page tree is whole: 0, or -1 with the
// message set when it holds no page, names an object the file does not
// hold, has a node whose dictionary does not close, or goes deeper than the
// walk follows (pages would be lost, or the tree be unreadable).
int check_page_tree(const Document &doc, const char *input_path);

}  // namespace inkveil

#endif
