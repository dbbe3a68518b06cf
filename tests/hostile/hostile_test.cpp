// The hostile corpus through every operation: counting, a text redaction
// and a region redaction. Each file gets the answer its rules give, or a
// failure with a clear message, never a crash; the test harness's timeout
// stands guard against hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "hostile/hostile_corpus.h"
#include "inkveil.h"
#include "support/encryptor.h"
#include "pdf/loader.h"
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
    // Glyphs a reader joins, in bulk. A run of text is matched every 65,536
    // show operators, so the first reading misses the matches across those
    // points; the read-back's reading by place finds them and refuses.
    {"million-one-glyph-text-objects",
     {166656, 0, 1, "redaction incomplete: the search text still appears in page 1 content \xE2\x80\x94 no output written"}},
    {"one-glyph-text-objects-in-random-order", {0, 1, 1, ""}},
    {"ten-thousand-lines-on-one-baseline", {10000, 1, 1, ""}},
    {"glyphs-at-huge-coordinates", {2, 1, 1, ""}},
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
    // Two million tokens before one operator: more operands than the
    // interpreter keeps, so the page is refused rather than read in part.
    {"million-nested-arrays", {-1, 0, 0, "a content stream of page 1 gives one operator more than 1048576 operands \xE2\x80\x94 the text was not redacted"}},
    {"million-nested-dictionaries", {-1, 0, 0, "a content stream of page 1 gives one operator more than 1048576 operands"}},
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
    // A region redaction follows the places of forms 17 deep and refuses
    // the chain past them; a form inside itself is not drawn there.
    {"forms-including-each-other", {1 + 3 + 40, 1, 0, ""}},
    // Headers that never close delimit no object.
    {"obj-run-100MB", {-1, 0, 0, "no PDF objects found in {path}"}},
    // Damaged files: a valid output that keeps everything, or a failure
    // that names the page or object.
    {"comment-after-object-header", {1, 1, 1, ""}},
    {"cut-inside-content-stream", {-1, 0, 0, "the page 1 content stream (object 4) has no end (no endstream)"}},
    {"cut-before-content-object", {-1, 0, 0, "page 1 names content object 4, which the file does not hold"}},
    {"kids-name-a-missing-object", {-1, 0, 0, "the page tree names object 9, which the file does not hold: {path}"}},
    {"object-stream-without-filter", {1, 1, 1, ""}},
    {"key-inside-a-string", {1, 1, 1, ""}},
    {"dictionary-opened-as-hex-string", {1, 1, 1, ""}},
    {"image-length-overruns", {1, 1, 1, ""}},
    {"image-cut-by-end-of-file", {1, 1, 1, ""}},
    {"annotations-the-file-lacks", {1, 1, 1, ""}},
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

// Pages of a file as the library loads it, or -1 when it does not load.
int64_t pages_of(const char *path) {
    inkveil::Document doc;
    if (inkveil::doc_load(path, &doc) < 0) return -1;
    return doc.page_count;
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

// Copies of a small two-page file cut at every third offset and with bytes
// changed at random: each call either fails with a message and writes
// nothing, or writes a file that loads with as many pages, in which a text
// redaction left no match, and which keeps every other word.
TEST(HostileDamage, CutOrChangedCopiesGiveAWholeFileOrAFailure) {
    using testutil::Obj;
    using testutil::stream_body;
    const std::string page1 = "BT /F1 12 Tf 72 700 Td (keep a secret keep) Tj ET /Im1 Do";
    const std::string page2 = "BT /F1 12 Tf 72 700 Td (keep this) Tj [(sec) -20 (ret)] TJ ET";
    const std::string file = testutil::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
             " /Resources << /XObject << /Im1 7 0 R >> >> /Annots [8 0 R] >>"},
         {4, stream_body("", page1)},
         {5, "% the second page\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]"
             " /Contents [6 0 R] >>"},
         {6, stream_body("/Filter /FlateDecode", testutil::zlib_compress(page2))},
         {7, stream_body("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace"
                         " /DeviceGray /BitsPerComponent 8",
                         "\x01\x02\x03\x04")},
         {8, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (note) >>"},
         {9, stream_body("/Type /Metadata /Subtype /XML", "<x/>")}},
        "/Root 1 0 R");
    std::vector<std::string> copies;
    for (size_t cut = 1; cut < file.size(); cut += 3) copies.push_back(file.substr(0, cut));
    std::mt19937 rng(15);
    for (int i = 0; i < 300; i++) {
        std::string c = file;
        for (int k = 0; k < 1 + static_cast<int>(rng() % 3); k++)
            c[rng() % c.size()] = static_cast<char>(rng() % 256);
        copies.push_back(c);
    }
    int written = 0;
    for (size_t i = 0; i < copies.size(); i++) {
        SCOPED_TRACE("copy " + std::to_string(i) + " of " + std::to_string(copies.size()));
        testutil::TempFile in(copies[i]);

        testutil::TempPath out;
        const int keep = inkveil_count_matches(in.path(), "keep");
        const int64_t pages = pages_of(in.path());
        for (int mode = 0; mode < 2; mode++) {
            // Far off the page, where no glyph lands even when damaged
            // operands put text at the origin.
            Region r{1, 5000, 5000, 5, 5};
            const int ok = mode == 0 ? inkveil_text(in.path(), out.path(), "secret", 0, 0, 0)
                                     : inkveil_regions(in.path(), out.path(), &r, 1, 0, 0, 0);
            // 2: written, with the note that no page shows text it can read
            // (a damaged /Contents key can leave the word in an orphan stream).
            if (ok != 1 && ok != 2) {
                EXPECT_STRNE(inkveil_last_error(), "");
                EXPECT_FALSE(testutil::file_exists(out.path()));
                continue;
            }
            EXPECT_EQ(inkveil_last_error()[0] == '\0', ok == 1);
            written++;
            EXPECT_EQ(pages_of(out.path()), pages);
            if (mode == 0) {
                EXPECT_EQ(inkveil_count_matches(out.path(), "secret"), 0);
            }
            if (keep >= 0) {
                EXPECT_EQ(inkveil_count_matches(out.path(), "keep"), keep) << inkveil_last_error();
            }
            std::remove(out.path());
        }
    }
    EXPECT_GT(written, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Hostile, testing::ValuesIn(hostile::corpus()),
                         [](const testing::TestParamInfo<hostile::File> &info) {
                             std::string id;
                             for (const char *c = info.param.name; *c; c++)
                                 id += (*c == '-') ? '_' : *c;
                             return id;
                         });
