// inkveil: the command-line face of the library.
//
//   inkveil redact INPUT -o OUTPUT --text TEXT [--color COLOR] [--verbose]
//   inkveil redact INPUT -o OUTPUT --region PAGE:X,Y,W,H [--region ...] [--color COLOR]
//   inkveil redact INPUT --in-place (--text TEXT | --region ...) [--color COLOR] [--verbose]
//   inkveil count [--pages] INPUT TEXT
//
// The program only checks its arguments and hands the job to the library:
// every file it leaves behind is one the library wrote and reported as
// complete. Exit status 0 on success, 1 when the library refused the job
// (its message goes to standard error as "inkveil: <message>"), 2 for a
// usage error, whose one-line message names the argument at fault, 3
// when a text redaction found nothing to remove (and so wrote nothing), and
// 4 when it removed the text only beside the pages of a document whose
// pages show no text the library can read (the copy is written).
//
// INPUT "-" is standard input and OUTPUT "-" standard output. The library
// works with paths, so standard input is first copied to a temporary file,
// and the redacted copy is written to another one and sent to standard
// output only once the library reported it complete. Both are removed on
// every way out that a program can see: a return, an interrupt, a
// termination signal, a reader of standard output that went away.
//
// A text redaction counts its matches first, with the same matcher, so that
// it can say what it removed and refuse to write a copy when there was
// nothing to remove. The count per page is no part of the library's seven
// functions, so the program is linked against the static archive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/find.h"
#include "api/ops.h"
#include "batch.h"
#include "report.h"
#include "inkveil.h"

#ifndef INKVEIL_VERSION
#define INKVEIL_VERSION "unknown"
#endif

