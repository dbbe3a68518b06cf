// The job entry points: a versioned record read up to the size its caller
// knows, turned into a prepared search (one automaton for every term), a
// set of pages and the redaction run; the result is written back into the
// caller's record, never into anything shared, so jobs may run on several
// threads at once. The message lives in the thread's own last-error text
// while the job runs and is copied into the result at the end.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "api/job_prepare.h"
#include "api/ops.h"
#include "api/output_file.h"
#include "base/error.h"
#include "inkveil.h"
#include "crypt/open.h"
#include "decode/filter.h"
#include "pdf/loader.h"
#include "sanitize/sanitize.h"
#include "text/patterns.h"
#include "text/search.h"

#define INKVEIL_EXPORT extern "C" __attribute__((visibility("default")))

using namespace inkveil;

namespace {

// What the result's pointers point into, owned by the job's result.
struct ResultStore {
    std::vector<long long> per_term;
    std::vector<int> pages;
    std::vector<long long> page_matches;
    std::vector<int> textless;
};

// The job as this library reads it: the caller's fields up to its size,
// the rest zero.
struct JobView {
    InkveilJob job{};
    SearchText search;
    bool searches = false;          // some term or pattern
    std::vector<uint8_t> page_set;  // per page, once the document is known
    std::vector<std::pair<int, int>> ranges;
    int64_t matches = 0;
    std::vector<int64_t> per_term, per_page;
    std::vector<int> textless;
    RunTally tally;
};

static_assert(INKVEIL_KEEP_LINKS == kKeepLinks && INKVEIL_KEEP_BOOKMARKS == kKeepBookmarks &&
                  INKVEIL_KEEP_ANNOTATIONS == kKeepAnnotations && INKVEIL_KEEP_FORMS == kKeepForms &&
                  INKVEIL_KEEP_METADATA == kKeepMetadata,
              "the keep switches are handed to the sanitiser as they are");

constexpr size_t kKnownSize = offsetof(InkveilJob, result) + sizeof(InkveilResult);

// Copies what the caller filled. Returns 0, or -1 with the message set.
int read_job(const InkveilJob *job, JobView *v) {
    if (job == nullptr) {
        set_error("NULL job");
        return -1;
    }
    if (job->size < kKnownSize) {
        set_error("job size %ld is too small: set job->size to sizeof(InkveilJob)",
                  static_cast<long>(job->size));
        return -1;
    }
    std::memcpy(&v->job, job, sizeof(InkveilJob));
    return 0;
}

// "1-3,7": ascending or not, overlapping or not; spaces around numbers.
// Returns 0, or -1 with the message set.
int parse_pages(const char *text, std::vector<std::pair<int, int>> *out) {
    const char *p = text;
    auto number = [&](long *v) {
        while (*p == ' ') p++;
        if (*p < '0' || *p > '9') return false;
        long n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (*p++ - '0');
            if (n > INT_MAX) return false;
        }
        while (*p == ' ') p++;
        *v = n;
        return n >= 1;
    };
    while (*p != '\0') {
        long a = 0, b = 0;
        if (!number(&a)) break;
        b = a;
        if (*p == '-') {
            p++;
            if (!number(&b) || b < a) break;
        }
        out->emplace_back(static_cast<int>(a), static_cast<int>(b));
        if (*p == '\0') return 0;
        if (*p++ != ',') break;
    }
    set_error("invalid page list \"%.64s\": give pages and ranges such as 1-3,7", text);
    return -1;
}

// The named patterns, then the expressions, numbered after the terms.
// Returns 0, or -1 with the message set.
int add_patterns(const InkveilJob &j, SearchText *s) {
    for (int i = 0; i < j.pattern_count; i++) {
        if (j.patterns[i] == nullptr) {
            set_error("pattern %d is NULL", i + 1);
            return -1;
        }
        auto p = pattern_named(j.patterns[i]);
        if (p == nullptr) {
            set_error("unknown pattern \"%.64s\" (the patterns are %s)", j.patterns[i], pattern_names());
            return -1;
        }
        s->patterns.push_back(std::move(p));
    }
    for (int i = 0; i < j.regex_count; i++) {
        if (j.regexes[i] == nullptr) {
            set_error("regular expression %d is NULL", i + 1);
            return -1;
        }
        std::string why;
        auto p = pattern_compile(j.regexes[i], &why);
        if (p == nullptr) {
            set_error("regular expression %d cannot be used: %s", i + 1, why.c_str());
            return -1;
        }
        s->patterns.push_back(std::move(p));
    }
    return 0;
}

