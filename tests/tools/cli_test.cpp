// The inkveil command: bad arguments are refused with exit status 2 and one
// line naming the argument, library refusals with status 1 and the library's
// message, and no run that fails leaves a file behind. The successful runs
// check what the options turn into: one file for several regions, the
// colour, and an in-place redaction that keeps the input safe when it fails.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "inkveil.h"
#include "support/testutil.h"

namespace {

using testutil::read_file;

using Result = testutil::ProgramResult;

// Runs the program with args in the directory dir.
Result run(const std::vector<std::string> &args, const std::string &dir) {
    std::vector<std::string> all = {INKVEIL_CLI};
    all.insert(all.end(), args.begin(), args.end());
    return testutil::run_program(all, dir);
}

std::set<std::string> entries(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string sample() { return read_file(INKVEIL_SAMPLE); }

// Counts occurrences of needle in hay.
int occurrences(const std::string &hay, const std::string &needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

// A file whose word sits in a stream of no known meaning that a page entry
// names, which no redaction rewrites: every text redaction of
// "Confidential" fails its final check.
std::string unredactable() {
    return testutil::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Remark 5 0 R >>"},
         {4, testutil::stream_body("", "BT (Confidential) Tj ET")},
         {5, testutil::stream_body("", "Confidential")}},
        "/Root 1 0 R");
}

TEST(Cli, BadArgumentsAreRefusedWithOneLineNamingThem) {
    testutil::TempFile in(sample());
    const std::string I = in.path(), D = in.dir(), O = D + "/out.pdf";
    symlink("in.pdf", (D + "/link.pdf").c_str());
    link(I.c_str(), (D + "/hard.pdf").c_str());
    mkdir((D + "/sub").c_str(), 0700);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string named;  // must appear in the message
    };
    const std::vector<Case> cases = {
        {{}, 2, "no command"},
        {{"frobnicate"}, 2, "'frobnicate'"},
        {{"redact"}, 2, "INPUT"},
        {{"redact", I, "--text", "x"}, 2, "-o OUTPUT"},
        {{"redact", I, "-o", O}, 2, "--text TEXT or --region"},
        {{"redact", I, "--text", "x", "-o"}, 2, "-o needs a value"},
        {{"redact", I, "-o", O, "--text", ""}, 2, "--text"},
        {{"redact", I, "-o", O, "--text", "a", "--text", "b"}, 2, "--text given twice"},
        {{"redact", I, "-o", O, "-o", O, "--text", "a"}, 2, "-o given twice"},
        {{"redact", I, "-o", O, "--text", "a", "--region", "1:0,0,1,1"}, 2, "--text and --region"},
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
        // The library's refusals: its message, naming the file or region.
        {{"redact", D + "/missing.pdf", "-o", O, "--text", "a"}, 1, "cannot open " + D + "/missing.pdf"},
        {{"redact", D + "/missing.pdf", "--in-place", "--text", "a"}, 1, "missing.pdf"},
        {{"redact", I, "-o", O, "--region", "3:1,1,1,1"}, 1,
         "page 3 in regions[0] is out of range (document has 2 pages)"},
        {{"redact", I, "-o", O, "--region", "1:1,1,1,1", "--region", "9:1,1,1,1"}, 1, "regions[1]"},
        {{"redact", I, "-o", D + "/nowhere/out.pdf", "--text", "zebra"}, 1,
         "cannot open output file " + D + "/nowhere/out.pdf"},
        {{"count", D + "/missing.pdf", "a"}, 1, "cannot open " + D + "/missing.pdf"},
    };
    const std::set<std::string> before = entries(D);
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += " '" + a + "'";
        SCOPED_TRACE("inkveil" + shown);
        Result r = run(c.args, D);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("inkveil: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
        EXPECT_EQ(entries(D), before);
        EXPECT_EQ(read_file(I), sample());
    }
}