namespace inkveil {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNothingFound = 3;
// Written, but only the copies beside the pages went: no page shows text the
// library can read, so what the pages show was never searched.
constexpr int kExitPagesUnread = 4;

// Whether the last library call wrote its copy with the note that no page
// shows text it can read (inkveil_text's 2).
bool g_pages_unread = false;

// A Region stores its page as a float, which holds every whole number up to
// 2^24 exactly; beyond that two pages would share one value.
constexpr long kMaxPage = 16777216;

const char kHelp[] =
    "usage: inkveil redact INPUT -o OUTPUT --text TEXT [--color COLOR] [--verbose]\n"
    "       inkveil redact INPUT -o OUTPUT --region PAGE:X,Y,W,H [--region ...] [--color COLOR]\n"
    "       inkveil redact INPUT --in-place (--text TEXT | --region ...) [--color COLOR] [--verbose]\n"
    "       inkveil count [--pages] INPUT TEXT\n"
    "       inkveil redact INPUT -o OUTPUT [JOB OPTIONS] [--region ...] [--color COLOR] [--verbose]\n"
    "       inkveil count [--per-page] INPUT [TEXT] [JOB OPTIONS]\n"
    "       inkveil redact INPUT -o OUTPUT [JOB OPTIONS] --report FILE.json [--report-text] [--verbose]\n"
    "       inkveil find INPUT [TEXT] [JOB OPTIONS] [--format json|text]\n"
    "       inkveil redact --out-dir DIR [-j N] [--paths-file FILE] [JOB OPTIONS] [--region ...] [--color COLOR] FILE... [-]\n"
    "       inkveil --help | --version\n"
    "\n"
    "redact writes a copy of INPUT without every occurrence of TEXT, or without\n"
    "everything shown inside the given rectangles, and paints filled boxes over\n"
    "the places it removed. The copy also loses the document information,\n"
    "metadata, attachments, bookmarks, links and notes, and the values of form\n"
    "fields. Nothing is written unless the whole job succeeds.\n"
    "\n"
    "  -o, --output OUTPUT    where the redacted copy goes (not INPUT itself)\n"
    "  --text TEXT            the text to remove; ASCII letters match in either case\n"
    "  --region PAGE:X,Y,W,H  a rectangle on page PAGE (counted from 1): lower-left\n"
    "                         corner X,Y, width W, height H, in PDF points (1/72\n"
    "                         inch, from the bottom-left corner of the page);\n"
    "                         repeat for more rectangles\n"
    "  --color R,G,B          colour of the boxes, each part 0..255 (default 0,0,0)\n"
    "  --color '#rrggbb'      the same colour in hexadecimal\n"
    "  --in-place             replace INPUT by its redacted copy; the copy is\n"
    "                         written beside INPUT and renamed over it, so INPUT is\n"
    "                         either redacted whole or left as it was\n"
    "  --verbose              with --text, also list the matches removed per page\n"
    "\n"
    "INPUT - reads standard input; -o - writes the copy to standard output, which\n"
    "gets nothing unless the whole job succeeds. A text redaction reports on\n"
    "standard error how many matches it removed (\"inkveil: removed 5 matches\");\n"
    "when it finds none, on the pages or beside them, it writes nothing and exits\n"
    "with status 3.\n"
    "\n"
    "count prints the number of matches of TEXT that redact --text would remove;\n"
    "with --pages, one line \"page N: M\" for each page with a match, then\n"
    "\"total: M\".\n"
    "\n"
    "Job options (redact and count; any of them makes a job):\n"
    "  --text TEXT            repeat for more terms; all are found in one pass\n"
    "  --terms-file FILE      one UTF-8 term a line\n"
    "  --pattern NAME         email, phone, ssn, card, iban, ipv4 or ipv6; repeatable\n"
    "  --regex EXPR           a regular expression over the text as a reader reads it\n"
    "  --whole-word           terms start and end at word boundaries\n"
    "  --case-sensitive       terms compared character by character, case included\n"
    "  --keep WHAT            keep links, bookmarks, annotations, forms, metadata,\n"
    "                         labels, structure (comma-separated; all-without-matches\n"
    "                         for all of them): kept items lose only the matches\n"
    "  --pages 1-3,7          search only these pages (count: --pages alone lists\n"
    "                         the count per page, as --per-page does)\n"
    "A job reports the matches per term and pattern on standard error, and names\n"
    "the pages that show no text at all. Terms and --region may be combined.\n"
    "\n"
    "find writes nothing: it prints what redact would remove with the same job, as\n"
    "JSON lines (a line about the file with its SHA-256, then one line a match: its\n"
    "id, page, term, text with context, and boxes), or with --format text one\n"
    "readable line a match. It takes the job options above.\n"
    "\n"
    "--report FILE.json writes what the redaction removed (each match's page and\n"
    "boxes, the job's switches, the input's and output's SHA-256); terms appear by\n"
    "number and a salted digest, and no removed text, unless --report-text.\n"
    "\n"
    "redact --out-dir DIR runs the same job on every FILE (and the paths of each\n"
    "--paths-file, and with - the paths on standard input) on -j N workers\n"
    "(default: the processors), writing DIR/NAME for each and one JSON line a\n"
    "file; it exits 0 when every file was redacted, 3 when none was refused but\n"
    "some found nothing, 1 when some file was refused.\n"
    "\n"
    "Exit status: 0 done, 1 the job was refused (the reason follows \"inkveil:\"\n"
    "on standard error), 2 usage error, 3 redact --text found nothing to remove,\n"
    "4 redact --text removed the text only beside the pages (the copy is written)\n"
    "while no page shows text it can read: the pages may still show it.\n";

// A command-line value as it may be echoed in a one-line message: control
// bytes (a newline in an argument, say) are shown as '?'.
std::string shown(const char *value) {
    std::string s(value);
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s;
}

int usage_error(const std::string &message) {
    std::fprintf(stderr, "inkveil: %s\n", message.c_str());
    return kExitUsage;
}

// The temporary files that stand in for standard input and output. Each
// is removed by its owner's destructor; the signal handler removes the ones
// still listed when an interrupt ends the program first, so it reads only
// this fixed table (an unlink is safe in a handler; a std::string is not).
constexpr int kTempSlots = 2;
struct TempTable {
    char path[kTempSlots][PATH_MAX];
    volatile sig_atomic_t used[kTempSlots];
    const char *shown_as[kTempSlots];  // how messages name the file
};
TempTable g_temps;

extern "C" void remove_temps_and_die(int sig) {
    for (int i = 0; i < kTempSlots; i++)
        if (g_temps.used[i]) unlink(g_temps.path[i]);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// SIGPIPE among them: a reader of standard output that goes away ends the
// program as it ends any member of a pipeline, but not before the files go.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void install_cleanup_handlers() {
    static bool done = false;
    if (done) return;
    done = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = remove_temps_and_die;
    sigemptyset(&sa.sa_mask);
    for (int sig : kCleanupSignals) {
        struct sigaction old;
        // A signal the caller chose to ignore (nohup, say) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

// A fresh file in $TMPDIR (or /tmp), open for reading and writing, removed
// when the object goes. The file's identity is kept so that the destructor
// removes only the file it made, not one that took its name after the
// library removed it.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() {
        if (slot_ < 0) return;
        struct stat st;
        if (lstat(g_temps.path[slot_], &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
            unlink(g_temps.path[slot_]);
        g_temps.used[slot_] = 0;
        close(fd_);
    }

    // Creates the file; shown_as is how messages name it ("standard input").
    // Returns false with the reason on standard error.
    bool create(const char *shown_as) {
        int slot = 0;
        while (slot < kTempSlots && g_temps.used[slot]) slot++;
        const char *dir = std::getenv("TMPDIR");
        if (dir == nullptr || dir[0] == '\0') dir = "/tmp";
        std::string tmpl = std::string(dir) + "/inkveil-XXXXXX";
        if (slot == kTempSlots || tmpl.size() >= PATH_MAX) {
            std::fprintf(stderr, "inkveil: cannot create a temporary file for %s in %s\n",
                         shown_as, dir);
            return false;
        }
        install_cleanup_handlers();
        // The signals wait while the file is made and listed, so that no
        // interrupt falls between the two.
        sigset_t block, saved;
        sigemptyset(&block);
        for (int sig : kCleanupSignals) sigaddset(&block, sig);
        sigprocmask(SIG_BLOCK, &block, &saved);
        std::memcpy(g_temps.path[slot], tmpl.c_str(), tmpl.size() + 1);
        int fd = mkstemp(g_temps.path[slot]);
        int e = errno;
        if (fd >= 0) g_temps.used[slot] = 1;
        sigprocmask(SIG_SETMASK, &saved, nullptr);
        if (fd < 0) {
            std::fprintf(stderr, "inkveil: cannot create a temporary file for %s in %s: %s\n",
                         shown_as, dir, std::strerror(e));
            return false;
        }
        struct stat st;
        fstat(fd, &st);
        slot_ = slot;
        fd_ = fd;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        g_temps.shown_as[slot] = shown_as;
        return true;
    }

    const char *path() const { return g_temps.path[slot_]; }
    int fd() const { return fd_; }

    // Opens the file that has the name now, after something renamed a new
    // file over the one made here, and takes it as this one. Returns false
    // with the reason on standard error.
    bool reopen() {
        const int fd = open(g_temps.path[slot_], O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            std::fprintf(stderr, "inkveil: cannot read back the redacted copy from %s: %s\n",
                         g_temps.path[slot_], std::strerror(errno));
            if (fd >= 0) close(fd);
            return false;
        }
        close(fd_);
        fd_ = fd;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        return true;
    }

private:
    int slot_ = -1;
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// Writes all of data[0..len) to fd. Returns false with errno set.
bool write_all(int fd, const char *data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Copies everything from in to out. Returns 0, or 1 when reading failed and
// 2 when writing failed, with errno set.
int copy_fd(int in, int out) {
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 1;
        if (n == 0) return 0;
        if (!write_all(out, chunk, static_cast<size_t>(n))) return 2;
    }
}

// Copies standard input into file. Returns false with the reason on
// standard error.
bool spool_stdin(const TempFile &file) {
    int r = copy_fd(STDIN_FILENO, file.fd());
    if (r == 1) {
        std::fprintf(stderr, "inkveil: cannot read standard input: %s\n", std::strerror(errno));
        return false;
    }
    if (r == 2) {
        std::fprintf(stderr, "inkveil: cannot copy standard input to %s: %s\n", file.path(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// Sends the finished copy in file to standard output. Returns false with
// the reason on standard error.
bool send_to_stdout(const TempFile &file) {
    int r = lseek(file.fd(), 0, SEEK_SET) == 0 ? copy_fd(file.fd(), STDOUT_FILENO) : 1;
    if (r == 1) {
        std::fprintf(stderr, "inkveil: cannot read back the redacted copy from %s: %s\n",
                     file.path(), std::strerror(errno));
        return false;
    }
    if (r == 2) {
        std::fprintf(stderr, "inkveil: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return false;
    }
    return true;
}

// The library's message, with the temporary files called what they stand
// for: "empty input file: standard input", not a name in /tmp.
std::string library_message() {
    std::string m(inkveil_last_error());
    for (int i = 0; i < kTempSlots; i++) {
        if (!g_temps.used[i]) continue;
        const std::string path(g_temps.path[i]), name(g_temps.shown_as[i]);
        for (size_t at = m.find(path); at != std::string::npos; at = m.find(path, at + name.size()))
            m.replace(at, path.size(), name);
    }
    return m;
}

int refused() {
    std::fprintf(stderr, "inkveil: %s\n", library_message().c_str());
    return kExitRefused;
}

// A whole number of decimal digits only, within [lo, hi].
bool parse_whole(const std::string &s, long lo, long hi, long *out) {
    if (s.empty() || s.size() > 9) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A decimal number as people write coordinates: an optional sign, digits
// with an optional fraction ("72", "-10.5", ".5"). No exponents, no hex, no
// "inf" or "nan", and nothing a float cannot hold.
bool parse_decimal(const std::string &s, float *out) {
    size_t i = 0, digits = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
    if (i < s.size() && s[i] == '.') {
        i++;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
    }
    if (digits == 0 || i != s.size()) return false;
    double v = std::strtod(s.c_str(), nullptr);
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return false;
    *out = static_cast<float>(v);
    return true;
}

// Splits s at every occurrence of sep.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// "PAGE:X,Y,W,H". On failure, *why says what is wrong with it.
bool parse_region(const char *value, Region *r, const char **why) {
    std::string s(value);
    size_t colon = s.find(':');
    std::vector<std::string> nums;
    if (colon != std::string::npos) nums = split(s.substr(colon + 1), ',');
    if (colon == std::string::npos || nums.size() != 4) {
        *why = "expected PAGE:X,Y,W,H, for example 1:72,700,200,20";
        return false;
    }
    long page;
    if (!parse_whole(s.substr(0, colon), 1, kMaxPage, &page)) {
        *why = "the page must be a whole number from 1 to 16777216";
        return false;
    }
    float v[4];
    for (int i = 0; i < 4; i++) {
        if (!parse_decimal(nums[static_cast<size_t>(i)], &v[i])) {
            *why = "X, Y, W and H must be decimal numbers such as 72 or -10.5";
            return false;
        }
    }
    if (!(v[2] > 0) || !(v[3] > 0)) {
        *why = "the width and height must be greater than 0";
        return false;
    }
    *r = Region{static_cast<float>(page), v[0], v[1], v[2], v[3]};
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "R,G,B" with each part 0..255, or "#rrggbb".
bool parse_color(const char *value, int rgb[3]) {
    std::string s(value);
    if (s.size() == 7 && s[0] == '#') {
        for (int i = 0; i < 3; i++) {
            int hi = hex_digit(s[1 + 2 * i]), lo = hex_digit(s[2 + 2 * i]);
            if (hi < 0 || lo < 0) return false;
            rgb[i] = hi * 16 + lo;
        }
        return true;
    }
    std::vector<std::string> parts = split(s, ',');
    if (parts.size() != 3) return false;
    for (int i = 0; i < 3; i++) {
        long v;
        if (!parse_whole(parts[static_cast<size_t>(i)], 0, 255, &v)) return false;
        rgb[i] = static_cast<int>(v);
    }
    return true;
}

// The directory part of a path ("." when it has none) and the last part.
std::string dir_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An absolute spelling of path with symbolic links, "." and ".." resolved,
// so that two spellings of one file compare equal. A path whose file does
// not exist yet is resolved through its directory.
std::string normalised(const char *path) {
    if (char *full = realpath(path, nullptr)) {
        std::string s(full);
        std::free(full);
        return s;
    }
    std::string p(path);
    if (char *dir = realpath(dir_of(p).c_str(), nullptr)) {
        std::string s(dir);
        std::free(dir);
        return (s == "/" ? "" : s) + "/" + base_of(p);
    }
    return p;
}

// True when writing to output would overwrite the input: the two paths name
// one existing file (through a link, say), or resolve to the same place.
bool names_input(const char *input, const char *output) {
    struct stat si, so;
    if (stat(input, &si) == 0 && stat(output, &so) == 0 && si.st_dev == so.st_dev &&
        si.st_ino == so.st_ino)
        return true;
    return normalised(input) == normalised(output);
}

// A directory can be opened like a file but holds no document; saying so
// here is clearer than the read failure the library would report.
bool is_directory(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_stdio(const char *path) { return path != nullptr && std::strcmp(path, "-") == 0; }

// The options that make a job of a redaction or a count: more than one
// term, a terms file, whole words, case, a page list. Without any of them
// the program calls the original functions, as it always has.
struct JobOptions {
    std::vector<std::string> terms, patterns, regexes;
    bool whole_word = false, case_sensitive = false;
    std::string pages;
    unsigned keep = 0;
    bool used = false;  // some option beyond one --text was given
    bool nothing = false;  // the last redaction failed for finding nothing
    std::vector<const char *> term_ptrs, pattern_ptrs, regex_ptrs;
    InkveilJob job{};
    bool searches() const { return !terms.empty() || !patterns.empty() || !regexes.empty(); }
    void build() {
        term_ptrs.clear();
        pattern_ptrs.clear();
        regex_ptrs.clear();
        for (const std::string &t : terms) term_ptrs.push_back(t.c_str());
        for (const std::string &t : patterns) pattern_ptrs.push_back(t.c_str());
        for (const std::string &t : regexes) regex_ptrs.push_back(t.c_str());
        job = InkveilJob{};
        job.size = sizeof job;
        job.terms = term_ptrs.data();
        job.term_count = static_cast<int>(term_ptrs.size());
        job.patterns = pattern_ptrs.data();
        job.pattern_count = static_cast<int>(pattern_ptrs.size());
        job.regexes = regex_ptrs.data();
        job.regex_count = static_cast<int>(regex_ptrs.size());
        job.whole_word = whole_word;
        job.case_sensitive = case_sensitive;
        job.pages = pages.empty() ? nullptr : pages.c_str();
        job.keep = keep;
    }
};

// Reads one UTF-8 term a line (a final line without a newline too; CR LF
// ends a line as LF does; empty lines are passed over).
bool read_terms_file(const char *path, std::vector<std::string> *terms, std::string *why) {
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        *why = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    std::string line;
    int c;
    auto end_line = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) terms->push_back(line);
        line.clear();
    };
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') end_line();
        else line.push_back(static_cast<char>(c));
        if (line.size() > (1u << 20)) {
            std::fclose(f);
            *why = "a line is longer than 1 MB";
            return false;
        }
    }
    end_line();
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) *why = "read error";
    return !bad;
}

// A page list as --pages takes it: digits, commas, dashes and spaces.
bool looks_like_pages(const char *v) {
    if (v == nullptr || v[0] < '0' || v[0] > '9') return false;
    for (const char *p = v; *p; p++)
        if (!((*p >= '0' && *p <= '9') || *p == ',' || *p == '-' || *p == ' ')) return false;
    return true;
}

// Takes a job option at argv[*i] (name already split from an =value).
// Returns 1 when taken, 0 when the option is no job option, or a usage
// exit status (negated) on error.
int take_job_option(JobOptions *jo, const std::string &name, const char *value, int argc, char **argv,
                    int *i) {
    if (name == "--whole-word" || name == "--case-sensitive") {
        if (value != nullptr) return -usage_error(name + " takes no value");
        (name == "--whole-word" ? jo->whole_word : jo->case_sensitive) = true;
        jo->used = true;
        return 1;
    }
    if (name != "--terms-file" && name != "--pages" && name != "--pattern" && name != "--regex" && name != "--keep")
        return 0;
    if (value == nullptr) {
        if (*i + 1 >= argc) return -usage_error(name + " needs a value");
        value = argv[++*i];
    }
    jo->used = true;
    if (name == "--keep") {
        static const struct {
            const char *name;
            unsigned bit;
        } kKeep[] = {{"links", INKVEIL_KEEP_LINKS}, {"bookmarks", INKVEIL_KEEP_BOOKMARKS},
                     {"annotations", INKVEIL_KEEP_ANNOTATIONS}, {"forms", INKVEIL_KEEP_FORMS},
                     {"metadata", INKVEIL_KEEP_METADATA}, {"labels", INKVEIL_KEEP_LABELS},
                     {"structure", INKVEIL_KEEP_STRUCTURE}};
        for (const std::string &item : split(value, ',')) {
            if (item == "all-without-matches") {
                jo->keep |= INKVEIL_KEEP_LINKS | INKVEIL_KEEP_BOOKMARKS | INKVEIL_KEEP_ANNOTATIONS |
                            INKVEIL_KEEP_FORMS | INKVEIL_KEEP_METADATA | INKVEIL_KEEP_LABELS |
                            INKVEIL_KEEP_STRUCTURE;
                continue;
            }
            bool known = false;
            for (const auto &k : kKeep)
                if (item == k.name) {
                    jo->keep |= k.bit;
                    known = true;
                }
            if (!known)
                return -usage_error("--keep '" + shown(item.c_str()) +
                                    "': expected links, bookmarks, annotations, forms, metadata, labels, "
                                    "structure or all-without-matches");
        }
        return 1;
    }
    if (name == "--pattern" || name == "--regex") {
        if (value[0] == '\0') return -usage_error(name + ": the value is empty");
        (name == "--pattern" ? jo->patterns : jo->regexes).push_back(value);
        return 1;
    }
    if (name == "--pages") {
        if (!looks_like_pages(value))
            return -usage_error("--pages '" + shown(value) + "': expected pages and ranges such as 1-3,7");
        jo->pages = value;
        return 1;
    }
    std::string why;
    if (!read_terms_file(value, &jo->terms, &why))
        return -usage_error("--terms-file '" + shown(value) + "': " + why);
    return 1;
}

// Up to this many terms and patterns, the report lists each of them.
constexpr int kListedTerms = 50;

// The report of a job: the count per term, on standard error.
void print_term_counts(const JobOptions &jo) {
    const InkveilResult &r = jo.job.result;
    for (int k = 0; k < r.textless_page_count; k++)
        std::fprintf(stderr, "inkveil: page %d shows no text: it is an image; a rectangle removes what it shows\n",
                     r.textless_pages[k]);
    std::vector<std::string> names;
    // Built by appends: GCC 12 at -O3 warns (a false -Wrestrict) about a
    // literal joined to a temporary string.
    auto named = [](const char *head, const std::string &t, const char *tail) {
        std::string n(head);
        n.append(shown(t.c_str())).append(tail);
        return n;
    };
    for (const std::string &t : jo.terms) names.push_back(named("'", t, "'"));
    for (const std::string &t : jo.patterns) names.push_back(named("pattern ", t, ""));
    for (const std::string &t : jo.regexes) names.push_back(named("regex '", t, "'"));
    // A long list reports the terms that were found, and how many were not.
    const bool all = r.per_term_count <= kListedTerms;
    int unfound = 0;
    for (int t = 0; t < r.per_term_count && t < static_cast<int>(names.size()); t++) {
        if (!all && r.per_term[t] == 0) {
            unfound++;
            continue;
        }
        std::fprintf(stderr, "inkveil:   %s: %lld %s\n", names[static_cast<size_t>(t)].c_str(),
                     static_cast<long long>(r.per_term[t]), r.per_term[t] == 1 ? "match" : "matches");
    }
    if (unfound > 0) std::fprintf(stderr, "inkveil:   %d other terms and patterns: 0 matches\n", unfound);
}

struct RedactJob {
    const char *input = nullptr;
    const char *output = nullptr;
    const char *text = nullptr;
    std::vector<Region> regions;
    int rgb[3] = {0, 0, 0};
    bool in_place = false;
    bool verbose = false;
    JobOptions *job = nullptr;  // a job, in place of the original functions
};

// One library call for the whole job: all regions go through one
// inkveil_regions call, so they land in one output file.
bool run_library(const RedactJob &job, const char *input, const char *output) {
    if (job.job != nullptr) {
        InkveilJob &j = job.job->job;
        j.regions = job.regions.empty() ? nullptr : job.regions.data();
        j.region_count = static_cast<int>(job.regions.size());
        j.red = job.rgb[0];
        j.green = job.rgb[1];
        j.blue = job.rgb[2];
        if (inkveil_job_redact(input, output, &j) == 1) return true;
        job.job->nothing = std::strncmp(j.result.message, "nothing found:", 14) == 0;
        return false;
    }
    if (job.text != nullptr) {
        const int rc = inkveil_text(input, output, job.text, job.rgb[0], job.rgb[1], job.rgb[2]);
        g_pages_unread = rc == 2;
        return rc == 1 || rc == 2;
    }
    return inkveil_regions(input, output, job.regions.data(),
                           static_cast<int>(job.regions.size()), job.rgb[0], job.rgb[1],
                           job.rgb[2]) == 1;
}

// A job that found nothing is reported by its caller (exit status 3).
int job_refused(const RedactJob &job) {
    if (job.job != nullptr && job.job->nothing) return kExitNothingFound;
    return refused();
}

// Writes to the output path. The library puts the file there only by
// renaming a complete one over it, so a failure leaves the path as it was.
int redact_to_output(const RedactJob &job, const char *input) {
    if (run_library(job, input, job.output)) return kExitOk;
    return job_refused(job);
}

// Writes the copy to a temporary file and sends it to standard output only
// once the library has reported it complete. The library renames its new
// file over the temporary, so the file is opened again by its name.
int redact_to_stdout(const RedactJob &job, const char *input) {
    TempFile out;
    if (!out.create("standard output")) return kExitRefused;
    if (!run_library(job, input, out.path())) return job_refused(job);
    if (!out.reopen()) return kExitRefused;
    return send_to_stdout(out) ? kExitOk : kExitRefused;
}

// Gives the copy that replaces a file the file's permissions and owner.
// Giving a file away needs privileges; without them the copy belongs to
// whoever runs the program, like any file it creates, which is no reason to
// stop. A mode change of one's own new file is not refused.
void keep_attributes(int fd, const struct stat &st) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
    if (fchmod(fd, st.st_mode & 07777) != 0) errno = 0;
}

// Replaces the input by its redacted copy. The library writes the copy to a
// fresh file in the input's directory, which is then renamed over the input:
// a failure at any point, even a full disk, leaves the input as it was. The
// copy keeps the input's permissions and, where allowed, its owner. A link
// given as INPUT is followed, so the file it names is replaced, not the link.
int redact_in_place(const RedactJob &job) {
    char *real = realpath(job.input, nullptr);
    struct stat st;
    if (real == nullptr || stat(real, &st) != 0) {
        std::fprintf(stderr, "inkveil: cannot open %s: %s\n", job.input, std::strerror(errno));
        std::free(real);
        return kExitRefused;
    }
    std::string target(real);
    std::free(real);
    std::string temp = dir_of(target) + "/." + base_of(target) + ".inkveil-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        std::fprintf(stderr, "inkveil: cannot create a temporary file beside %s: %s\n",
                     target.c_str(), std::strerror(errno));
        return kExitRefused;
    }
    close(fd);
    if (!run_library(job, job.input, temp.c_str())) {
        unlink(temp.c_str());
        return job_refused(job);
    }
    // The name is the library's new file now (it renames its copy over the
    // one made here), which is given the input's attributes.
    fd = open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        keep_attributes(fd, st);
        close(fd);
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        int e = errno;
        unlink(temp.c_str());
        std::fprintf(stderr, "inkveil: cannot replace %s: %s\n", target.c_str(),
                     std::strerror(e));
        return kExitRefused;
    }
    return kExitOk;
}

// "1 match", "5 matches".
std::string matches_phrase(int64_t n) {
    return std::to_string(n) + (n == 1 ? " match" : " matches");
}

// Prints "page N: M" for every page with a match, to out, each line after
// prefix.
void print_pages(std::FILE *out, const char *prefix, const std::vector<int64_t> &per_page) {
    for (size_t p = 0; p < per_page.size(); p++)
        if (per_page[p] > 0)
            std::fprintf(out, "%spage %zu: %" PRId64 "\n", prefix, p + 1, per_page[p]);
}

// Long options may also be written --name=value.
bool takes_value(const std::string &name) {
    return name == "-o" || name == "--output" || name == "--text" || name == "--region" ||
           name == "--color";
}

// A redaction job: the library counts, redacts and reports per term. One
// that finds no term on the pages searched writes nothing and exits 3, as a
// text redaction does, unless a term is found beside the pages (then its
// copies there are cleared) or the job has rectangles.
int redact_job(RedactJob &job, const char *input, bool to_stdout) {
    JobOptions &jo = *job.job;
    jo.job.fail_if_nothing = job.regions.empty() ? 1 : 0;
    auto run = [&] {
        return job.in_place ? redact_in_place(job) : to_stdout ? redact_to_stdout(job, input) : redact_to_output(job, input);
    };
    int status = run();
    if (status == kExitNothingFound) {
        // Copies beside the pages are looked for as --text looks for them
        // (every case, parts of words, every page): only a job that asks
        // for nothing narrower may take them for a reason to write.
        const bool narrowed = jo.whole_word || jo.case_sensitive || !jo.pages.empty();
        bool beside = false;
        for (size_t t = 0; !narrowed && !beside && t < jo.terms.size(); t++) {
            const int b = text_beside_pages(input, jo.terms[t].c_str());
            if (b < 0) return refused();
            beside = b > 0;
        }
        if (!beside) {
            const InkveilResult &r = jo.job.result;
            for (int k = 0; k < r.textless_page_count; k++)
                std::fprintf(stderr, "inkveil: page %d shows no text: it is an image; a rectangle removes what it shows\n",
                             r.textless_pages[k]);
            std::fprintf(stderr, "inkveil: no match of any term or pattern on the pages searched; nothing written\n");
            inkveil_job_release(&jo.job);
            return kExitNothingFound;
        }
        jo.job.fail_if_nothing = 0;
        jo.nothing = false;
        status = run();
    }
    if (status == kExitOk && jo.searches()) {
        const InkveilResult &r = jo.job.result;
        if (job.verbose)
            for (int k = 0; k < r.page_count; k++)
                std::fprintf(stderr, "inkveil: page %d: %lld\n", r.pages[k], r.page_matches[k]);
        if (r.matches == 0)
            std::fprintf(stderr, "inkveil: no match on any page; removed the terms beside the pages\n");
        else
            std::fprintf(stderr, "inkveil: removed %s\n", matches_phrase(r.matches).c_str());
        print_term_counts(jo);
    }
    inkveil_job_release(&jo.job);
    return status;
}

// Reads one path a line (empty lines passed over) from f.
bool read_path_lines(std::FILE *f, std::vector<std::string> *paths) {
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            if (line.size() > 65536) return false;
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) paths->push_back(line);
        line.clear();
    }
    if (!line.empty()) paths->push_back(line);
    return std::ferror(f) == 0;
}

// Whether a redact command line asks for a batch (an output directory).
bool wants_batch(int argc, char **argv) {
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--out-dir") == 0 || std::strncmp(argv[i], "--out-dir=", 10) == 0) return true;
    }
    return false;
}

// An option as given: "--name=value" is its name, with *value pointing at
// the value; anything else is the name alone (*value untouched).
std::string option_name(const char *arg, const char **value) {
    std::string name(arg);
    const size_t eq = name.find('=');
    if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
        *value = arg + eq + 1;
        name.resize(eq);
    }
    return name;
}

