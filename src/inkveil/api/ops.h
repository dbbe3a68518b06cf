// The operations behind the exported functions.
#ifndef INKVEIL_API_OPS_H
#define INKVEIL_API_OPS_H

#include "inkveil.h"

namespace inkveil {

// Runs one redaction from input_path to output_path: a text redaction when
// search_text is given, a region redaction otherwise. Returns 1 when the
// output file was written, 0 on failure with the message set.
int apply_redaction(const char *input_path, const char *output_path, const char *search_text,
                    const Region *regions, int region_count, int red, int green, int blue);

// Counts the matches of search_text in the pages and the forms they use.
// Returns the count (at most 2147483647) or -1 with the message set.
int count_matches(const char *input_path, const char *search_text);

// The no-pages failure of a loaded document, with the inline page
// dictionaries message when the page-tree walk met one (the flag is reset).
void report_no_pages(const char *input_path);

}  // namespace inkveil

#endif