TEST(Cli, LibraryMessagesArePassedOnVerbatim) {
    testutil::TempFile in("%PDF-1.4\nnot really\n");
    const std::string O = in.dir() + "/out.pdf";
    ASSERT_EQ(inkveil_text(in.path(), O.c_str(), "x", 0, 0, 0), 0);
    std::string expected = std::string("inkveil: ") + inkveil_last_error() + "\n";
    EXPECT_EQ(run({"redact", in.path(), "-o", O, "--text", "x"}, in.dir()).err, expected);
    EXPECT_EQ(run({"count", in.path(), "x"}, in.dir()).err, expected);
}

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
    EXPECT_EQ(v.out, "inkveil " INKVEIL_VERSION "\n");
}

TEST(Cli, CountPrintsTheNumber) {
    testutil::TempFile in(sample());
    Result r = run({"count", in.path(), "confidential"}, in.dir());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "5\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run({"count", in.path(), "nowhere to be found"}, in.dir()).out, "0\n");
}

TEST(Cli, TextRedactionWritesTheOutput) {
    testutil::TempFile in(sample());
    const std::string O = in.dir() + "/out.pdf";
    Result r = run({"redact", in.path(), "-o", O, "--text", "Confidential", "--color", "0,128,255"}, in.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(run({"count", O, "Confidential"}, in.dir()).out, "0\n");
    EXPECT_NE(read_file(O).find("0.0000 0.5020 1.0000 rg"), std::string::npos);
    EXPECT_EQ(read_file(in.path()), sample());

    // An existing output that is not the input is simply replaced; a name
    // beginning with '-' is read as a file after "--".
    std::string dashed = in.dir() + "/-in.pdf";
    ASSERT_EQ(rename(in.path(), dashed.c_str()), 0);
    r = run({"redact", "-o", O, "--text=Quarterly", "--", "-in.pdf"}, in.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"count", O, "Quarterly"}, in.dir()).out, "0\n");
    EXPECT_EQ(run({"count", O, "Confidential"}, in.dir()).out, "5\n");
}

TEST(Cli, SeveralRegionsGoIntoOneFile) {
    testutil::TempFile in(sample());
    const std::string O = in.dir() + "/out.pdf";
    Result r = run({"redact", in.path(), "-o", O, "--region", "1:72,700,200,20", "--region",
                    "2:-10.5,715,300.25,12", "--color", "#FF8000"},
                   in.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    std::string out = read_file(O);
    EXPECT_GE(occurrences(out, "1.0000 0.5020 0.0000 rg"), 2);  // both pages rewritten
    EXPECT_NE(out.find("72.00 700.00 200.00 20.00 re f"), std::string::npos);
    EXPECT_NE(out.find("-10.50 715.00 300.25 12.00 re f"), std::string::npos);
    EXPECT_EQ(run({"count", O, "Quarterly report"}, in.dir()).out, "0\n");
}

TEST(Cli, InPlaceReplacesTheInputOrLeavesItAlone) {
    testutil::TempFile in(sample());
    const std::string I = in.path(), D = in.dir();
    ASSERT_EQ(chmod(I.c_str(), 0640), 0);
    ASSERT_EQ(symlink("in.pdf", (D + "/link.pdf").c_str()), 0);

    // Through a link: the file it names is redacted and keeps its mode.
    Result r = run({"redact", D + "/link.pdf", "--in-place", "--text", "Confidential"}, D);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"count", I, "Confidential"}, D).out, "0\n");
    struct stat st;
    ASSERT_EQ(lstat((D + "/link.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(I.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(D), (std::set<std::string>{"in.pdf", "link.pdf"}));

    // -o naming the input itself is allowed with --in-place.
    r = run({"redact", I, "-o", I, "--in-place", "--region", "1:0,0,10,10"}, D);
    EXPECT_EQ(r.status, 0) << r.err;

    // A refused job leaves the input byte for byte, and no stray file.
    testutil::TempFile bad(unredactable());
    std::string original = read_file(bad.path());
    r = run({"redact", bad.path(), "--in-place", "--text", "Confidential"}, bad.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("redaction incomplete"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(bad.path()), original);
    EXPECT_EQ(entries(bad.dir()), (std::set<std::string>{"in.pdf"}));
}

}  // namespace
