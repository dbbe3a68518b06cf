// Jobs on the generated 1,000-page file: one term, 200 terms and the named
// patterns together, redacting and counting. The many-term and pattern
// cases are measured against the one-term job: the automaton reads each
// page once whatever the number of terms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "inkveil.h"

namespace {

// 199 names that the file does not hold, and the one it does.
const std::vector<std::string> &many_terms() {
    static const std::vector<std::string> terms = [] {
        std::vector<std::string> t;
        for (int i = 0; i < 199; i++) t.push_back("Client Name " + std::to_string(i * 7919));
        t.push_back("confidential");
        return t;
    }();
    return terms;
}

enum Kind { kOneTerm, kManyTerms, kPatterns };

struct BenchJob {
    std::vector<const char *> terms, patterns;
    InkveilJob job{};
    explicit BenchJob(Kind k) {
        if (k == kOneTerm) terms = {"confidential"};
        if (k == kManyTerms)
            for (const std::string &t : many_terms()) terms.push_back(t.c_str());
        if (k == kPatterns) patterns = {"email", "phone", "ssn", "card", "iban", "ipv4", "ipv6"};
        job.size = sizeof job;
        job.terms = terms.data();
        job.term_count = static_cast<int>(terms.size());
        job.patterns = patterns.data();
        job.pattern_count = static_cast<int>(patterns.size());
    }
};

void BM_JobRedact(benchmark::State &state) {
    const std::string &path = bench::text_file(1000);
    const std::string out = path + ".job.pdf";
    BenchJob bench_job(static_cast<Kind>(state.range(0)));
    for (auto _ : state) {
        if (!inkveil_job_redact(path.c_str(), out.c_str(), &bench_job.job)) state.SkipWithError(bench_job.job.result.message);
        inkveil_job_release(&bench_job.job);
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(state.iterations() * bench::file_size(path));
}

void BM_JobCount(benchmark::State &state) {
    const std::string &path = bench::text_file(1000);
    BenchJob bench_job(static_cast<Kind>(state.range(0)));
    for (auto _ : state) {
        if (inkveil_job_count(path.c_str(), &bench_job.job) < 0) state.SkipWithError(bench_job.job.result.message);
        inkveil_job_release(&bench_job.job);
    }
    state.SetBytesProcessed(state.iterations() * bench::file_size(path));
}

}  // namespace

// Arg: 0 one term, 1 two hundred terms, 2 the seven named patterns.
BENCHMARK(BM_JobRedact)->Arg(kOneTerm)->Arg(kManyTerms)->Arg(kPatterns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobCount)->Arg(kOneTerm)->Arg(kManyTerms)->Arg(kPatterns)->Unit(benchmark::kMillisecond);
