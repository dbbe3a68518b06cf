// Encrypted inputs made by another program: files of other producers are
// encrypted here with qpdf in every revision it writes (RC4 40 and 128 bits,
// AES-128 with and without unencrypted metadata, AES-256 in revisions 5 and
// 6, with and without object streams), and each must count and redact as
// its unencrypted original does. The outputs are judged with qpdf and
// poppler's text extractor: a clean structural check, no encryption, and
// the same text as the original's redaction.
//
// When qpdf or pdftotext is missing the test is skipped, unless
// INKVEIL_REQUIRE_TOOLS is set (CI sets it). groff and ps2pdf, when
// installed, add a file of their own each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "inkveil.h"
#include "support/testutil.h"

using testutil::TempPath;

namespace {

int status_of(const std::vector<std::string> &argv, std::string *out = nullptr) {
    testutil::ProgramResult r = testutil::run_program(argv);
    if (out != nullptr) *out = r.out + r.err;
    return r.status;
}

bool have(const char *tool, const char *version_flag) { return status_of({tool, version_flag}) == 0; }

struct Source {
    std::string path;
    std::string word;
};

}  // namespace

TEST(Encrypted, CountsAndRedactsAsTheUnencryptedFile) {
    if (!have("qpdf", "--version") || !have("pdftotext", "-v")) {
        if (std::getenv("INKVEIL_REQUIRE_TOOLS") != nullptr) FAIL() << "qpdf or pdftotext missing";
        GTEST_SKIP() << "qpdf or poppler-utils not installed";
    }
    const std::string corpus = INKVEIL_CORPUS_DIR;
    std::vector<Source> sources = {{corpus + "/ghostscript.pdf", "Confidential"},
                                   {corpus + "/cairo.pdf", "Confidential"},
                                   {corpus + "/object-streams.pdf", "Confidential"}};
    TempPath groff_pdf("groff.pdf");
    if (have("groff", "-v")) {
        TempPath ms("doc.ms");
        std::FILE *f = std::fopen(ms.path(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(".TL\nQuarterly report\n.PP\nThe secret numbers are here, and more secret numbers.\n"
                   ".bp\n.PP\nPage two has secret numbers too.\n",
                   f);
        std::fclose(f);
        std::string pdf;
        testutil::ProgramResult r = testutil::run_program({"groff", "-ms", "-Tpdf", ms.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        f = std::fopen(groff_pdf.path(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(r.out.data(), 1, r.out.size(), f);
        std::fclose(f);
        sources.push_back({groff_pdf.path(), "numbers"});
    }
    TempPath ps2pdf_pdf("ps2pdf.pdf");
    if (have("gs", "-v")) {
        TempPath ps("doc.ps");
        std::FILE *f = std::fopen(ps.path(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("%!PS\n/Helvetica findfont 14 scalefont setfont\n"
                   "72 700 moveto (A memo with secret figures) show showpage\n"
                   "72 700 moveto (The secret page two) show showpage\n",
                   f);
        std::fclose(f);
        testutil::ProgramResult r = testutil::run_program({"ps2pdf", ps.path(), ps2pdf_pdf.path()});
        if (r.status == 0) sources.push_back({ps2pdf_pdf.path(), "secret"});
    }
    const std::vector<std::vector<std::string>> modes = {
        {"40"},
        {"128", "--use-aes=n"},
        {"128", "--use-aes=y"},
        {"128", "--use-aes=n", "--cleartext-metadata"},
        {"128", "--use-aes=y", "--cleartext-metadata"},
        {"256", "--force-R5"},
        {"256"},
        {"256", "--", "--object-streams=generate"},
        {"40", "--", "--object-streams=generate"},
    };
    for (const Source &src : sources) {
        int plain_count = inkveil_count_matches(src.path.c_str(), src.word.c_str());
        ASSERT_GT(plain_count, 0) << src.path << ": " << inkveil_last_error();
        TempPath plain_out;
        ASSERT_EQ(inkveil_text(src.path.c_str(), plain_out.path(), src.word.c_str(), 0, 0, 0), 1)
            << inkveil_last_error();
        std::string plain_text = testutil::run_program({"pdftotext", plain_out.path(), "-"}).out;
        for (const std::vector<std::string> &mode : modes) {
            std::string label = src.path + " encrypted with";
            for (const std::string &m : mode) label += " " + m;
            SCOPED_TRACE(label);
            TempPath enc("encrypted.pdf");
            std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "", "owner"};
            argv.insert(argv.end(), mode.begin(), mode.end());
            if (mode.size() < 2 || mode[1] != "--") argv.push_back("--");
            argv.push_back(src.path);
            argv.push_back(enc.path());
            std::string log;
            ASSERT_EQ(status_of(argv, &log), 0) << log;
            EXPECT_EQ(inkveil_count_matches(enc.path(), src.word.c_str()), plain_count) << inkveil_last_error();
            TempPath out;
            ASSERT_EQ(inkveil_text(enc.path(), out.path(), src.word.c_str(), 0, 0, 0), 1) << inkveil_last_error();
            std::string check;
            EXPECT_EQ(status_of({"qpdf", "--check", out.path()}, &check), 0) << check;
            EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
            EXPECT_NE(check.find("File is not encrypted"), std::string::npos) << check;
            EXPECT_EQ(testutil::run_program({"pdftotext", out.path(), "-"}).out, plain_text);
            EXPECT_EQ(inkveil_region(enc.path(), out.path(), 1, 0, 0, 100, 100, 0, 0, 0), 1)
                << inkveil_last_error();
        }
        // With a real user password the file is refused.
        TempPath locked("locked.pdf");
        ASSERT_EQ(status_of({"qpdf", "--encrypt", "user", "owner", "256", "--", src.path, locked.path()}), 0);
        EXPECT_EQ(inkveil_count_matches(locked.path(), src.word.c_str()), -1);
        EXPECT_EQ(std::string(inkveil_last_error()),
                  std::string(locked.path()) + " is encrypted and needs a password to open");
    }
}
