// The inkveil command: bad arguments are refused with exit status 2 and one
// line naming the argument, library refusals with status 1 and the library's
// message, a text redaction that finds nothing with status 3, and no run
// that fails leaves a file behind. The successful runs check what the
// options turn into: one file for several regions, the colour, the counts
// reported, an in-place redaction that keeps the input safe when it fails,
// and "-" for standard input and output, whose temporary files are gone
// after every run, an interrupted one included.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "inkveil.h"
#include "support/testutil.h"

namespace {

using testutil::read_file;

using Result = testutil::ProgramResult;

// Runs the program with args in the directory dir, standard input read
// from stdin_path when it is given.
Result run(const std::vector<std::string> &args, const std::string &dir,
           const std::string &stdin_path = "") {
    // The vector handed on is a whole command line, so the program's own path goes first and args
    // hold just what follows it. Relative names in args are resolved in dir, which the tests use
    // for names such as -in.pdf and list.txt.
    std::vector<std::string> all = {INKVEIL_CLI};
    all.insert(all.end(), args.begin(), args.end());
    return testutil::run_program(all, dir, stdin_path);
}

// The names directly inside dir, without "." and "..", so that two listings can be compared as
// sets. Subdirectories are listed by name and not entered, links are listed under their own name,
// and a directory that cannot be opened gives the empty set, as an empty one does.
std::set<std::string> entries(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        // The name is copied into the set before the next readdir, which may reuse the entry it
        // returned.
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The file is read afresh at each call, so comparing an input with sample() compares it with the
// untouched original. The expected numbers below rest on its content: two pages, "Confidential"
// three times on the first and twice on the second, and "Quarterly report" once on the first.
std::string sample() { return read_file(INKVEIL_SAMPLE); }

// TMPDIR set to a fresh directory for the programs run meanwhile, where the
// stand-ins for standard input and output go.
class ScopedTmpdir {
public:
    // The old value is copied into a string before setenv runs, because setenv may invalidate the
    // pointer getenv returned. The directory comes from a TempFile with no content, and as dir_ is
    // declared first it exists before TMPDIR is changed to name it.
    ScopedTmpdir() : dir_(""), old_(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "") {
        had_ = std::getenv("TMPDIR") != nullptr;
        setenv("TMPDIR", dir_.dir().c_str(), 1);
    }
    // This body runs before the members are destroyed, so TMPDIR has its old value again by the
    // time the directory goes. The environment belongs to the whole process, so two of these
    // objects must nest and must not be used from different threads at once.
    ~ScopedTmpdir() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // What is left there besides the placeholder file.
    std::set<std::string> left() const {
        // A TempFile made without a name calls its file in.pdf, so that entry is the test's own.
        // What remains after the erase was put there by the program, and the empty set means it
        // cleaned up.
        std::set<std::string> names = entries(dir_.dir());
        names.erase("in.pdf");
        return names;
    }

private:
    testutil::TempFile dir_;
    std::string old_;
    // An unset TMPDIR and one set to the empty string both leave old_ empty. This flag tells them
    // apart, so that the destructor unsets the first and restores the second.
    bool had_ = false;
};

// Counts occurrences of needle in hay.
int occurrences(const std::string &hay, const std::string &needle) {
    // The search resumes one character after the start of the last hit, so overlapping hits count:
    // "aa" in "aaaa" gives 3. For the needles used here, which cannot overlap themselves, this is
    // the plain number of occurrences.
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

// A file whose word sits in a stream of no known meaning that a page entry
// names, which no redaction rewrites: every text redaction of
// "Confidential" fails its final check.
std::string unredactable() {
    // Object 4 shows the word on the page as well, so a run has a match to remove and gets as far
    // as the final check, instead of ending early with status 3 for nothing found.
    return testutil::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Remark 5 0 R >>"},
         {4, testutil::stream_body("", "BT (Confidential) Tj ET")},
         {5, testutil::stream_body("", "Confidential")}},
        "/Root 1 0 R");
}

// The cases share one input and one directory. That works because no case may change either, which
// is checked after each run, so a case that left something behind would be caught at once and
// could not disturb the next one unnoticed.
TEST(Cli, BadArgumentsAreRefusedWithOneLineNamingThem) {
    testutil::TempFile in(sample());
    const std::string I = in.path(), D = in.dir(), O = D + "/out.pdf";
    // Different names for the input file: a symbolic link, whose relative target is resolved from
    // the link's own directory, and a hard link, which is the same file under a second name. With
    // sub/../in.pdf they show that the input must be recognised by identity, since comparing the
    // path strings would miss all three.
    ASSERT_EQ(symlink("in.pdf", (D + "/link.pdf").c_str()), 0);
    ASSERT_EQ(link(I.c_str(), (D + "/hard.pdf").c_str()), 0);
    ASSERT_EQ(mkdir((D + "/sub").c_str(), 0700), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string named;  // must appear in the message
    };
    // The status tells who refused: 2 for the command's own argument checks, 3 for a search
    // without a match, 1 for the library. An option's value may begin with a dash, so "-1,0,0" is
    // reported as a bad colour and not as an unknown option. For count, --pages is a plain flag:
    // in "count --pages INPUT" the path is still the input and the text is what is missing, while
    // redact takes the word after --pages as its value.
    const std::vector<Case> cases = {
        {{}, 2, "no command"},
        {{"frobnicate"}, 2, "'frobnicate'"},
        {{"redact"}, 2, "INPUT"},
        {{"redact", I, "--text", "x"}, 2, "-o OUTPUT"},
        {{"redact", I, "-o", O}, 2, "--text TEXT, --pattern NAME, --regex EXPR or --region"},
        {{"redact", I, "--text", "x", "-o"}, 2, "-o needs a value"},
        {{"redact", I, "-o", O, "--text", ""}, 2, "--text"},
        {{"redact", I, "-o", O, "--text", "a", "--pages", "x"}, 2, "--pages 'x'"},
        {{"redact", I, "-o", O, "--whole-word"}, 2, "redact needs --text"},
        {{"redact", I, "-o", O, "--regex", ""}, 2, "--regex: the value is empty"},
        {{"redact", I, "-o", O, "--terms-file", "/nonexistent/terms"}, 2, "--terms-file '/nonexistent/terms'"},
        {{"count", I, "--whole-word"}, 2, "count needs TEXT, --text, --terms-file, --pattern or --regex"},
        {{"redact", I, "-o", O, "-o", O, "--text", "a"}, 2, "-o given twice"},
        {{"redact", I, "-o", O, "--text", "a", "--bogus"}, 2, "'--bogus'"},
        {{"redact", I, "extra", "-o", O, "--text", "a"}, 2, "'extra'"},
        {{"redact", I, "-o", O, "--text", "a", "--in-place=yes"}, 2, "--in-place"},
        {{"redact", I, "-o", O, "--region", "1:1,2,3"}, 2, "--region '1:1,2,3'"},
        {{"redact", I, "-o", O, "--region", "1:1,2,3,4,5"}, 2, "--region '1:1,2,3,4,5'"},
        {{"redact", I, "-o", O, "--region", "1,2,3,4"}, 2, "--region '1,2,3,4'"},
        {{"redact", I, "-o", O, "--region", "0:1,2,3,4"}, 2, "--region '0:1,2,3,4': the page"},
        {{"redact", I, "-o", O, "--region", "1.5:1,2,3,4"}, 2, "--region '1.5:1,2,3,4': the page"},
        {{"redact", I, "-o", O, "--region", "16777217:1,2,3,4"}, 2, "the page"},
        {{"redact", I, "-o", O, "--region", "1:1,2,0,4"}, 2, "--region '1:1,2,0,4': the width"},
        {{"redact", I, "-o", O, "--region", "1:1,2,3,-4"}, 2, "the width"},
        {{"redact", I, "-o", O, "--region", "1:a,2,3,4"}, 2, "--region '1:a,2,3,4'"},
        {{"redact", I, "-o", O, "--region", "1:1e3,2,3,4"}, 2, "--region '1:1e3,2,3,4'"},
        {{"redact", I, "-o", O, "--region", "1:nan,2,3,4"}, 2, "--region '1:nan,2,3,4'"},
        {{"redact", I, "-o", O, "--region", "1:1,2,3," + std::string(60, '9')}, 2, "--region"},
        {{"redact", I, "-o", O, "--text", "a", "--color", "256,0,0"}, 2, "--color '256,0,0'"},
        {{"redact", I, "-o", O, "--text", "a", "--color", "-1,0,0"}, 2, "--color '-1,0,0'"},
        {{"redact", I, "-o", O, "--text", "a", "--color", "1,2"}, 2, "--color '1,2'"},
        {{"redact", I, "-o", O, "--text", "a", "--color", "#12345"}, 2, "--color '#12345'"},
        {{"redact", I, "-o", O, "--text", "a", "--color=#gg0000"}, 2, "--color '#gg0000'"},
        {{"redact", I, "-o", O, "--text", "a", "--color", "red"}, 2, "--color 'red'"},
        {{"redact", I, "-o", I, "--text", "a"}, 2, "is the input file"},
        {{"redact", I, "-o", D + "/sub/../in.pdf", "--text", "a"}, 2, "is the input file"},
        {{"redact", I, "-o", D + "/link.pdf", "--text", "a"}, 2, "is the input file"},
        {{"redact", I, "-o", D + "/hard.pdf", "--text", "a"}, 2, "is the input file"},
        {{"redact", I, "--in-place", "-o", O, "--text", "a"}, 2, "-o '" + O + "'"},
        {{"redact", I, "-o", D + "/sub", "--text", "a"}, 2, "-o '" + D + "/sub' is a directory"},
        {{"redact", I, "-o", "/dev/null", "--text", "a"}, 2, "-o '/dev/null' is not a regular file"},
        {{"count", I}, 2, "INPUT and TEXT"},
        {{"count", D + "/sub", "a"}, 2, "INPUT '" + D + "/sub' is a directory"},
        {{"redact", D + "/sub", "-o", O, "--text", "a"}, 2, "INPUT '" + D + "/sub' is a directory"},
        {{"count", I, ""}, 2, "TEXT"},
        {{"count", I, "a", "b"}, 2, "'b'"},
        {{"count", "--all", I, "a"}, 2, "'--all'"},
        {{"count", "--pages", I}, 2, "INPUT and TEXT"},
        {{"redact", I, "-o", O, "--text", "a", "--verbose=yes"}, 2, "--verbose takes no value"},
        {{"redact", "-", "--in-place", "--text", "a"}, 2, "--in-place cannot replace standard input"},
        {{"redact", I, "--in-place", "-o", "-", "--text", "a"}, 2, "-o '-' is not INPUT"},
        // Nothing to remove: nothing written, the input left alone.
        {{"redact", I, "-o", O, "--text", "zebra"}, 3, "no match of 'zebra' on any page; nothing written"},
        {{"redact", I, "--in-place", "--verbose", "--text", "zebra"}, 3, "no match of 'zebra'"},
        // The library's refusals: its message, naming the file or region.
        {{"redact", D + "/missing.pdf", "-o", O, "--text", "a"}, 1, "cannot open " + D + "/missing.pdf"},
        {{"redact", D + "/missing.pdf", "--in-place", "--text", "a"}, 1, "missing.pdf"},
        {{"redact", I, "-o", O, "--region", "3:1,1,1,1"}, 1,
         "page 3 in regions[0] is out of range (document has 2 pages)"},
        {{"redact", I, "-o", O, "--region", "1:1,1,1,1", "--region", "9:1,1,1,1"}, 1, "regions[1]"},
        {{"redact", I, "-o", D + "/nowhere/out.pdf", "--text", "Confidential"}, 1,
         "cannot open output file " + D + "/nowhere/out.pdf"},
        {{"count", D + "/missing.pdf", "a"}, 1, "cannot open " + D + "/missing.pdf"},
    };
    // Taken after the links and the subdirectory are made, so they belong to the expected listing.
    // The listing compares names only; the bytes of in.pdf are compared separately, which also
    // covers link.pdf and hard.pdf because they lead to the same file.
    const std::set<std::string> before = entries(D);
    for (const Case &c : cases) {
        // Quoting the arguments keeps an empty one visible in a failure message.
        std::string shown;
        for (const std::string &a : c.args) shown += " '" + a + "'";
        SCOPED_TRACE("inkveil" + shown);
        Result r = run(c.args, D);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the very start, so this asks whether the message
        // begins with the prefix.
        EXPECT_EQ(r.err.rfind("inkveil: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // This must come before the newline check. On an empty string find gives npos and size() -
        // 1 wraps round to the same value, so a run that printed nothing would pass as one line.
        ASSERT_FALSE(r.err.empty());
        // The first newline being the last character means there is exactly one line and that it
        // is terminated.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
        EXPECT_EQ(entries(D), before);
        EXPECT_EQ(read_file(I), sample());
    }
}

// An output path keeps what it held whenever a run writes nothing: a
// refusal, nothing found, a usage error. Only the status tells a fresh
// output from an old one.
TEST(Cli, AnOldOutputStaysWhenNothingIsWritten) {
    // The two inputs live in directories of their own, so the listing of D is expected to hold
    // in.pdf and out.pdf alone, and a half-written file beside the output would show up in it.
    testutil::TempFile in(sample());
    testutil::TempFile bad(unredactable(), "bad.pdf");
    const std::string D = in.dir(), I = in.path(), O = D + "/out.pdf";
    // The rows cover a refused region, a failed final check, a search without a match and a bad
    // colour, so the old output must survive both runs that stop before any work and one that
    // stops after the redaction was made.
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"redact", I, "-o", O, "--region", "3:1,1,1,1"}, 1},
        {{"redact", bad.path(), "-o", O, "--text", "Confidential"}, 1},
        {{"redact", I, "-o", O, "--text", "zebra"}, 3},
        {{"redact", I, "-o", O, "--text", "a", "--color", "red"}, 2},
    };
    for (const auto &[args, status] : cases) {
        // Reads the fifth argument, the option that sets the rows apart, so a new row needs at
        // least five.
        SCOPED_TRACE(args[1] + " " + args[4]);
        {
            // The inner block closes the stream, which puts the bytes on disk before the program
            // starts. The file is written anew for each row, so one row cannot hide the damage
            // done by another.
            std::ofstream f(O, std::ios::binary);
            f << "old output";
        }
        EXPECT_EQ(run(args, D).status, status);
        EXPECT_EQ(read_file(O), "old output");
        EXPECT_EQ(entries(D), (std::set<std::string>{"in.pdf", "out.pdf"}));
    }
}

