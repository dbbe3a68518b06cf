// How a redaction reaches the output path: never through a link, never
// over the input, never leaving half a file or a temporary behind, never
// touching an old output when it fails, and with the input's mode.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>

#include "inkveil.h"
#include "support/testutil.h"

namespace {

using testutil::read_file;
using testutil::TempFile;

const std::string kPage = "BT /Helvetica 12 Tf 100 700 Td (Top Secret plan) Tj ET";

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
    return names;
}

bool is_link(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int redact(const std::string &in, const std::string &out) {
    return inkveil_text(in.c_str(), out.c_str(), "secret", 0, 0, 0);
}

TEST(OutputFile, ALinkAtTheOutputIsReplacedNotWrittenThrough) {
    TempFile in(testutil::simple_pdf({kPage}));
    const std::string D = in.dir();
    TempFile target("the link's target", "target.txt");
    ASSERT_EQ(symlink(target.path(), (D + "/link.pdf").c_str()), 0);
    ASSERT_EQ(symlink((D + "/nowhere.pdf").c_str(), (D + "/dangling.pdf").c_str()), 0);
    for (const char *name : {"/link.pdf", "/dangling.pdf"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(redact(in.path(), D + name), 1) << inkveil_last_error();
        EXPECT_FALSE(is_link(D + name));
        EXPECT_EQ(read_file(D + name).rfind("%PDF-", 0), 0u);
    }
    EXPECT_EQ(read_file(target.path()), "the link's target");
    EXPECT_EQ(names_in(D), (std::set<std::string>{"in.pdf", "link.pdf", "dangling.pdf"}));
}

// The input by its own path, through a link, through a hard link, and by
// another spelling of the path: refused before anything is read or written.
TEST(OutputFile, TheInputIsNeverTheOutput) {
    TempFile in(testutil::simple_pdf({kPage}));
    const std::string D = in.dir(), before = read_file(in.path());
    ASSERT_EQ(symlink("in.pdf", (D + "/link.pdf").c_str()), 0);
    ASSERT_EQ(link(in.path(), (D + "/hard.pdf").c_str()), 0);
    for (const std::string &out : {std::string(in.path()), D + "/link.pdf", D + "/hard.pdf",
                                   D + "/./in.pdf"}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(redact(in.path(), out), 0);
        EXPECT_EQ(std::string(inkveil_last_error()),
                  "the output " + out + " is the input file \xE2\x80\x94 no output written");
        Region r{1, 0, 0, 5, 5};
        EXPECT_EQ(inkveil_regions(in.path(), out.c_str(), &r, 1, 0, 0, 0), 0);
    }
    EXPECT_EQ(read_file(in.path()), before);
    EXPECT_TRUE(is_link(D + "/link.pdf"));
    EXPECT_EQ(names_in(D), (std::set<std::string>{"in.pdf", "link.pdf", "hard.pdf"}));
}

// Whatever fails, an old output at the path keeps its bytes, and nothing
// else is left in its directory.
TEST(OutputFile, AFailureLeavesAnOldOutputAsItWas) {
    TempFile in(testutil::simple_pdf({kPage}));
    const std::string D = in.dir(), O = D + "/out.pdf";
    TempFile old("old output", "old.pdf");
    ASSERT_EQ(rename(old.path(), O.c_str()), 0);
    struct Case {
        const char *what;
        int (*run)(const char *in, const char *out);
    } cases[] = {
        {"a region off the pages",
         [](const char *i, const char *o) {
             Region r{9, 0, 0, 5, 5};
             return inkveil_regions(i, o, &r, 1, 0, 0, 0);
         }},
        {"a failed leak check", [](const char *i, const char *o) { return inkveil_text(i, o, "endobj", 0, 0, 0); }},
        {"an unreadable input",
         [](const char *, const char *o) { return inkveil_text("/nonexistent/in.pdf", o, "x", 0, 0, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(in.path(), O.c_str()), 0);
        EXPECT_EQ(read_file(O), "old output");
    }
    EXPECT_EQ(names_in(D), (std::set<std::string>{"in.pdf", "out.pdf"}));
}

// A file-size limit stands for a full disk: the write fails part of the
// way, the temporary goes, and the old output stays. The limit is set in a
// child, which reports through its exit status.
TEST(OutputFile, AWriteThatCannotFinishLeavesNothingBehind) {
    TempFile in(testutil::simple_pdf({kPage}));
    const std::string D = in.dir(), O = D + "/out.pdf";
    {
        TempFile old("old output", "old.pdf");
        ASSERT_EQ(rename(old.path(), O.c_str()), 0);
    }
    const std::string expected = "write error on " + O;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200, 200};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        const int rc = redact(in.path(), O);
        _exit(rc == 0 && expected == inkveil_last_error() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(O), "old output");
    EXPECT_EQ(names_in(D), (std::set<std::string>{"in.pdf", "out.pdf"}));
}

// The copy is as closed as the input, whatever the umask; an old output's
// own mode does not carry over.
TEST(OutputFile, TheOutputHasTheInputsMode) {
    TempFile in(testutil::simple_pdf({kPage}));
    const std::string O = in.dir() + "/out.pdf";
    const mode_t saved = umask(022);
    for (mode_t mode : {0600, 0640, 0604, 0644}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(in.path(), mode), 0);
        ASSERT_EQ(redact(in.path(), O), 1) << inkveil_last_error();
        struct stat st;
        ASSERT_EQ(stat(O.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    umask(saved);
}

TEST(OutputFile, OnlyAFileOrALinkGivesWay) {
    TempFile in(testutil::simple_pdf({kPage}));
    const std::string D = in.dir();
    ASSERT_EQ(mkdir((D + "/dir").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((D + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(redact(in.path(), D + "/dir"), 0);
    EXPECT_EQ(std::string(inkveil_last_error()),
              "cannot open output file " + D + "/dir for writing: Is a directory");
    EXPECT_EQ(redact(in.path(), D + "/fifo"), 0);
    EXPECT_EQ(std::string(inkveil_last_error()),
              "cannot open output file " + D + "/fifo for writing: not a regular file");
    EXPECT_EQ(redact(in.path(), D + "/missing/out.pdf"), 0);
    EXPECT_EQ(std::string(inkveil_last_error()),
              "cannot open output file " + D + "/missing/out.pdf for writing: No such file or directory");
    EXPECT_EQ(names_in(D), (std::set<std::string>{"in.pdf", "dir", "fifo"}));
    EXPECT_TRUE(names_in(D + "/dir").empty());
    rmdir((D + "/dir").c_str());
    unlink((D + "/fifo").c_str());
}

}  // namespace