// The INPUT operand of count and find: 0, or the usage error's status.
int check_input_operand(const char *op) {
    if (op[0] == '\0') return usage_error("INPUT: the path is empty");
    if (!is_stdio(op) && is_directory(op)) return usage_error("INPUT '" + shown(op) + "' is a directory");
    return 0;
}

// Standard input copied into *spooled, whose path *input then names; false
// with the reason on standard error.
bool spool_input(TempFile *spooled, const char **input) {
    if (!spooled->create("standard input") || !spool_stdin(*spooled)) return false;
    *input = spooled->path();
    return true;
}

// What count and find printed, flushed: their exit status.
int flush_stdout() {
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "inkveil: cannot write to standard output: %s\n", std::strerror(errno));
        return kExitRefused;
    }
    return kExitOk;
}

// redact --out-dir DIR FILE... (and --paths-file FILE, and - for paths on
// standard input): the same job on every file, on -j workers.
int cmd_batch(int argc, char **argv) {
    BatchRun run;
    JobOptions jo;
    std::vector<Region> regions;
    int rgb[3] = {0, 0, 0};
    bool options_done = false, color_set = false, stdin_paths = false;
    std::vector<std::string> paths_files;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (options_done || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            if (std::strcmp(arg, "-") == 0 && !options_done) stdin_paths = true;
            else run.inputs.push_back(arg);
            continue;
        }
        const char *value = nullptr;
        std::string name = option_name(arg, &value);
        if (name == "--") {
            options_done = true;
            continue;
        }
        if (const int took = take_job_option(&jo, name, value, argc, argv, &i); took != 0) {
            if (took < 0) return -took;
            continue;
        }
        if (name != "--out-dir" && name != "--paths-file" && name != "-j" && name != "--jobs" && name != "--text" &&
            name != "--region" && name != "--color")
            return usage_error("unknown option '" + shown(arg) + "' (with --out-dir)");
        if (value == nullptr) {
            if (i + 1 >= argc) return usage_error(name + " needs a value");
            value = argv[++i];
        }
        if (name == "--out-dir") {
            if (!run.out_dir.empty()) return usage_error("--out-dir given twice");
            if (value[0] == '\0') return usage_error("--out-dir: the path is empty");
            run.out_dir = value;
        } else if (name == "--paths-file") {
            paths_files.push_back(value);
        } else if (name == "-j" || name == "--jobs") {
            char *end = nullptr;
            const long n = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || n < 1 || n > 4096)
                return usage_error(name + " '" + shown(value) + "': give a number of workers from 1 to 4096");
            run.workers = static_cast<int>(n);
        } else if (name == "--text") {
            if (value[0] == '\0') return usage_error("--text: the search text is empty");
            jo.terms.push_back(value);
        } else if (name == "--region") {
            Region r;
            const char *why = "";
            if (!parse_region(value, &r, &why)) return usage_error("--region '" + shown(value) + "': " + why);
            regions.push_back(r);
        } else {
            if (color_set) return usage_error("--color given twice");
            if (!parse_color(value, rgb))
                return usage_error("--color '" + shown(value) + "': expected R,G,B with each part from 0 to 255, or #rrggbb");
            color_set = true;
        }
    }
    for (const std::string &f : paths_files) {
        std::FILE *in = std::fopen(f.c_str(), "rb");
        if (in == nullptr) return usage_error("--paths-file '" + shown(f.c_str()) + "': " + std::strerror(errno));
        const bool ok = read_path_lines(in, &run.inputs);
        std::fclose(in);
        if (!ok) return usage_error("--paths-file '" + shown(f.c_str()) + "' cannot be read");
    }
    if (stdin_paths && !read_path_lines(stdin, &run.inputs))
        return usage_error("the paths on standard input cannot be read");
    if (run.inputs.empty()) return usage_error("redact --out-dir needs the files to redact");
    if (!jo.searches() && regions.empty())
        return usage_error("redact needs --text TEXT, --pattern NAME, --regex EXPR or --region PAGE:X,Y,W,H");
    jo.build();
    run.job = jo.job;
    run.job.regions = regions.empty() ? nullptr : regions.data();
    run.job.region_count = static_cast<int>(regions.size());
    run.job.red = rgb[0];
    run.job.green = rgb[1];
    run.job.blue = rgb[2];
    run.terms = jo.terms;
    run.narrowed = jo.whole_word || jo.case_sensitive || !jo.pages.empty();
    run.has_regions = !regions.empty();
    return run_batch(run);
}

