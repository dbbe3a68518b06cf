// Finding against counting on the generated 1,000-page file, with one term
// and with the named patterns: finding reads the pages with the rewriter
// and places boxes for the matches, and is to cost at most a fifth more
// than counting the same job.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "inkveil.h"

namespace {

void BM_JobFind(benchmark::State &state) {
    const std::string &path = bench::text_file(1000);
    std::vector<const char *> terms = {"confidential"};
    std::vector<const char *> patterns = {"email", "phone", "ssn", "card", "iban", "ipv4", "ipv6"};
    InkveilJob job{};
    job.size = sizeof job;
    if (state.range(0) == 0) {
        job.terms = terms.data();
        job.term_count = 1;
    } else {
        job.patterns = patterns.data();
        job.pattern_count = static_cast<int>(patterns.size());
    }
    for (auto _ : state) {
        InkveilMatches *m = inkveil_job_find(path.c_str(), &job);
        if (m == nullptr) state.SkipWithError(job.result.message);
        inkveil_matches_free(m);
        inkveil_job_release(&job);
    }
    state.SetBytesProcessed(state.iterations() * bench::file_size(path));
}

}  // namespace

// Arg: 0 one term, 2 the seven named patterns (as BM_JobCount numbers them).
BENCHMARK(BM_JobFind)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