// One term, with neither whole words, exact case nor patterns, whose
// occurrences cannot overlap (no start of it is also its end: "aba" can,
// "abc" cannot) finds exactly what the one search text of the original
// functions finds, so it is searched as that one, with its faster
// matchers. Returns 0, or -1 when memory ran out.
int one_plain_term(const InkveilJob &j, SearchText *s) {
    if (j.term_count != 1 || j.whole_word || j.case_sensitive || !s->patterns.empty()) return 0;
    SearchText one;
    if (search_prepare(j.terms[0], &one) < 0) return -1;
    if (one.chars.empty() || one.fail.back() != 0) return 0;
    *s = std::move(one);
    return 0;
}

int prepare_job(JobView *v) {
    const InkveilJob &j = v->job;
    if (j.term_count < 0 || j.pattern_count < 0 || j.regex_count < 0 || j.region_count < 0) {
        set_error("a count in the job is negative");
        return -1;
    }
    if ((j.term_count > 0 && j.terms == nullptr) || (j.pattern_count > 0 && j.patterns == nullptr) ||
        (j.regex_count > 0 && j.regexes == nullptr) || (j.region_count > 0 && j.regions == nullptr)) {
        set_error("NULL array in the job with a count > 0");
        return -1;
    }
    std::vector<std::string> terms;
    for (int i = 0; i < j.term_count; i++) {
        if (j.terms[i] == nullptr) {
            set_error("term %d is NULL", i + 1);
            return -1;
        }
        terms.emplace_back(j.terms[i]);
    }
    if (j.label != nullptr && j.label[0] != '\0') {
        set_error("labels are not available in this build");
        return -1;
    }
    // Page labels and the structure tree are kept today, their strings
    // cleared of the search; the other switches keep what is otherwise
    // removed.
    if (j.keep & ~(INKVEIL_KEEP_LINKS | INKVEIL_KEEP_BOOKMARKS | INKVEIL_KEEP_ANNOTATIONS | INKVEIL_KEEP_FORMS |
                   INKVEIL_KEEP_METADATA | INKVEIL_KEEP_LABELS | INKVEIL_KEEP_STRUCTURE)) {
        set_error("unknown keep switch in the job");
        return -1;
    }
    // What a pattern finds is looked for in what the pages draw, not in
    // the strings of kept items.
    if ((j.keep & (INKVEIL_KEEP_LINKS | INKVEIL_KEEP_BOOKMARKS | INKVEIL_KEEP_ANNOTATIONS | INKVEIL_KEEP_FORMS |
                   INKVEIL_KEEP_METADATA)) &&
        (j.pattern_count > 0 || j.regex_count > 0)) {
        set_error("keep switches cannot be combined with patterns or regular expressions in this build");
        return -1;
    }
    SearchOptions o;
    o.whole_word = j.whole_word != 0;
    o.case_sensitive = j.case_sensitive != 0;
    size_t which = 0;
    const SetError e = search_prepare_set(terms, o, &v->search, &which);
    const int n = static_cast<int>(which) + 1;
    switch (e) {
        case SetError::none: break;
        case SetError::out_of_memory: set_error("out of memory preparing the terms"); return -1;
        case SetError::empty_term: set_error("term %d is empty", n); return -1;
        case SetError::invalid_utf8: set_error("term %d is not valid UTF-8", n); return -1;
        case SetError::term_too_long:
            set_error("term %d is longer than %d bytes", n, static_cast<int>(kMaxTermBytes));
            return -1;
        case SetError::terms_too_long:
            set_error("the terms together are longer than %d bytes", static_cast<int>(kMaxTermsBytes));
            return -1;
        case SetError::too_many_terms:
            set_error("more than %d terms", static_cast<int>(kMaxTerms));
            return -1;
    }
    if (add_patterns(j, &v->search) < 0) return -1;
    if (!v->search.patterns.empty()) search_set_patterns_added(&v->search);
    if (one_plain_term(j, &v->search) < 0) {
        set_error("out of memory preparing the terms");
        return -1;
    }
    v->searches = !terms.empty() || !v->search.patterns.empty();
    if (!v->searches && j.region_count == 0) {
        set_error("the job has no term, pattern or region");
        return -1;
    }
    if (j.pages != nullptr && j.pages[0] != '\0' && parse_pages(j.pages, &v->ranges) < 0) return -1;
    return 0;
}