// A job with its report: the matches are found on the input first (an
// in-place redaction replaces it), the report written once the output is.
int redact_reported(RedactJob &job, const char *input, bool to_stdout, const std::string &report_path,
                    bool report_text) {
    if (to_stdout) return usage_error("--report needs -o OUTPUT or --in-place, not -o -");
    const char *output = job.in_place ? job.input : job.output;
    if (names_input(report_path.c_str(), job.input) || report_path == output)
        return usage_error("--report '" + shown(report_path.c_str()) + "' names the input or the output");
    InkveilJob described = job.job->job;
    described.regions = job.regions.empty() ? nullptr : job.regions.data();
    described.region_count = static_cast<int>(job.regions.size());
    described.red = job.rgb[0];
    described.green = job.rgb[1];
    described.blue = job.rgb[2];
    ReportState st;
    st.with_text = report_text;
    if (report_prepare(input, described, &st) < 0) return refused();
    st.input_path = job.input;
    const int status = redact_job(job, input, to_stdout);
    if (status != kExitOk) return status;
    std::string why;
    if (!report_write(st, described, output, report_path.c_str(), INKVEIL_VERSION, &why)) {
        std::fprintf(stderr, "inkveil: %s (the output was written)\n", why.c_str());
        return kExitRefused;
    }
    if (job.verbose) report_summary(st, stderr);
    return kExitOk;
}