TEST(Cli, LibraryMessagesArePassedOnVerbatim) {
    testutil::TempFile in("%PDF-1.4\nnot really\n");
    const std::string O = in.dir() + "/out.pdf";
    // The expected text is taken from the library itself in this process, so the test does not
    // depend on its wording. The command must be given the same input path, since the message may
    // name it.
    ASSERT_EQ(inkveil_text(in.path(), O.c_str(), "x", 0, 0, 0), 0);
    // The message is copied right after the failing call, before another library call on this
    // thread can replace it.
    std::string expected = std::string("inkveil: ") + inkveil_last_error() + "\n";
    EXPECT_EQ(run({"redact", in.path(), "-o", O, "--text", "x"}, in.dir()).err, expected);
    EXPECT_EQ(run({"count", in.path(), "x"}, in.dir()).err, expected);
}

// Help is a success and not a complaint: it goes to standard output with status 0 and leaves
// standard error empty. After a command name it also wins over the missing arguments, so "redact
// --help" does not end with status 2 although it has no INPUT.
TEST(Cli, HelpAndVersion) {
    testutil::TempFile scratch("");
    const std::string dir = scratch.dir();
    for (const char *a : {"--help", "-h"}) {
        Result r = run({a}, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: inkveil redact INPUT -o OUTPUT --text TEXT", 0), 0u);
        EXPECT_NE(r.out.find("--region PAGE:X,Y,W,H"), std::string::npos);
        EXPECT_NE(r.out.find("--in-place"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(run({"redact", "--help"}, dir).status, 0);
    EXPECT_EQ(run({"count", "-h"}, dir).status, 0);
    Result v = run({"--version"}, dir);
    EXPECT_EQ(v.status, 0);
    // The version is joined to its neighbours by the compiler, so INKVEIL_VERSION has to be
    // defined as a string literal.
    EXPECT_EQ(v.out, "inkveil " INKVEIL_VERSION "\n");
}

// Finding nothing is a valid answer here and gives status 0, unlike a redaction, which ends with
// 3. With --pages a page without a match gets no line: "Quarterly report" is on page 1 alone, so
// the total follows directly. The flag is accepted before and after the two operands.
TEST(Cli, CountPrintsTheNumber) {
    testutil::TempFile in(sample());
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"count", in.path(), "confidential"}, "5\n"},
        {{"count", in.path(), "nowhere to be found"}, "0\n"},
        {{"count", "--pages", in.path(), "confidential"}, "page 1: 3\npage 2: 2\ntotal: 5\n"},
        {{"count", in.path(), "Quarterly report", "--pages"}, "page 1: 1\ntotal: 1\n"},
        {{"count", "--pages", in.path(), "nowhere to be found"}, "total: 0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        Result r = run(c.args, in.dir());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Cli, TextRedactionWritesTheOutputAndSaysWhatItRemoved) {
    // The report goes to standard error and standard output stays empty, which keeps the latter
    // free for the PDF when -o is "-". The three runs write to the same output in turn, each from
    // the full input.
    testutil::TempFile in(sample());
    const std::string O = in.dir() + "/out.pdf";
    Result r = run({"redact", in.path(), "-o", O, "--text", "Confidential", "--color", "0,128,255"}, in.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "inkveil: removed 5 matches\n");
    EXPECT_EQ(run({"count", O, "Confidential"}, in.dir()).out, "0\n");
    // Colour bytes become fractions of 255 with four decimals: 0 gives 0.0000, 128 / 255 gives
    // 0.5020 and 255 gives 1.0000. The streams are inflated first, as the operator cannot be found
    // in compressed bytes.
    EXPECT_NE(testutil::inflate_streams(read_file(O)).find("0.0000 0.5020 1.0000 rg"), std::string::npos);
    EXPECT_EQ(read_file(in.path()), sample());

    r = run({"redact", in.path(), "-o", O, "--verbose", "--text", "Confidential"}, in.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "inkveil: page 1: 3\ninkveil: page 2: 2\ninkveil: removed 5 matches\n");

    // An existing output that is not the input is simply replaced; a name
    // beginning with '-' is read as a file after "--".
    std::string dashed = in.dir() + "/-in.pdf";
    // From here on in.path() names nothing, so the check that the input is unchanged has to come
    // before this step. The file is then given as the relative name -in.pdf, which begins with a
    // dash only because the program runs in the input's directory.
    ASSERT_EQ(rename(in.path(), dashed.c_str()), 0);
    r = run({"redact", "-o", O, "--text=Quarterly", "--", "-in.pdf"}, in.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "inkveil: removed 1 match\n");
    EXPECT_EQ(run({"count", O, "Quarterly"}, in.dir()).out, "0\n");
    // The previous output held no "Confidential" at all. Finding 5 again shows that the file was
    // rebuilt from the input and that the new run left alone what it was not asked to remove.
    EXPECT_EQ(run({"count", O, "Confidential"}, in.dir()).out, "5\n");
}

// Both regions must end up in one output, so a second one that started again from the input would
// lose the first rectangle. The second region has a negative and fractional origin, which must be
// accepted and carried through to the page.
TEST(Cli, SeveralRegionsGoIntoOneFile) {
    testutil::TempFile in(sample());
    const std::string O = in.dir() + "/out.pdf";
    Result r = run({"redact", in.path(), "-o", O, "--region", "1:72,700,200,20", "--region",
                    "2:-10.5,715,300.25,12", "--color", "#FF8000"},
                   in.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");  // no count for regions
    std::string out = testutil::inflate_streams(read_file(O));
    // The hexadecimal colour is read as byte pairs: FF is 255 and gives 1.0000, 80 is 128 and
    // gives 0.5020, 00 gives 0.0000.
    EXPECT_GE(occurrences(out, "1.0000 0.5020 0.0000 rg"), 2);  // both pages rewritten
    // The drawn rectangle carries the numbers of the option in the same order, x, y, width and
    // height, with two decimals; 300.25 below keeps its fraction and -10.5 becomes -10.50.
    EXPECT_NE(out.find("72.00 700.00 200.00 20.00 re f"), std::string::npos);
    EXPECT_NE(out.find("-10.50 715.00 300.25 12.00 re f"), std::string::npos);
    // Covering the area is not enough: the words under the first rectangle must be gone from the
    // text as well.
    EXPECT_EQ(run({"count", O, "Quarterly report"}, in.dir()).out, "0\n");
}

TEST(Cli, InPlaceReplacesTheInputOrLeavesItAlone) {
    testutil::TempFile in(sample());
    const std::string I = in.path(), D = in.dir();
    // The mode is set explicitly, so the later comparison does not depend on the umask or on how
    // the file was created.
    ASSERT_EQ(chmod(I.c_str(), 0640), 0);
    ASSERT_EQ(symlink("in.pdf", (D + "/link.pdf").c_str()), 0);

    // Through a link: the file it names is redacted and keeps its mode.
    Result r = run({"redact", D + "/link.pdf", "--in-place", "--text", "Confidential"}, D);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "inkveil: removed 5 matches\n");
    EXPECT_EQ(run({"count", I, "Confidential"}, D).out, "0\n");
    struct stat st;
    // lstat looks at the link itself. A replacement that renamed the new file over the link's path
    // would leave a regular file here and the real input untouched, and this check would catch it.
    ASSERT_EQ(lstat((D + "/link.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(I.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(D), (std::set<std::string>{"in.pdf", "link.pdf"}));

    // -o naming the input itself is allowed with --in-place.
    r = run({"redact", I, "-o", I, "--in-place", "--region", "1:0,0,10,10"}, D);
    // The same -o without --in-place is refused with status 2, since it names the input.
    EXPECT_EQ(r.status, 0) << r.err;

    // A refused job leaves the input byte for byte, and no stray file.
    testutil::TempFile bad(unredactable());
    // The bytes are saved before the run because this document is built by the test and not read
    // from the sample. It fails at the final check, after a redacted copy was made, which is the
    // point where a careless replacement would already have touched the input.
    std::string original = read_file(bad.path());
    r = run({"redact", bad.path(), "--in-place", "--text", "Confidential"}, bad.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("redaction incomplete"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(bad.path()), original);
    EXPECT_EQ(entries(bad.dir()), (std::set<std::string>{"in.pdf"}));
}

TEST(Cli, DashIsStandardInputAndOutput) {
    // The variable is set before the first run, so the programs started below inherit it, and what
    // they leave in that directory can be listed after each case.
    ScopedTmpdir tmp;
    testutil::TempFile in(sample());
    testutil::TempFile bad(unredactable(), "bad.pdf");
    testutil::TempFile junk("not a PDF at all\n", "junk.pdf");
    testutil::TempFile empty("", "empty.pdf");
    const std::string D = in.dir(), I = in.path(), O = D + "/out.pdf";
    struct Case {
        std::vector<std::string> args;
        std::string stdin_path;
        int status;
        std::string err;  // all of standard error, or its start when the run fails
        bool pdf_out;     // standard output is a redacted copy, else empty
        bool file_out;    // O was written
    };
    // The rows mix the two uses of "-" with plain files, for runs that succeed, find nothing or
    // are refused. When the input came from standard input, the message must say "standard input",
    // not the name of the temporary file that stood in for it.
    const std::vector<Case> cases = {
        {{"redact", "-", "-o", "-", "--text", "Confidential"}, I, 0, "inkveil: removed 5 matches\n",
         true, false},
        {{"redact", I, "-o", "-", "--verbose", "--text", "Confidential"}, "", 0,
         "inkveil: page 1: 3\ninkveil: page 2: 2\ninkveil: removed 5 matches\n", true, false},
        {{"redact", "-", "-o", O, "--region", "1:72,700,200,20"}, I, 0, "", false, true},
        {{"redact", "-", "-o", O, "--text", "Confidential"}, I, 0, "inkveil: removed 5 matches\n",
         false, true},
        {{"redact", "-", "-o", "-", "--text", "zebra"}, I, 3,
         "inkveil: no match of 'zebra' on any page; nothing written\n", false, false},
        {{"redact", "-", "-o", O, "--text", "zebra"}, I, 3, "inkveil: no match of 'zebra'", false,
         false},
        {{"redact", "-", "-o", "-", "--text", "Confidential"}, bad.path(), 1,
         "inkveil: redaction incomplete: ", false, false},
        {{"redact", "-", "-o", O, "--text", "Confidential"}, bad.path(), 1,
         "inkveil: redaction incomplete: ", false, false},
        {{"redact", "-", "-o", "-", "--text", "x"}, junk.path(), 1,
         "inkveil: no PDF objects found in standard input\n", false, false},
        {{"count", "-", "x"}, empty.path(), 1, "inkveil: empty input file: standard input\n", false,
         false},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += " '" + a + "'";
        SCOPED_TRACE("inkveil" + shown + " < " + c.stdin_path);
        // Removes what an earlier row wrote, so that the check for the file speaks of this run
        // alone. A missing file is fine, hence the ignored result.
        std::remove(O.c_str());
        Result r = run(c.args, D, c.stdin_path);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(r.err, c.err);
        } else {
            // The rest of a refusal may hold details, so just its start is compared. substr gives
            // a shorter string when the message is short, so a cut-off message fails the
            // comparison instead of throwing.
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
        }
        EXPECT_EQ(testutil::file_exists(O), c.file_out);
        if (c.pdf_out) {
            // The captured output is stored in a file and read back by the program, once through
            // standard input and once by its path. The count of 1 for "Quarterly report" shows
            // that it is a usable copy of the document and not just bytes without the word.
            testutil::TempFile got(r.out);
            EXPECT_EQ(run({"count", "-", "Confidential"}, D, got.path()).out, "0\n");
            EXPECT_EQ(run({"count", got.path(), "Quarterly report"}, D).out, "1\n");
        } else {
            EXPECT_EQ(r.out, "");
        }
        // Checked after the read-back as well, so the count that reads from "-" must clean up too.
        EXPECT_EQ(tmp.left(), std::set<std::string>{});
    }
    // A lone dash is an operand even after an option, so it is taken as INPUT here and the word
    // after it as TEXT.
    Result r = run({"count", "--pages", "-", "confidential"}, D, I);
    EXPECT_EQ(r.out, "page 1: 3\npage 2: 2\ntotal: 5\n");
    EXPECT_EQ(read_file(I), sample());
}

// Starts the program with standard input and output on the given
// descriptors (closed here once it runs); returns its pid.
pid_t spawn(const std::vector<std::string> &args, int in_fd, int out_fd) {
    // Unlike run, this returns while the program is still going, so a test can send it a signal or
    // hand it a pipe or a terminal. Standard error goes to /dev/null, which means a caller can
    // judge the run by its status alone. When the start fails the result is -1, and the two
    // descriptors are closed all the same.
    std::vector<std::string> all = {INKVEIL_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers lead into the strings of all, which must not change or go out of scope before
    // posix_spawn has returned. The list has to end with a null pointer.
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The child has its own copies by now. Closing these keeps the test from holding an end of a
    // pipe or terminal open that is meant to belong to the program.
    close(in_fd);
    close(out_fd);
    return pid;
}

int wait_status(pid_t pid) {
    // Waits for the end of the process and folds both kinds of ending into one number, as shells
    // do: an exit gives its status, a signal gives 128 plus its number, so SIGTERM (15) gives 143.
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(Cli, InterruptedRunsLeaveNoTemporaryFile) {
    ScopedTmpdir tmp;
    testutil::TempFile in(sample());

    // Killed while it reads standard input, which is still open: the
    // stand-in for it is removed, and the signal ends the program.
    int in_pipe[2];
    ASSERT_EQ(pipe(in_pipe), 0);
    pid_t pid = spawn({"redact", "-", "-o", "-", "--text", "Confidential"}, in_pipe[0],
                      open("/dev/null", O_WRONLY));
    // A failed start must stop the test here: kill with pid -1 would signal every process the user
    // may signal, and waitpid would wait for whichever child ends next.
    ASSERT_GT(pid, 0);
    // Nine bytes, eight for the header and one for the newline. The write end stays open
    // afterwards, so the program meets no end of input and keeps waiting for more.
    ASSERT_EQ(write(in_pipe[1], "%PDF-1.4\n", 9), 9);
    // Polls for at most 500 times 10 ms, about five seconds, until the temporary file appears. A
    // signal sent before that would end the program with nothing to clean up, and the check would
    // prove nothing.
    for (int i = 0; i < 500 && tmp.left().empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One file and not two: the program is still reading its input, so there is no copy to deliver
    // yet.
    EXPECT_EQ(tmp.left().size(), 1u);
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_status(pid), 128 + SIGTERM);
    close(in_pipe[1]);
    EXPECT_EQ(tmp.left(), std::set<std::string>{});

    // Standard output is a pipe nobody reads: the copy cannot be delivered,
    // the run fails (by SIGPIPE, or by the write error where that signal is
    // ignored), and neither stand-in is left.
    int out_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    // Closed before the program starts, so its first write to the pipe is certain to fail. Closing
    // it later would let some or all of the copy slip into the pipe's buffer and the run might
    // succeed.
    close(out_pipe[0]);
    // The input is a regular file this time, so reading comes to an end and the run gets as far as
    // delivering the result.
    pid = spawn({"redact", "-", "-o", "-", "--text", "Confidential"}, open(in.path(), O_RDONLY),
                out_pipe[1]);
    ASSERT_GT(pid, 0);
    EXPECT_NE(wait_status(pid), 0);
    EXPECT_EQ(tmp.left(), std::set<std::string>{});
}

TEST(Cli, PdfBytesAreNotSentToATerminal) {
    testutil::TempFile in(sample());
    // Makes a pseudo-terminal: the program gets the terminal side as its standard output and the
    // test reads what arrives on the master side. O_NOCTTY keeps it from becoming the controlling
    // terminal of the test, and the terminal side can be opened only after grantpt and unlockpt.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_WRONLY | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    pid_t pid = spawn({"redact", in.path(), "-o", "-", "--text", "Confidential"},
                      open("/dev/null", O_RDONLY), terminal);
    ASSERT_GT(pid, 0);
    // Refused as a usage error, although the arguments are the same as in the runs that write to a
    // pipe or file; what differs is where standard output leads.
    EXPECT_EQ(wait_status(pid), 2);
    // Without this the read below could block when nothing was written. As spawn sends the error
    // message to /dev/null, a byte found here could have come only through standard output.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char c;
    EXPECT_LE(read(master, &c, 1), 0);  // nothing reached the terminal
    close(master);
}

}  // namespace

namespace {

TEST(Cli, TextOnlyBesideThePagesIsStillRedacted) {
    // No page shows the word; the document information and a comment do.
    for (const std::string &hidden :
         {std::string("/Info 5 0 R"), std::string("/ZZ (a <Confidential> note)")}) {
        // Each value is added to the trailer dictionary. The first makes object 5 the document
        // information; the second is a string in parentheses, inside which the angle brackets are
        // ordinary characters. Object 5 holds the word in both rounds, so its title must be gone
        // from the output even when the trailer does not name it.
        SCOPED_TRACE(hidden);
        testutil::TempFile in(testutil::build_pdf(
            {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
             {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
             {4, testutil::stream_body("", "BT (public) Tj ET")},
             {5, "<< /Title (Confidential) >>"}},
            "/Root 1 0 R " + hidden));
        const std::string O = in.dir() + "/out.pdf";
        Result r = run({"redact", in.path(), "-o", O, "--text", "confidential"}, in.dir());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "inkveil: no match on any page; removed the text beside the pages\n");
        // Leaving out the first letter finds the word whether it is written with a capital or not.
        EXPECT_EQ(read_file(O).find("onfidential"), std::string::npos);
    }
}

// When no page shows text the library can read (two-byte codes of a font
// with no way back to Unicode), a word found only beside the pages may
// well be on them too: the copy is written, but the status is 4, not 0.
TEST(Cli, TextOnlyBesideUnreadablePagesIsNoFullSuccess) {
    // The page shows two codes, 0012 and 0034, through an Identity-H font without a /ToUnicode
    // map. Nothing in the file says which letters they are, so the search cannot rule the word
    // out.
    testutil::TempFile in(testutil::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 4 0 R >>"},
         {4, testutil::stream_body("", "BT /F1 12 Tf <00120034> Tj ET")},
         {5, "<< /Title (Confidential) >>"},
         {6, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts "
             "[<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>] >>"}},
        "/Root 1 0 R /Info 5 0 R"));
    const std::string O = in.dir() + "/out.pdf";
    Result r = run({"redact", in.path(), "-o", O, "--text", "confidential"}, in.dir());
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.err, "inkveil: no page shows any text inkveil can read: only the copies of the "
                     "search text beside the pages were removed, and the pages may still show it\n");
    EXPECT_EQ(read_file(O).find("onfidential"), std::string::npos);
    // The library tells the same case apart by returning 2 where a full success gives 1, and it
    // sets a message although it wrote the file. A caller that treats every non-zero result as
    // success would miss this.
    EXPECT_EQ(inkveil_text(in.path(), O.c_str(), "confidential", 0, 0, 0), 2);
    EXPECT_STRNE(inkveil_last_error(), "");

    // Text a form shows counts as the page's: a full success.
    testutil::TempFile in_form(testutil::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X 6 0 R >> >> /Contents 4 0 R >>"},
         {4, testutil::stream_body("", "/X Do")},
         {5, "<< /Title (Confidential) >>"},
         {6, testutil::stream_body("/Subtype /Form /BBox [0 0 9 9]", "BT (public) Tj ET")}},
        "/Root 1 0 R /Info 5 0 R"));
    // The page's own content is only "/X Do"; the readable word is inside the form. Returning 1
    // with an empty message shows that forms are looked into before a page is judged unreadable.
    EXPECT_EQ(inkveil_text(in_form.path(), O.c_str(), "confidential", 0, 0, 0), 1);
    EXPECT_STREQ(inkveil_last_error(), "");
}

}  // namespace

TEST(Cli, JobsReportEachTermAndTheStatusesStayTheSame) {
    // Page 2 shows no text at all: only a filled rectangle.
    testutil::TempFile in(testutil::simple_pdf(
        {"BT /F1 12 Tf 72 700 Td (Alice met Bob; the confidentiality of art) Tj ET", "0 0 1 rg 10 10 50 50 re f"}));
    const std::string O = in.dir() + "/out.pdf", terms = in.dir() + "/terms.txt";
    {
        std::FILE *f = std::fopen(terms.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // One line ends in CR LF, one is blank and the last has no line end. The expected report
        // lists exactly three terms, without a stray carriage return and without an empty term.
        std::fputs("alice\r\n\nbob\nconfidential", f);
        std::fclose(f);
    }
    // The notice is expected whenever page 2 is among the pages searched, whether or not a term
    // was found. It is absent from the row limited to page 1.
    const std::string textless = "inkveil: page 2 shows no text: it is an image; a rectangle removes what it shows\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // The text contains "confidentiality", so "confidential" counts once as a plain term and not
    // at all with --whole-word, while "art" stands alone and still counts. "ALICE" with
    // --case-sensitive does not match "Alice". A malformed expression is the library's refusal and
    // gives status 1, unlike an empty one, which the command itself turns down with 2.
    const Case cases[] = {
        {{"redact", in.path(), "-o", O, "--terms-file", terms},
         0,
         "inkveil: removed 3 matches\n" + textless +
             "inkveil:   'alice': 1 match\ninkveil:   'bob': 1 match\ninkveil:   'confidential': 1 match\n"},
        {{"redact", in.path(), "-o", O, "--text", "confidential", "--text", "art", "--whole-word"},
         0,
         "inkveil: removed 1 match\n" + textless +
             "inkveil:   'confidential': 0 matches\ninkveil:   'art': 1 match\n"},
        {{"redact", in.path(), "-o", O, "--text", "zzz", "--text", "yyy"},
         3,
         textless + "inkveil: no match of any term or pattern on the pages searched; nothing written\n"},
        {{"redact", in.path(), "-o", O, "--text", "ALICE", "--case-sensitive", "--pages", "1"},
         3,
         "inkveil: no match of any term or pattern on the pages searched; nothing written\n"},
        {{"redact", in.path(), "-o", O, "--regex", "(b"},
         1,
         "inkveil: regular expression 1 cannot be used: missing ): (b\n"},
    };
    for (const Case &c : cases) {
        std::remove(O.c_str());
        Result r = run(c.args, in.dir());
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(testutil::file_exists(O), c.status == 0) << c.err;
    }
    // One "Alice" and one "Bob" on page 1 make 2. The label keeps the term as it was typed, "BOB",
    // although it matched another spelling, and the notes go to standard error so that the counts
    // can be read by a script.
    Result r = run({"count", "--per-page", in.path(), "--text", "alice", "--text", "BOB"}, in.dir());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "page 1: 2\ntotal: 2\n");
    EXPECT_EQ(r.err, textless + "inkveil:   'alice': 1 match\ninkveil:   'BOB': 1 match\n");
}

// Finding also looks beside the pages, where counting does not: the nine matches are five on the
// pages, with ids that begin with "p", and four elsewhere. That is why count still answers 5 for
// the same word.
TEST(Cli, FindPrintsJsonLinesOrOneLineAMatchAndWritesNothing) {
    testutil::TempFile in(sample());
    const std::set<std::string> before = entries(in.dir());
    Result j = run({"find", in.path(), "confidential"}, in.dir());
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.err, "");
    EXPECT_EQ(j.out.rfind("{\"version\":1,\"file\":", 0), 0u) << j.out;
    EXPECT_NE(j.out.find("\"count\":9}\n"), std::string::npos);
    EXPECT_EQ(occurrences(j.out, "\n"), 10);  // the file's line, then nine matches
    EXPECT_EQ(occurrences(j.out, "{\"id\":\"p"), 5);  // as many as count finds
    EXPECT_EQ(run({"count", in.path(), "confidential"}, in.dir()).out, "5\n");

    Result t = run({"find", in.path(), "--text", "confidential", "--pages", "2", "--format", "text"}, in.dir());
    EXPECT_EQ(t.status, 0) << t.err;
    // The line gives the id, page, place, term number and surrounding text, with the match in
    // brackets. The comparison stops before the part that follows, so that part may change without
    // breaking this test.
    EXPECT_EQ(t.out.rfind("p2.1  page 2  page content  term 1  \"Page two keeps the [Confidential] marker too.\"  ", 0),
              0u)
        << t.out;
    EXPECT_EQ(entries(in.dir()), before);

    struct Bad {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // A missing search and an unknown format are usage errors with status 2, but an unknown
    // pattern name is turned down by the library and gives 1. In all three, nothing may reach
    // standard output, so a reader of the JSON lines never gets a partial result.
    const std::vector<Bad> bad = {
        {{"find", in.path()}, 2, "find needs TEXT, --text, --terms-file, --pattern or --regex"},
        {{"find", in.path(), "x", "--format", "xml"}, 2, "--format: give json or text"},
        {{"find", in.path(), "--pattern", "nope"}, 1, "unknown pattern \"nope\""},
    };
    for (const Bad &b : bad) {
        Result r = run(b.args, in.dir());
        EXPECT_EQ(r.status, b.status) << b.err;
        EXPECT_NE(r.err.find(b.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

namespace {

// Writes in binary mode, so the bytes arrive unchanged. A failed ASSERT_NE leaves just this
// helper: the failure is recorded and the calling test goes on.
void write_file(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The line of the run's output that is about path.
std::string line_of(const std::string &out, const std::string &path) {
    // The closing quote and comma are part of the key, so "in" does not match the line of
    // in/f0.pdf. The path is compared as it stands in the JSON and must hold no character that
    // would be escaped there. The result is empty when there is no such line.
    const std::string key = "{\"path\":\"" + path + "\",";
    const size_t at = out.find(key);
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

}  // namespace

TEST(Cli, BatchRedactsEveryFileGoesOnPastFailuresAndOverwritesNoneOfTheSet) {
    testutil::TempFile base(sample());
    const std::string d = base.dir();
    mkdir((d + "/in").c_str(), 0700);
    mkdir((d + "/in2").c_str(), 0700);
    mkdir((d + "/out").c_str(), 0700);
    for (int i = 0; i < 12; i++) write_file(d + "/in/f" + std::to_string(i) + ".pdf", sample());
    write_file(d + "/in/broken.pdf", "not a pdf");
    write_file(d + "/in/none.pdf", testutil::simple_pdf({"BT /F1 12 Tf 72 700 Td (nothing to see) Tj ET"}));
    write_file(d + "/in2/f0.pdf", "the second f0.pdf: must not replace the first's output");
    write_file(d + "/list.txt", "in/f10.pdf\n\nin/f11.pdf\n");
    // The set has 17 paths: 10 from the loop below, two from list.txt, four named here and
    // in2/f0.pdf. It mixes good files, a broken one, one without a match, a directory and a
    // missing file, so that every later file must be reached in spite of the failures before it.
    std::vector<std::string> args = {"redact", "--out-dir", "out", "-j", "4", "--text", "confidential",
                                     "--paths-file", "list.txt", "in/broken.pdf", "in/none.pdf",
                                     "in", "in/missing.pdf"};
    for (int i = 0; i < 10; i++) args.push_back("in/f" + std::to_string(i) + ".pdf");
    args.push_back("in2/f0.pdf");  // the first of a name (in the order given, the paths files last) wins
    Result r = run(args, d);
    // One refused file is enough for status 1, even though twelve others were redacted. The
    // reasons are in the lines on standard output, so standard error stays empty.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(occurrences(r.out, "\n"), 17);  // one line a file
    // The lines are looked up by path and not by position, so the test does not depend on the
    // order in which four jobs finish.
    for (int i = 0; i < 12; i++) {
        const std::string name = "in/f" + std::to_string(i) + ".pdf";
        EXPECT_NE(line_of(r.out, name).find("\"outcome\":\"redacted\",\"output\":\"out/f" + std::to_string(i) +
                                            ".pdf\",\"matches\":5,"),
                  std::string::npos)
            << line_of(r.out, name);
        EXPECT_EQ(inkveil_count_matches((d + "/out/f" + std::to_string(i) + ".pdf").c_str(), "confidential"), 0);
    }
    struct Want {
        const char *path, *outcome, *message;
    };
    // The clash of names is reported for in2/f0.pdf although its content is no PDF either, so that
    // message must win over the one about its content. A file without a match has an outcome of
    // its own and is not counted as refused.
    const Want want[] = {
        {"in/broken.pdf", "refused", "no PDF objects found in in/broken.pdf"},
        {"in/none.pdf", "nothing-found", "nothing found: "},
        {"in2/f0.pdf", "refused", "another file of the set, in/f0.pdf, has the same name f0.pdf"},
        {"in", "refused", "in is a directory"},
        {"in/missing.pdf", "refused", "cannot open in/missing.pdf: No such file or directory"},
    };
    for (const Want &w : want) {
        const std::string line = line_of(r.out, w.path);
        EXPECT_NE(line.find(std::string("\"outcome\":\"") + w.outcome + "\",\"output\":null"), std::string::npos) << line;
        EXPECT_NE(line.find(w.message), std::string::npos) << line;
    }
    EXPECT_FALSE(testutil::file_exists(d + "/out/none.pdf"));
    EXPECT_FALSE(testutil::file_exists(d + "/out/broken.pdf"));

    // Paths on standard input; an output directory that is the inputs' own,
    // one that is missing: a line a file, nothing replaced.
    write_file(d + "/paths.txt", "in/f0.pdf\nin/f1.pdf\n");
    struct Dir {
        std::string dir, message;
    };
    const Dir dirs[] = {
        {"in", "the output in/f0.pdf would replace the input itself"},
        {"nowhere", "the output directory nowhere cannot be used: No such file or directory"},
        {"list.txt", "the output directory list.txt is not a directory"},
    };
    for (const Dir &x : dirs) {
        // Together with --out-dir the dash stands for a list of paths on standard input, not for a
        // PDF. An unusable directory is reported once for each of the two paths instead of ending
        // the run without a line.
        Result s = run({"redact", "--out-dir", x.dir, "--text", "confidential", "-"}, d, d + "/paths.txt");
        EXPECT_EQ(s.status, 1);
        EXPECT_EQ(occurrences(s.out, "\"outcome\":\"refused\""), 2) << s.out;
        EXPECT_NE(line_of(s.out, "in/f0.pdf").find(x.message), std::string::npos) << s.out;
    }
    EXPECT_EQ(read_file(d + "/in/f0.pdf"), sample());

    // out/f0.pdf and out/f1.pdf exist from the first run and may be replaced, since they are not
    // part of the set. When no file of the set was refused the status is 0 here, and 3 below where
    // the only file had no match.
    Result ok = run({"redact", "--out-dir", "out", "--text", "confidential", "in/f0.pdf", "in/f1.pdf"}, d);
    EXPECT_EQ(ok.status, 0) << ok.out;
    Result none = run({"redact", "--out-dir", "out", "--text", "confidential", "in/none.pdf"}, d);
    EXPECT_EQ(none.status, 3) << none.out;
    // A bad number of jobs and an empty set of files are usage errors, found before any file is
    // opened.
    EXPECT_EQ(run({"redact", "--out-dir", "out", "-j", "0", "--text", "x", "in/f0.pdf"}, d).status, 2);
    EXPECT_EQ(run({"redact", "--out-dir", "out", "--text", "x"}, d).status, 2);
}

TEST(Cli, ReportNamesEveryMatchAndHoldsNoRemovedTextUnlessAsked) {
    testutil::TempFile in(sample());
    const std::string d = in.dir();
    // The digest comes from the sha256sum program and so does not rely on the code under test. Its
    // line starts with 64 hexadecimal digits, two for each of the 32 bytes, and the file name
    // after them is cut off.
    auto digest = [](const std::string &path) { return testutil::run_program({"sha256sum", path}).out.substr(0, 64); };
    // Taken before the run, so the report is compared with the input as it was when the redaction
    // began.
    const std::string input_digest = digest(in.path());
    Result r = run({"redact", in.path(), "-o", "out.pdf", "--text", "confidential", "--report", "r.json", "--verbose"}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("inkveil: report: 5 matches on the pages, 4 beside them\n"), std::string::npos) << r.err;
    const std::string report = read_file(d + "/r.json");
    EXPECT_EQ(report.rfind("{\"version\":1,\"library\":\"inkveil ", 0), 0u);
    EXPECT_NE(report.find("\"sha256\":\"" + input_digest + "\""), std::string::npos);
    EXPECT_NE(report.find("\"sha256\":\"" + digest(d + "/out.pdf") + "\""), std::string::npos);
    // Five matches on the pages and four beside them, the same nine that the find command lists.
    EXPECT_EQ(occurrences(report, "{\"id\":"), 9);
    EXPECT_NE(report.find("{\"id\":\"p2.1\",\"page\":2,\"term\":1,\"place\":\"page content\",\"boxes\":[["),
              std::string::npos);
    // No removed text: not the term, in any case, nor what the matches read.
    std::string lower = report;
    // tolower is defined only for values of unsigned char and EOF, so a byte above 127 has to be
    // converted before it is passed.
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("confidential"), std::string::npos);

    Result t = run({"redact", in.path(), "-o", "out2.pdf", "--text", "confidential", "--report", "t.json",
                    "--report-text"}, d);
    ASSERT_EQ(t.status, 0) << t.err;
    // The recorded text is the document's spelling, with its capital, and not the lower-case term
    // that was searched for.
    EXPECT_NE(read_file(d + "/t.json").find("\"text\":\"Confidential\""), std::string::npos);

    struct Bad {
        std::vector<std::string> args;
        std::string err;
    };
    // A report needs a named output and a file of its own, and --report-text means nothing without
    // a report. The three are refused as usage errors before anything is written.
    const std::vector<Bad> bad = {
        {{"redact", in.path(), "-o", "-", "--text", "x", "--report", "r.json"}, "--report needs -o OUTPUT or --in-place"},
        {{"redact", in.path(), "-o", "o.pdf", "--text", "x", "--report", "o.pdf"}, "names the input or the output"},
        {{"redact", in.path(), "-o", "o.pdf", "--text", "x", "--report-text"}, "--report-text needs --report FILE"},
    };
    for (const Bad &b : bad) {
        Result x = run(b.args, d);
        EXPECT_EQ(x.status, 2);
        EXPECT_NE(x.err.find(b.err), std::string::npos) << x.err;
    }
}
