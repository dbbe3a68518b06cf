// The hostile corpus through every operation: counting, a text redaction
// and a region redaction. Each file gets the answer its rules give, or a
// failure with a clear message, never a crash; the test harness's timeout
// stands guard against hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>

#include "hostile/hostile_corpus.h"
#include "inkveil.h"
#include "support/encryptor.h"
#include "support/testutil.h"

namespace {

struct Expect {
    int count;             // the count, or -1 when counting fails
    int text;              // inkveil_text's result
    int regions;           // inkveil_regions' result
    const char *message;   // how the first failing operation's message starts;
                           // "{path}" stands for the input path
};

const char kNoPages[] = "PDF has no pages: {path}";

// What each file must give.
const std::map<std::string, Expect> kExpected = {
    // Any ratio decodes while the file's budget (64 times its size plus
    // 256 MiB) lasts; past it the stream fails, before anything of the
    // bomb's size is allocated.
    {"zlib-bomb", {0, 1, 1, ""}},
    {"zlib-30-to-1", {1, 1, 1, ""}},
    {"zlib-bomb-past-budget", {-1, 0, 0, "the page 1 content stream (object 6) decodes past 278 MB, the most this file may decode to"}},
    {"lzw-bomb", {-1, 0, 0, "the page 1 content stream (object 4) decodes past 263 MB, the most this file may decode to"}},
    {"lzw-content", {1, 1, 1, ""}},
    {"lzw-damaged", {-1, 0, 0, "the page 1 content stream (object 4) is not valid LZW data (/LZWDecode) \xE2\x80\x94 the text was not redacted"}},
    {"runlength-cut", {-1, 0, 0, "the page 1 content stream (object 4) is not valid run-length data (/RunLengthDecode)"}},
    {"png-predictor-content", {1, 1, 1, ""}},
    {"png-predictor-bad-row", {-1, 0, 0, "the page 1 content stream (object 4) has predictor rows that cannot be undone (/DecodeParms)"}},
    {"predictor-unknown", {-1, 0, 0, "the page 1 content stream (object 4) has /DecodeParms this engine cannot apply"}},
    {"object-stream-png-predictor", {1, 1, 1, ""}},
    // The object stream cannot be unpacked and is passed over; the plain
    // catalog serves.
    {"object-stream-bomb", {1, 1, 1, ""}},
    // Nesting costs nothing: the array's first "]" closes it, and dictionaries
    // inside content are stepped over whole.
    {"million-nested-arrays", {2, 1, 1, ""}},
    // Strings inside a dictionary are no shown text: the one in the middle
    // is not counted, but it loses the text all the same.
    {"million-nested-dictionaries", {1, 1, 1, ""}},
    {"million-nested-dictionaries-in-page-object", {1, 1, 1, ""}},
    // The walk goes 64 levels down; a page below that is not found.
    {"page-tree-100000-deep", {-1, 0, 0, kNoPages}},
    // Each node is walked once; the page sits past depth 64 again.
    {"page-tree-100000-cycles", {-1, 0, 0, kNoPages}},
    {"page-tree-100000-kids-back-to-root", {1, 1, 1, ""}},
    // The highest object number kept is 8388607; a header past it is dropped.
    {"object-number-8388607", {1, 1, 1, ""}},
    {"object-number-8388608", {-1, 0, 0, kNoPages}},
    // The highest number may not exceed the file's length.
    {"object-number-8388607-small-file", {-1, 0, 0, "object number 8388607 out of range for a "}},
    {"object-number-past-int64", {1, 1, 1, ""}},
    // A /Length that lies gives way to the endstream keyword.
    {"length-past-end", {1, 1, 1, ""}},
    {"length-past-end-no-endstream", {-1, 0, 0, "the page 1 content stream (object 4) has no end (no endstream)"}},
    {"length-negative", {1, 1, 1, ""}},
    {"length-most-negative", {1, 1, 1, ""}},
    {"filter-array-of-9", {-1, 0, 0, "the page 1 content stream (object 4) has a malformed /Filter entry"}},
    // Every annotation of a page is examined: the text on the page and in
    // the 300 appearances is found and removed.
    {"annotations-300", {301, 1, 1, ""}},
    // Forms are followed to any depth, each once: the page, each of the
    // three forms of the cycles, and the whole chain of 40.
    {"forms-including-each-other", {1 + 3 + 40, 1, 1, ""}},
    // Headers that never close delimit no object.
    {"obj-run-100MB", {-1, 0, 0, "no PDF objects found in {path}"}},
};

std::string with_path(std::string s, const std::string &path) {
    size_t at = s.find("{path}");
    if (at != std::string::npos) s.replace(at, 6, path);
    return s;
}

}  // namespace