int cmd_redact(int argc, char **argv) {
    if (wants_batch(argc, argv)) return cmd_batch(argc, argv);
    RedactJob job;
    JobOptions jo;
    bool color_set = false, options_done = false, report_text = false;
    std::string report_path;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (options_done || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            if (job.input != nullptr) return usage_error("unexpected argument '" + shown(arg) + "'");
            job.input = arg;
            continue;
        }
        const char *value = nullptr;
        std::string name = option_name(arg, &value);
        if (name == "--") {
            options_done = true;
            continue;
        }
        if (name == "--help" || name == "-h") {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
        if (name == "--in-place" || name == "--verbose") {
            if (value != nullptr) return usage_error(name + " takes no value");
            (name == "--in-place" ? job.in_place : job.verbose) = true;
            continue;
        }
        if (const int took = take_job_option(&jo, name, value, argc, argv, &i); took != 0) {
            if (took < 0) return -took;
            continue;
        }
        if (name == "--report-text") {
            if (value != nullptr) return usage_error(name + " takes no value");
            report_text = true;
            continue;
        }
        if (name == "--report") {
            if (value == nullptr) {
                if (i + 1 >= argc) return usage_error(name + " needs a value");
                value = argv[++i];
            }
            if (value[0] == '\0') return usage_error("--report: the path is empty");
            report_path = value;
            continue;
        }
        if (!takes_value(name)) return usage_error("unknown option '" + shown(arg) + "'");
        if (value == nullptr) {
            if (i + 1 >= argc) return usage_error(name + " needs a value");
            value = argv[++i];
        }
        if (name == "-o" || name == "--output") {
            if (job.output != nullptr) return usage_error(name + " given twice");
            if (value[0] == '\0') return usage_error(name + ": the output path is empty");
            job.output = value;
        } else if (name == "--text") {
            if (value[0] == '\0') return usage_error("--text: the search text is empty");
            if (job.text != nullptr) jo.used = true;
            if (job.text == nullptr) job.text = value;
            jo.terms.push_back(value);
        } else if (name == "--region") {
            Region r;
            const char *why = "";
            if (!parse_region(value, &r, &why))
                return usage_error("--region '" + shown(value) + "': " + why);
            if (job.regions.size() >= static_cast<size_t>(INT_MAX))
                return usage_error("too many --region options");
            job.regions.push_back(r);
        } else {
            if (color_set) return usage_error("--color given twice");
            if (!parse_color(value, job.rgb))
                return usage_error("--color '" + shown(value) +
                                   "': expected R,G,B with each part from 0 to 255, or #rrggbb");
            color_set = true;
        }
    }
    if (job.input == nullptr) return usage_error("redact needs an INPUT file");
    if (job.input[0] == '\0') return usage_error("INPUT: the path is empty");
    const bool from_stdin = is_stdio(job.input);
    if (!from_stdin && is_directory(job.input))
        return usage_error("INPUT '" + shown(job.input) + "' is a directory");
    // Terms and rectangles together are a job, and so is a reported redaction.
    if (jo.searches() && !job.regions.empty()) jo.used = true;
    if (report_text && report_path.empty()) return usage_error("--report-text needs --report FILE");
    if (!report_path.empty()) jo.used = true;
    if (!jo.searches() && job.regions.empty())
        return usage_error("redact needs --text TEXT, --pattern NAME, --regex EXPR or --region PAGE:X,Y,W,H");
    if (jo.used && !jo.searches() && (jo.whole_word || jo.case_sensitive || !jo.pages.empty()))
        return usage_error("--whole-word, --case-sensitive and --pages need --text, --terms-file, --pattern or --regex");
    if (jo.used) {
        jo.build();
        job.job = &jo;
    }
    const bool to_stdout = is_stdio(job.output);
    if (job.in_place) {
        if (from_stdin)
            return usage_error("--in-place cannot replace standard input ('-'); give -o OUTPUT");
        if (job.output != nullptr && (to_stdout || !names_input(job.input, job.output)))
            return usage_error("-o '" + shown(job.output) +
                               "' is not INPUT; --in-place writes over INPUT, so leave -o out");
    } else {
        if (job.output == nullptr) return usage_error("redact needs -o OUTPUT (or --in-place)");
        if (to_stdout) {
            // A PDF is no text to show; a pipe or a file is what -o - is for.
            if (isatty(STDOUT_FILENO))
                return usage_error("-o -: standard output is a terminal; redirect it to a file "
                                   "or a pipe");
        } else {
            if (!from_stdin && names_input(job.input, job.output))
                return usage_error("-o '" + shown(job.output) +
                                   "' is the input file; add --in-place to overwrite it");
            // The library removes whatever is at the output path when a
            // redaction fails its final check, and remove() takes empty
            // directories and device files too: only a regular file, or
            // nothing yet, may be named.
            struct stat st;
            if (stat(job.output, &st) == 0 && !S_ISREG(st.st_mode))
                return usage_error("-o '" + shown(job.output) + "' is " +
                                   (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file"));
        }
    }

    TempFile spooled;
    const char *input = job.input;
    if (from_stdin) {
        if (!spooled.create("standard input") || !spool_stdin(spooled)) return kExitRefused;
        input = spooled.path();
    }

    // A text redaction that finds nothing writes nothing: a copy would look
    // like a redacted file while the text may still show, in a form the
    // matcher cannot read.
    if (!report_path.empty()) return redact_reported(job, input, to_stdout, report_path, report_text);
    if (job.job != nullptr) return redact_job(job, input, to_stdout);

    std::vector<int64_t> per_page;
    int found = 0;
    if (job.text != nullptr) {
        found = count_matches_per_page(input, job.text, &per_page);
        if (found < 0) return refused();
        // Copies beside the pages (document information, a field's value,
        // a bookmark, a comment) are still cleared when no page shows it.
        int beside = 0;
        if (found == 0 && (beside = text_beside_pages(input, job.text)) < 0) return refused();
        if (found == 0 && beside == 0) {
            std::fprintf(stderr, "inkveil: no match of '%s' on any page; nothing written\n",
                         shown(job.text).c_str());
            return kExitNothingFound;
        }
    }

    int status = job.in_place  ? redact_in_place(job)
                 : to_stdout   ? redact_to_stdout(job, input)
                               : redact_to_output(job, input);
    if (status != kExitOk || job.text == nullptr) return status;
    if (job.verbose) print_pages(stderr, "inkveil: ", per_page);
    if (found == 0 && g_pages_unread) {
        std::fprintf(stderr, "inkveil: %s\n", inkveil_last_error());
        return kExitPagesUnread;
    }
    if (found == 0)
        std::fprintf(stderr, "inkveil: no match on any page; removed the text beside the pages\n");
    else
        std::fprintf(stderr, "inkveil: removed %s\n", matches_phrase(found).c_str());
    return kExitOk;
}

int cmd_count(int argc, char **argv) {
    std::vector<const char *> operands;
    bool options_done = false, pages = false;
    JobOptions jo;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (!options_done && arg[0] == '-' && arg[1] != '\0') {
            const char *value = nullptr;
            std::string name = option_name(arg, &value);
            if (name == "--") {
                options_done = true;
                continue;
            }
            if (name == "--help" || name == "-h") {
                std::fputs(kHelp, stdout);
                return kExitOk;
            }
            // --pages alone lists the count per page; with a page list
            // (--pages 1-3,7) it names the pages to search.
            if ((name == "--pages" && value == nullptr && !(i + 1 < argc && looks_like_pages(argv[i + 1]))) ||
                name == "--per-page") {
                pages = true;
                continue;
            }
            if (name == "--text") {
                if (value == nullptr) {
                    if (i + 1 >= argc) return usage_error("--text needs a value");
                    value = argv[++i];
                }
                if (value[0] == '\0') return usage_error("--text: the search text is empty");
                jo.terms.push_back(value);
                jo.used = true;
                continue;
            }
            if (const int took = take_job_option(&jo, name, value, argc, argv, &i); took != 0) {
                if (took < 0) return -took;
                continue;
            }
            return usage_error("unknown option '" + shown(arg) + "'");
        }
        if (operands.size() == 2) return usage_error("unexpected argument '" + shown(arg) + "'");
        operands.push_back(arg);
    }
    if (jo.used) {
        if (operands.size() == 2) {
            if (operands[1][0] == '\0') return usage_error("TEXT: the search text is empty");
            jo.terms.insert(jo.terms.begin(), operands[1]);
            operands.pop_back();
        }
        if (operands.empty()) return usage_error("count needs INPUT");
        if (!jo.searches()) return usage_error("count needs TEXT, --text, --terms-file, --pattern or --regex");
    } else if (operands.size() < 2) {
        return usage_error("count needs INPUT and TEXT");
    }
    if (const int bad = check_input_operand(operands[0]); bad != 0) return bad;
    const bool from_stdin = is_stdio(operands[0]);
    if (!jo.used && operands[1][0] == '\0') return usage_error("TEXT: the search text is empty");

    TempFile spooled;
    const char *input = operands[0];
    if (from_stdin && !spool_input(&spooled, &input)) return kExitRefused;
    int n;
    std::vector<int64_t> per_page;
    if (jo.used) {
        jo.build();
        n = inkveil_job_count(input, &jo.job);
        if (n < 0) return refused();
        if (pages) {
            for (int k = 0; k < jo.job.result.page_count; k++)
                std::printf("page %d: %lld\n", jo.job.result.pages[k], jo.job.result.page_matches[k]);
            std::printf("total: %d\n", n);
        } else {
            std::printf("%d\n", n);
        }
        std::fflush(stdout);  // the counts per term follow the total
        print_term_counts(jo);
        inkveil_job_release(&jo.job);
    } else {
        n = count_matches_per_page(input, operands[1], pages ? &per_page : nullptr);
        if (n < 0) return refused();
        if (pages) {
            print_pages(stdout, "", per_page);
            std::printf("total: %d\n", n);
        } else {
            std::printf("%d\n", n);
        }
    }
    return flush_stdout();
}

// One line a reviewer reads: the id, the page, what matched in its
// context, and the boxes in the viewer's coordinates.
void print_find_text(const FindItem &it) {
    std::string line = std::string(it.id) + "  ";
    line += it.page > 0 ? "page " + std::to_string(it.page) : std::string("beside the pages");
    line += "  " + it.place + "  term " + std::to_string(it.term + 1) + "  ";
    line += "\"" + it.text.before + "[" + it.text.text + "]" + it.text.after + "\"";
    for (const InkveilBox &b : it.view_boxes) {
        char t[96];
        std::snprintf(t, sizeof t, "  %.2f,%.2f %.2fx%.2f", b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        line += t;
    }
    std::printf("%s\n", line.c_str());
}

int cmd_find(int argc, char **argv) {
    std::vector<const char *> operands;
    bool options_done = false, text_format = false;
    JobOptions jo;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (!options_done && arg[0] == '-' && arg[1] != '\0') {
            const char *value = nullptr;
            std::string name = option_name(arg, &value);
            if (name == "--") {
                options_done = true;
                continue;
            }
            if (name == "--help" || name == "-h") {
                std::fputs(kHelp, stdout);
                return kExitOk;
            }
            if (name == "--text" || name == "--format") {
                if (value == nullptr) {
                    if (i + 1 >= argc) return usage_error(name + " needs a value");
                    value = argv[++i];
                }
                if (name == "--format") {
                    if (std::strcmp(value, "text") != 0 && std::strcmp(value, "json") != 0)
                        return usage_error("--format: give json or text");
                    text_format = std::strcmp(value, "text") == 0;
                    continue;
                }
                if (value[0] == '\0') return usage_error("--text: the search text is empty");
                jo.terms.push_back(value);
                continue;
            }
            if (const int took = take_job_option(&jo, name, value, argc, argv, &i); took != 0) {
                if (took < 0) return -took;
                continue;
            }
            return usage_error("unknown option '" + shown(arg) + "'");
        }
        if (operands.size() == 2) return usage_error("unexpected argument '" + shown(arg) + "'");
        operands.push_back(arg);
    }
    if (operands.size() == 2) {
        if (operands[1][0] == '\0') return usage_error("TEXT: the search text is empty");
        jo.terms.insert(jo.terms.begin(), operands[1]);
        operands.pop_back();
    }
    if (operands.empty()) return usage_error("find needs INPUT");
    if (!jo.searches()) return usage_error("find needs TEXT, --text, --terms-file, --pattern or --regex");
    if (const int bad = check_input_operand(operands[0]); bad != 0) return bad;
    const bool from_stdin = is_stdio(operands[0]);
    TempFile spooled;
    const char *input = operands[0];
    if (from_stdin && !spool_input(&spooled, &input)) return kExitRefused;
    jo.build();
    FindList list;
    if (find_job(input, &jo.job, &list) < 0) return refused();
    // JSON lines: a first line about the file (what a reviewed list must
    // carry back), then one line a match.
    if (!text_format) {
        std::string head = "{\"version\":1,\"file\":";
        json_string(&head, from_stdin ? std::string("-") : std::string(input));
        head += ",\"input_sha256\":\"" + std::string(list.input_sha256) + "\",\"pages\":" +
                std::to_string(list.page_count) + ",\"count\":" +
                std::to_string(list.items.size() + list.beside.size()) + "}";
        std::printf("%s\n", head.c_str());
    }
    for (const auto *v : {&list.items, &list.beside})
        for (const FindItem &it : *v) {
            if (text_format) {
                print_find_text(it);
                continue;
            }
            std::string line;
            find_json_item(&line, it);
            std::printf("%s\n", line.c_str());
        }
    return flush_stdout();
}

}  // namespace
}  // namespace inkveil

int main(int argc, char **argv) {
    using namespace inkveil;
    if (argc < 2) return usage_error("no command given; see 'inkveil --help'");
    std::string cmd(argv[1]);
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (cmd == "--version") {
        std::printf("inkveil %s\n", INKVEIL_VERSION);
        return kExitOk;
    }
    if (cmd == "redact") return cmd_redact(argc, argv);
    if (cmd == "count") return cmd_count(argc, argv);
    if (cmd == "find") return cmd_find(argc, argv);
    return usage_error("unknown command '" + shown(argv[1]) + "'; see 'inkveil --help'");
}
