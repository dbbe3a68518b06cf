// The redaction report (redact --report FILE.json): what was removed where,
// the input's and output's digests, the library version and the job's
// switches. It is often kept beside the released file, so by default it
// holds none of the removed text: terms and patterns appear by ordinal and
// a salted digest, matches by their place and boxes.
#ifndef INKVEIL_TOOLS_REPORT_H
#define INKVEIL_TOOLS_REPORT_H

#include <string>
#include <vector>

#include "api/find.h"
#include "inkveil.h"

namespace inkveil {

struct ReportState {
    FindList found;            // the matches, found on the input before it is rewritten
    std::string input_path;
    bool with_text = false;    // --report-text
};

// Finds the job's matches on the input (before an in-place redaction
// replaces it). Returns 0, or -1 with the message set.
int report_prepare(const char *input, const InkveilJob &job, ReportState *st);

// Writes the report of the finished redaction to path (atomically: a
// temporary file beside it, renamed). Returns true, or false with *why.
bool report_write(const ReportState &st, const InkveilJob &job, const char *output, const char *path,
                  const char *version, std::string *why);

// The human summary --verbose prints on standard error.
void report_summary(const ReportState &st, std::FILE *out);

}  // namespace inkveil

#endif