namespace hostile {
// Test names show the file's name, not its bytes.
void PrintTo(const File &f, std::ostream *os);
void PrintTo(const File &f, std::ostream *os) { *os << f.name; }
}  // namespace hostile

class Hostile : public testing::TestWithParam<hostile::File> {};

// Every file has its expectation, and every expectation its file.
TEST(HostileCorpus, EveryFileHasItsExpectation) {
    EXPECT_EQ(hostile::corpus().size(), kExpected.size());
    for (const hostile::File &f : hostile::corpus()) EXPECT_EQ(kExpected.count(f.name), 1u) << f.name;
}

namespace {

void check_file(const hostile::File &f, const std::string &bytes) {
    auto e = kExpected.find(f.name);
    ASSERT_NE(e, kExpected.end());
    const Expect &want = e->second;
    testutil::TempFile in(bytes, std::string(f.name) + ".pdf");
    testutil::TempPath out;
    // The largest files differ only in how they load, which every operation
    // does alike: counting alone shows it.
    const bool counting_only = bytes.size() > 50000000;
    auto t0 = std::chrono::steady_clock::now();

    int n = inkveil_count_matches(in.path(), "secret");
    std::string msg = inkveil_last_error();
    EXPECT_EQ(n, want.count) << msg;
    std::string first_failure = n < 0 ? msg : "";

    if (!counting_only) {
        int t = inkveil_text(in.path(), out.path(), "secret", 0, 0, 0);
        std::string tmsg = inkveil_last_error();
        EXPECT_EQ(t, want.text) << tmsg;
        if (t == 1) {
            EXPECT_EQ(inkveil_count_matches(out.path(), "secret"), 0);
        } else {
            EXPECT_NE(tmsg, "");
            EXPECT_FALSE(testutil::file_exists(out.path()));
            if (first_failure.empty()) first_failure = tmsg;
        }
        std::remove(out.path());

        Region r{1, 0, 0, 612, 792};
        int g = inkveil_regions(in.path(), out.path(), &r, 1, 0, 0, 0);
        EXPECT_EQ(g, want.regions) << inkveil_last_error();
        if (g != 1) {
            EXPECT_STRNE(inkveil_last_error(), "");
            // A region redaction has no text to speak of.
            EXPECT_EQ(std::string(inkveil_last_error()).find("the text was not redacted"),
                      std::string::npos)
                << inkveil_last_error();
            EXPECT_FALSE(testutil::file_exists(out.path()));
        }
    }
    EXPECT_EQ(first_failure.rfind(with_path(want.message, in.path()), 0), 0u) << first_failure;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - t0).count();
    std::printf("[ hostile  ] %s: %zu bytes, count %d, %lld ms\n", f.name, bytes.size(), n,
                static_cast<long long>(ms));
}

// The file as an encrypted one whose crypt filters leave everything in the
// clear: the whole decryption runs (key, plain image, second load), and the
// answers must not change.
std::string encrypted_twin(std::string bytes) {
    testutil::Encryptor enc;
    enc.stmf = enc.strf = "Identity";
    std::string entries = "/Encrypt " + enc.dict() + " /ID [" + testutil::hex(enc.id) + " " +
                          testutil::hex(enc.id) + "] ";
    size_t t = bytes.rfind("trailer\n<< ");
    if (t != std::string::npos)
        bytes.insert(t + 11, entries);
    else
        bytes += "\ntrailer\n<< " + entries + ">>\n";
    return bytes;
}

}  // namespace

TEST_P(Hostile, GivesItsAnswerOrAClearMessage) {
    const hostile::File &f = GetParam();
    check_file(f, f.make());
}

TEST_P(Hostile, EncryptedGivesTheSameAnswer) {
    const hostile::File &f = GetParam();
    std::string bytes = f.make();
    // The largest files test how the loader scales, which encryption does
    // not change (it loads them once before it decrypts).
    if (bytes.size() > 50000000) GTEST_SKIP() << "loader scaling only";
    check_file(f, encrypted_twin(std::move(bytes)));
}

INSTANTIATE_TEST_SUITE_P(Corpus, Hostile, testing::ValuesIn(hostile::corpus()),
                         [](const testing::TestParamInfo<hostile::File> &info) {
                             std::string id;
                             for (const char *c = info.param.name; *c; c++)
                                 id += (*c == '-') ? '_' : *c;
                             return id;
                         });
