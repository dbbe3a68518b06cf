// Many files, one job: the command line's batch (redact --out-dir).
#ifndef INKVEIL_TOOLS_BATCH_H
#define INKVEIL_TOOLS_BATCH_H

#include <cstdio>
#include <string>
#include <vector>

#include "inkveil.h"

namespace inkveil {

struct BatchRun {
    std::vector<std::string> inputs;
    std::string out_dir;
    int workers = 0;            // 0: the processors the process may use
    InkveilJob job{};           // built; each file runs a copy of it
    std::vector<std::string> terms;  // the job's terms, for the copies beside the pages
    bool narrowed = false;      // whole words, case or pages: nothing beside the pages counts
    bool has_regions = false;
    std::FILE *lines = stdout;  // one JSON line a file
};

// The processors this process may run on (at least 1).
int batch_processors();

// Redacts every input into out_dir, one line a file as each finishes.
// Returns the exit status: 0 every file redacted, 3 none failed but some
// found nothing (and got no output), 1 some file was refused.
int run_batch(BatchRun &run);

}  // namespace inkveil

#endif