// The page set of the loaded document. Returns 0, or -1 with the message set.
int fill_page_set(JobView *v, const Document &doc) {
    if (v->ranges.empty()) return 0;
    v->page_set.assign(static_cast<size_t>(doc.page_count), 0);
    for (const auto &[a, b] : v->ranges) {
        if (b > doc.page_count) {
            set_error("page %d in the page list is out of range (document has %ld pages)", b,
                      static_cast<long>(doc.page_count));
            return -1;
        }
        for (int p = a; p <= b; p++) v->page_set[static_cast<size_t>(p - 1)] = 1;
    }
    return 0;
}

// Counts on the loaded document, for a counting job (a redaction counts
// as it rewrites instead).
int count_job(Document *doc, JobView *v) {
    if (fill_page_set(v, *doc) < 0) return -1;
    if (!v->searches) return 0;
    const int rc = count_loaded(doc, v->search, &v->per_page, &v->per_term, &v->matches,
                                v->page_set.empty() ? nullptr : &v->page_set, &v->textless);
    if (rc == 0 && !v->search.set) v->per_term.assign(1, v->matches);  // one_plain_term
    return rc;
}

// The redaction counts as it rewrites (RunTally): the page set is all it
// needs before, and the counts and the pages without text are read from
// the tally after.
int before_rewrite(Document *doc, void *data) {
    return fill_page_set(static_cast<JobView *>(data), *doc);
}

int after_rewrite(void *data) {
    JobView *v = static_cast<JobView *>(data);
    const RunTally &t = v->tally;
    v->matches = t.total;
    v->per_term = t.per_term;
    v->per_page = t.per_page;
    v->textless.clear();
    if (v->searches)
        for (size_t p = 0; p < t.glyphs.size(); p++)
            if (t.glyphs[p] == 0 && (v->page_set.empty() || v->page_set[p]))
                v->textless.push_back(static_cast<int>(p + 1));
    if (v->job.fail_if_nothing && v->matches == 0 && v->job.region_count == 0) {
        set_error("nothing found: no term or pattern of the job is on the pages searched " INKVEIL_DASH
                  " no output written");
        return -1;
    }
    return 0;
}

void release(InkveilResult *r) {
    delete static_cast<ResultStore *>(r->internal);
    std::memset(r, 0, sizeof *r);
}

// Writes the outcome into the caller's result.
void publish(InkveilJob *job, const JobView &v, bool ok) {
    InkveilResult &r = job->result;
    release(&r);
    r.ok = ok ? 1 : 0;
    std::snprintf(r.message, sizeof r.message, "%s", ok ? "" : g_err);
    // A job that failed after counting (finding nothing, say) keeps what
    // the count found: the pages that show no text explain an empty count.
    r.matches = v.matches;
    try {
        auto *store = new ResultStore;
        r.internal = store;
        store->per_term.assign(v.per_term.begin(), v.per_term.end());
        store->per_term.resize(static_cast<size_t>(v.job.term_count + v.job.pattern_count + v.job.regex_count), 0);
        for (size_t p = 0; p < v.per_page.size(); p++)
            if (v.per_page[p] > 0) {
                store->pages.push_back(static_cast<int>(p + 1));
                store->page_matches.push_back(v.per_page[p]);
            }
        r.per_term = store->per_term.data();
        r.per_term_count = static_cast<int>(store->per_term.size());
        store->textless = v.textless;
        r.textless_pages = store->textless.data();
        r.textless_page_count = static_cast<int>(store->textless.size());
        r.pages = store->pages.data();
        r.page_matches = store->page_matches.data();
        r.page_count = static_cast<int>(store->pages.size());
    } catch (const std::bad_alloc &) {
        release(&r);
        std::snprintf(r.message, sizeof r.message, "out of memory");
    }
}

