// The batch: one job over many files on a few threads of one process. Each
// file is one library call with its own copy of the job record (the
// library is reentrant and keeps each job's result in its record), so the
// memory in use is that of the files in flight. Before anything runs, the
// set is planned: every output name is checked against the others and
// against the inputs, so that no file of the set can overwrite another.
#include "batch.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "api/find.h"
#include "api/ops.h"
#include "base/parallel.h"

namespace inkveil {

namespace {

// What the plan says of one input: its output, or why it is not run.
struct Planned {
    std::string output;
    std::string refusal;
};

std::string base_name(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Why out_dir cannot take the outputs, or "".
std::string out_dir_problem(const std::string &dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return "the output directory " + dir + " cannot be used: " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "the output directory " + dir + " is not a directory";
    if (access(dir.c_str(), W_OK | X_OK) != 0) return "the output directory " + dir + " is not writable";
    return "";
}

std::vector<Planned> plan(const BatchRun &run) {
    std::vector<Planned> out(run.inputs.size());
    const std::string dir_problem = out_dir_problem(run.out_dir);
    // The inputs by file identity, so that an output that is an input of
    // the set (the output directory is an input's own) is caught.
    std::map<std::pair<dev_t, ino_t>, size_t> inputs;
    for (size_t i = 0; i < run.inputs.size(); i++) {
        struct stat st;
        if (stat(run.inputs[i].c_str(), &st) == 0) inputs.emplace(std::make_pair(st.st_dev, st.st_ino), i);
    }
    std::map<std::string, size_t> names;
    for (size_t i = 0; i < run.inputs.size(); i++) {
        Planned &p = out[i];
        const std::string &in = run.inputs[i];
        struct stat st;
        const std::string name = base_name(in);
        if (!dir_problem.empty()) {
            p.refusal = dir_problem;
        } else if (in.empty() || name.empty() || name == "." || name == ".." || name == "/") {
            p.refusal = "the path names no file";
        } else if (stat(in.c_str(), &st) != 0) {
            p.refusal = "cannot open " + in + ": " + std::strerror(errno);
        } else if (S_ISDIR(st.st_mode)) {
            p.refusal = in + " is a directory";
        } else if (auto [it, fresh] = names.emplace(name, i); !fresh) {
            p.refusal = "another file of the set, " + run.inputs[it->second] + ", has the same name " + name +
                        ": its output would be overwritten";
        } else {
            p.output = run.out_dir + "/" + name;
            struct stat os;
            if (stat(p.output.c_str(), &os) == 0) {
                auto hit = inputs.find(std::make_pair(os.st_dev, os.st_ino));
                if (hit != inputs.end())
                    p.refusal = "the output " + p.output + " would replace " +
                                (hit->second == i ? std::string("the input itself") : "the input " + run.inputs[hit->second] + " of the set");
                else if (!S_ISREG(os.st_mode))
                    p.refusal = "the output " + p.output + " exists and is not a regular file";
            }
        }
        if (!p.refusal.empty()) p.output.clear();
    }
    return out;
}

enum class Outcome { redacted, nothing, refused };

const char *outcome_name(Outcome o) {
    return o == Outcome::redacted ? "redacted" : o == Outcome::nothing ? "nothing-found" : "refused";
}

// Runs the job on one file, as a single redaction on the command line
// runs it: a job that finds nothing on the pages writes nothing, unless a
// term is found beside the pages (its copies there are then cleared).
Outcome redact_one(const BatchRun &run, const std::string &in, const std::string &out, InkveilJob *j,
                   std::string *message) {
    j->fail_if_nothing = run.has_regions ? 0 : 1;
    if (inkveil_job_redact(in.c_str(), out.c_str(), j) == 1) return Outcome::redacted;
    const bool nothing = std::strncmp(j->result.message, "nothing found:", 14) == 0;
    *message = j->result.message;
    if (!nothing) return Outcome::refused;
    bool beside = false;
    for (size_t t = 0; !run.narrowed && !beside && t < run.terms.size(); t++) {
        const int b = text_beside_pages(in.c_str(), run.terms[t].c_str());
        if (b < 0) {
            *message = inkveil_last_error();
            return Outcome::refused;
        }
        beside = b > 0;
    }
    if (!beside) return Outcome::nothing;
    j->fail_if_nothing = 0;
    if (inkveil_job_redact(in.c_str(), out.c_str(), j) == 1) {
        message->clear();
        return Outcome::redacted;
    }
    *message = j->result.message;
    return Outcome::refused;
}

std::string result_line(const std::string &in, const Planned &p, Outcome o, const InkveilJob *j,
                        const std::string &message) {
    std::string line = "{\"path\":";
    json_string(&line, in);
    line += ",\"outcome\":\"" + std::string(outcome_name(o)) + "\",\"output\":";
    if (o == Outcome::redacted) json_string(&line, p.output);
    else line += "null";
    line += ",\"matches\":" + std::to_string(j != nullptr ? j->result.matches : 0) + ",\"per_term\":[";
    for (int k = 0; j != nullptr && k < j->result.per_term_count; k++) {
        if (k > 0) line.push_back(',');
        line.append(std::to_string(j->result.per_term[k]));
    }
    line += "],\"pages\":{";
    for (int k = 0; j != nullptr && o == Outcome::redacted && k < j->result.page_count; k++) {
        if (k > 0) line.push_back(',');
        line.push_back('"');
        line.append(std::to_string(j->result.pages[k]));
        line.append("\":");
        line.append(std::to_string(j->result.page_matches[k]));
    }
    line += "},\"message\":";
    json_string(&line, message);
    return line + "}\n";
}

}  // namespace

int batch_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

int run_batch(BatchRun &run) {
    const std::vector<Planned> planned = plan(run);
    int workers = run.workers > 0 ? run.workers : batch_processors();
    if (static_cast<size_t>(workers) > run.inputs.size()) workers = static_cast<int>(run.inputs.size());
    if (workers < 1) workers = 1;
    // The files are the parallel work: a file's own passes stay on its
    // thread, so the processors are not asked for more threads than they have.
    if (workers > 1) set_pass_threads(1);
    std::atomic<size_t> next{0};
    std::atomic<int> refused{0}, nothing{0};
    std::mutex out_lock;
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < run.inputs.size();) {
            const std::string &in = run.inputs[i];
            const Planned &p = planned[i];
            std::string line;
            if (!p.refusal.empty()) {
                line = result_line(in, p, Outcome::refused, nullptr, p.refusal);
                refused++;
            } else {
                InkveilJob j = run.job;
                std::memset(&j.result, 0, sizeof j.result);
                std::string message;
                const Outcome o = redact_one(run, in, p.output, &j, &message);
                if (o == Outcome::refused) refused++;
                if (o == Outcome::nothing) nothing++;
                line = result_line(in, p, o, &j, message);
                inkveil_job_release(&j);
            }
            std::lock_guard<std::mutex> hold(out_lock);
            std::fputs(line.c_str(), run.lines);
            std::fflush(run.lines);
        }
    };
    std::vector<std::thread> threads;
    try {
        for (int w = 1; w < workers; w++) threads.emplace_back(work);
    } catch (const std::exception &) {
        // Fewer threads than asked for: those running take the rest.
    }
    work();
    for (std::thread &t : threads) t.join();
    return refused > 0 ? 1 : nothing > 0 ? 3 : 0;
}

}  // namespace inkveil
