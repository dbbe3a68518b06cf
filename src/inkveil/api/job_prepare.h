// A job read and prepared for the entry points beside redacting and
// counting (finding, applying a reviewed list): the same reading of the
// caller's record, the same search, the same pages, so that what they see
// is what a redaction of the job would remove.
#ifndef INKVEIL_API_JOB_PREPARE_H
#define INKVEIL_API_JOB_PREPARE_H

#include <cstdint>
#include <utility>
#include <vector>

#include "inkveil.h"
#include "pdf/document.h"
#include "text/search.h"

namespace inkveil {

struct PreparedJob {
    InkveilJob job{};                          // the caller's fields up to its size, the rest zero
    SearchText search;
    bool searches = false;                     // some term or pattern
    std::vector<std::pair<int, int>> ranges;   // the page list; empty: every page
};

// Reads and checks the job. Returns 0, or -1 with the message set.
int job_prepare(const InkveilJob *job, PreparedJob *out);

// The job's pages in the loaded document, one byte per page (empty: every
// page). Returns 0, or -1 with the message set (a page past the end).
int job_page_set(const PreparedJob &job, const Document &doc, std::vector<uint8_t> *out);

}  // namespace inkveil

#endif
