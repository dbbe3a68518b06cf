// Replays the files of tests/corpus: real output of other producers, and
// hostile files that once cost quadratic time or tripped a fuzzer. Each goes
// through counting and both kinds of redaction; real files must give their
// known counts and redact cleanly.
#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <string>
#include <vector>

#include "inkveil.h"
#include "support/testutil.h"

namespace {

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    if (DIR *d = opendir(INKVEIL_CORPUS_DIR)) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) files.push_back(name);
        }
        closedir(d);
    }
    return files;
}

}  // namespace

TEST(Corpus, EveryFileIsHandled) {
    // Matches of "Confidential" in the real files, as a text extractor sees them.
    const std::map<std::string, int> known = {
        {"ghostscript.pdf", 3}, {"object-streams.pdf", 3}, {"linearized.pdf", 3}, {"cairo.pdf", 4},
        // ghostscript.pdf encrypted by another program, with the empty user
        // password: RC4 40-bit (revision 2), AES-128 with object streams and
        // unencrypted metadata (4), AES-256 (6).
        {"encrypted-rc4-40.pdf", 3}, {"encrypted-aes128-objstm.pdf", 3}, {"encrypted-aes256.pdf", 3}};
    std::vector<std::string> files = corpus_files();
    ASSERT_GE(files.size(), 8u);
    for (const std::string &name : files) {
        std::string in = std::string(INKVEIL_CORPUS_DIR) + "/" + name;
        testutil::TempPath out;
        int n = inkveil_count_matches(in.c_str(), "Confidential");
        auto k = known.find(name);
        if (k != known.end()) {
            EXPECT_EQ(n, k->second) << name << ": " << inkveil_last_error();
            EXPECT_EQ(inkveil_text(in.c_str(), out.path(), "confidential", 0, 0, 0), 1)
                << name << ": " << inkveil_last_error();
            EXPECT_EQ(inkveil_count_matches(out.path(), "Confidential"), 0) << name;
            EXPECT_EQ(inkveil_region(in.c_str(), out.path(), 1, 0, 0, 612, 792, 0, 0, 0), 1)
                << name << ": " << inkveil_last_error();
        } else {
            // Hostile input: any answer with a message, quickly.
            if (n < 0) {
                EXPECT_STRNE(inkveil_last_error(), "") << name;
            }
            if (inkveil_text(in.c_str(), out.path(), "secret", 0, 0, 0) == 1) {
                EXPECT_EQ(inkveil_count_matches(out.path(), "secret"), 0) << name;
            } else {
                EXPECT_FALSE(testutil::file_exists(out.path())) << name;
            }
        }
    }
}

// An encrypted file with a real user password is refused, naming it.
TEST(Corpus, EncryptedFileThatNeedsAPassword) {
    std::string in = std::string(INKVEIL_CORPUS_DIR) + "/encrypted-password.pdf";
    EXPECT_EQ(inkveil_count_matches(in.c_str(), "Confidential"), -1);
    EXPECT_EQ(std::string(inkveil_last_error()), in + " is encrypted and needs a password to open");
}