template <typename F>
int guarded_job(InkveilJob *job, int failure, F &&f) noexcept {
    int rc = failure;
    try {
        JobView v;
        if (read_job(job, &v) < 0) return failure;
        rc = f(v);
        publish(job, v, rc != failure);
        return rc;
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
    } catch (...) {
        set_error("internal error");
    }
    if (job != nullptr && job->size >= kKnownSize) {
        job->result.ok = 0;
        std::snprintf(job->result.message, sizeof job->result.message, "%s", g_err);
    }
    return failure;
}

}  // namespace

INKVEIL_EXPORT int inkveil_job_redact(const char *input_path, const char *output_path, InkveilJob *job) {
    return guarded_job(job, 0, [&](JobView &v) {
        if (prepare_job(&v) < 0) return 0;
        if (input_path == nullptr || output_path == nullptr) {
            set_error("NULL path argument");
            return 0;
        }
        const bool same = output_names_input(input_path, output_path);
        if (same && !v.job.in_place) {
            set_error("the output path names the input file %s " INKVEIL_DASH
                      " ask for in place to replace it; no output written",
                      input_path);
            return 0;
        }
        RedactionRun run;
        run.input_path = input_path;
        run.output_path = output_path;
        run.search = v.searches ? &v.search : nullptr;
        run.search_text = v.searches && !v.search.set ? v.job.terms[0] : nullptr;  // one_plain_term
        run.regions = v.job.regions;
        run.region_count = v.job.region_count;
        run.red = v.job.red;
        run.green = v.job.green;
        run.blue = v.job.blue;
        run.in_place = same;
        // The library's bits and the sanitiser's are the same values.
        run.keep = v.job.keep & (INKVEIL_KEEP_LINKS | INKVEIL_KEEP_BOOKMARKS | INKVEIL_KEEP_ANNOTATIONS |
                                 INKVEIL_KEEP_FORMS | INKVEIL_KEEP_METADATA);
        run.page_set = &v.page_set;
        run.before_rewrite = before_rewrite;
        run.after_rewrite = after_rewrite;
        run.tally = &v.tally;
        run.hook_data = &v;
        // The page set is filled by the hook, once the document is loaded.
        if (v.ranges.empty()) run.page_set = nullptr;
        return run_redaction(run);
    });
}

INKVEIL_EXPORT int inkveil_job_count(const char *input_path, InkveilJob *job) {
    return guarded_job(job, -1, [&](JobView &v) {
        if (prepare_job(&v) < 0) return -1;
        if (!v.searches) {
            set_error("the job has no term or pattern to count");
            return -1;
        }
        if (input_path == nullptr) {
            set_error("NULL path argument");
            return -1;
        }
        Document doc;
        doc.decode_objstm = decode_object_stream;
        if (doc_open(input_path, &doc) < 0) return -1;
        if (check_page_tree(doc, input_path) < 0) return -1;
        if (count_job(&doc, &v) < 0) return -1;
        clear_error();
        return v.matches > INT_MAX ? INT_MAX : static_cast<int>(v.matches);
    });
}

INKVEIL_EXPORT void inkveil_job_release(InkveilJob *job) {
    if (job != nullptr && job->size >= kKnownSize) release(&job->result);
}

namespace inkveil {

int job_prepare(const InkveilJob *job, PreparedJob *out) {
    JobView v;
    if (read_job(job, &v) < 0 || prepare_job(&v) < 0) return -1;
    out->job = v.job;
    out->search = std::move(v.search);
    out->searches = v.searches;
    out->ranges = std::move(v.ranges);
    return 0;
}

int job_page_set(const PreparedJob &job, const Document &doc, std::vector<uint8_t> *out) {
    JobView v;
    v.ranges = job.ranges;
    if (fill_page_set(&v, doc) < 0) return -1;
    *out = std::move(v.page_set);
    return 0;
}

}  // namespace inkveil
