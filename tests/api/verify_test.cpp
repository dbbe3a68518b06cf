// The leak verification: which matches each rule excuses, the description
// of where an unexcused one lies and the exact message, the fast scanners
// against a literal reference on random data, inputs that would be
// quadratic for the literal walks, and the verification of real writer
// output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "api/verify.h"
#include "api/writer.h"
#include "pdf/loader.h"
#include "support/testutil.h"

using namespace inkveil;
using testutil::Obj;
using testutil::stream_body;

namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// Ranges are pushed as start and length in the order given, with no sorting or merging, so a test
// can hand over disordered or overlapping ranges on purpose.
void fill(RawRanges *r, const Ranges &v) {
    for (const auto &p : v) rawranges_push(r, p.first, p.second);
}

const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// Gives the offset of the first match that no rule excuses, or -1. The range list is built anew on
// each call, so nothing carries over between cases.
int64_t position(const std::string &out, const char *search, const Ranges &v = {}) {
    RawRanges r;
    fill(&r, v);
    return leak_position(bytes(out), static_cast<int64_t>(out.size()), search, r);
}

std::string location(const std::string &out, int64_t m) {
    // leak_location is given no buffer size, so the array has to be declared with the constant
    // that goes with it.
    char where[kLeakLocationSize];
    leak_location(bytes(out), static_cast<int64_t>(out.size()), m, where);
    return where;
}

// The rules read literally, each a walk backwards from the match: the
// reference the scanners must agree with.
int64_t reference_position(const std::string &b, const std::string &s, const Ranges &ranges) {
    // Signed lengths let the backward walks below run down to -1 as their "nothing found" value,
    // and make the loop end at once when the search text is longer than the output.
    const int64_t len = static_cast<int64_t>(b.size());
    const int64_t n = static_cast<int64_t>(s.size());
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // NUL ends a name just as white space and the delimiters do. Vertical tab is not in the list,
    // so it counts as part of a name.
    auto name_char = [](char c) {
        return c != '\0' && std::strchr(" \t\n\f\r()<>[]{}/%", c) == nullptr;
    };
    // Takes in vertical tab, which name_char treats as a name byte. The two sets differ on purpose
    // of the rules they serve: this one only bounds the key in front of a string.
    auto ws = [](char c) { return c == ' ' || (c >= 9 && c <= 13); };
    // Compared whole and in exact case, while the search text itself is matched without regard to
    // ASCII case. /V and /Contents are absent, so text in their strings is reported.
    const char *keys[] = {"T", "TU", "TM", "Msg", "ID", "Note", "Title"};
    for (int64_t m = 0; m + n <= len; m++) {
        int64_t k = 0;
        while (k < n && low(b[m + k]) == low(s[k])) k++;
        if (k < n) continue;
        bool excused = false;
        // Only the first byte of the match has to lie in the half-open range. A match that starts
        // on the last byte of a range is excused even though the rest of it runs past the end.
        for (const auto &r : ranges)
            if (r.first <= m && m < r.first + r.second) excused = true;
        if (excused) continue;
        // The walk looks only at bytes before the match, whatever the match itself begins with. In
        // "/T(x" a search for "(x" starts from the T, reaches the slash and is excused as part of
        // a name.
        int64_t i = m - 1;
        while (i >= 0 && name_char(b[i])) i--;
        if (i >= 0 && b[i] == '/') continue;
        // Finds the start of the line, then steps over spaces and tabs, but never beyond the
        // match. A match that itself begins with the line's first "%" is therefore excused too.
        int64_t st = m;
        while (st > 0 && b[st - 1] != '\n' && b[st - 1] != '\r') st--;
        while (st < m && (b[st] == ' ' || b[st] == '\t')) st++;
        if (st < len && b[st] == '%') continue;
        // Nothing lies before offset 0, so no string can enclose the match and the key rule has
        // nothing to look at.
        if (m == 0) return 0;
        // d counts closing parentheses still waiting for their partner, and o is the parenthesis
        // that opens the string around the match. In "(x (y) Secret" the walk meets ")" and d
        // becomes 1, the inner "(" brings it back to 0, and the next "(" is the one kept in o.
        int64_t d = 0, o = -1;
        for (i = m - 1; i >= 0;) {
            // Going right to left, a backslash is passed together with the byte on its left. The
            // scanners have to give the same answer for such text, so this step cannot change on
            // one side alone.
            if (b[i] == '\\') {
                i -= 2;
                continue;
            }
            if (b[i] == ')') d++;
            if (b[i] == '(') {
                if (d == 0) {
                    o = i;
                    break;
                }
                d--;
            }
            i--;
        }
        // With o still -1 the match is in no open string and only the earlier rules could have
        // excused it.
        if (o >= 0) {
            int64_t q = o;
            // Blanks and line breaks may stand between key and string, so "/Title", a newline and
            // "(" still belong together. With "/TU(" nothing is skipped and q stays at o.
            while (q > 0 && (b[q - 1] == '\t' || b[q - 1] == '\n' || b[q - 1] == '\r' ||
                             b[q - 1] == ' '))
                q--;
            if (q > 0) {
                // White space met before a slash means that no name directly precedes the string.
                // In "/T (a) (Secret)" the walk starts at the ")" of "(a)" and stops at the blank
                // before it, so /T does not cover the second string.
                int64_t j = q - 1;
                while (j >= 0 && !ws(b[j]) && b[j] != '/') j--;
                if (j >= 0 && b[j] == '/') {
                    // For "/TU(" at offset 0, j is 0 and q is 3, which cuts out two bytes from
                    // offset 1: "TU". The whole name is compared, so "Tx" does not pass as "T".
                    std::string key = b.substr(static_cast<size_t>(j + 1),
                                               static_cast<size_t>(q - j - 1));
                    for (const char *kk : keys)
                        if (key == kk) excused = true;
                }
            }
        }
        if (!excused) return m;
    }
    return -1;
}

// Both lines begin with "%", so a match inside them falls under the comment rule. The closing
// newline lets the first object start on a line of its own.
const char *kHead = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

// One object of written output.
std::string object(int n, const std::string &body) {
    // The generation is fixed at 0 and no cross-reference table is written; these texts are only
    // scanned, not loaded as documents.
    return std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
}

}  // namespace

// Every row is checked twice: the verdict and message of verify_no_leak, then the offset against
// the literal walks. The second check also ties the reference to cases written by hand before the
// random tests rely on it.
TEST(Verify, WhichMatchesAreExcused) {
    struct Case {
        const char *what;
        std::string out;
        const char *search;
        Ranges ranges;
        const char *fails_in;  // null: every match excused
    };
    const std::string h = kHead;
    const std::string stream = object(3, "<< /Length 6 >>\nstream\nSecret\nendstream");
    // The range rows are built around this offset. {data - 5, 6} ends exactly on the first byte of
    // the match and excuses it, while {data + 1, 5} begins one byte too late and does not.
    const int64_t data = static_cast<int64_t>((h + stream).find("Secret"));
    const Case cases[] = {
        {"pdf in the header line", h + object(1, "<< >>"), "pdf", {}, nullptr},
        {"a name", h + object(1, "<< /Type /Page >>"), "page", {}, nullptr},
        {"a name right after its slash", h + object(1, "<< /Pages 2 0 R >>"), "Pages", {},
         nullptr},
        // A name is one token up to white space or a delimiter.
        {"a name past a comma and an apostrophe", h + object(1, "<< /BaseFont /Arial,Bold'Italic >>"),
         "italic", {}, nullptr},
        {"a word after a name's end", h + object(1, "<< /A /B{Italic} >>"), "italic", {},
         "object 1"},
        {"obj in the first header", h + object(1, "<< >>"), "obj", {}, "the output file"},
        {"endobj names the object before it", h + object(1, "<< >>") + object(2, "5"), "ENDOBJ",
         {}, "object 1"},
        {"xref after the objects", h + object(4, "7") + "xref\n0 5\n", "xref", {}, "object 4"},
        {"an offset digit string", h + object(12, "<< /X 1 >>"), "12", {}, "the output file"},
        {"a comment line after blanks", h + object(1, "<< >>") + " \t% Secret\n", "secret", {},
         nullptr},
        {"a percent later in the line", h + object(1, "(a) % Secret"), "secret", {},
         "object 1"},
        {"the string of /T", h + object(5, "<< /FT /Tx /T (My Secret) >>"), "secret", {},
         nullptr},
        {"/TU without a space", h + object(5, "<< /FT /Tx /TU(Secret) >>"), "secret", {},
         nullptr},
        {"/Title across a line break", h + object(5, "<< /Title\n(x (y) Secret) >>"),
         "secret", {}, nullptr},
        {"/Msg /ID /Note /TM", h + object(5, "<</Msg(Secret)/ID(Secret)/Note(Secret)/TM(Secret)>>"),
         "secret", {}, nullptr},
        {"the string of /Contents", h + object(5, "<< /Contents (Secret) >>"), "secret", {},
         "object 5"},
        {"the string of /V", h + object(5, "<< /FT /Tx /V (Secret) >>"), "secret", {},
         "form field 5"},
        {"a key that only begins like /T", h + object(5, "<< /Tx (Secret) >>"), "secret", {},
         "object 5"},
        {"a closed /T string before the match", h + object(5, "<< /T (a) (Secret) >>"),
         "secret", {}, "object 5"},
        {"inside a raw range", h + stream, "secret", {{data, 6}}, nullptr},
        {"last byte of a raw range", h + stream, "secret", {{data - 5, 6}}, nullptr},
        {"a byte before a raw range", h + stream, "secret", {{data + 1, 5}}, "stream 3"},
        {"an uncompressed stream", h + stream, "secret", {}, "stream 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RawRanges r;
        fill(&r, c.ranges);
        // A marker left in the error buffer shows that a passing check leaves an earlier message
        // alone, and that a failing one replaces it.
        set_error("earlier");
        int rc = verify_no_leak(bytes(c.out), static_cast<int64_t>(c.out.size()), c.search, r);
        if (c.fails_in == nullptr) {
            EXPECT_EQ(rc, 0);
            EXPECT_STREQ(g_err, "earlier");
        } else {
            EXPECT_EQ(rc, -1);
            const std::string msg = g_err;
            // rfind with position 0 tests for a prefix. The opening quote after the place makes
            // the place exact: "object 1" cannot be satisfied by "object 12".
            EXPECT_EQ(msg.rfind(std::string("redaction incomplete: the search text still appears in ") +
                                    c.fails_in + " (\"",
                                0),
                      0u)
                << msg;
            EXPECT_NE(msg.find("\") \xE2\x80\x94 no output written"), std::string::npos) << msg;
        }
        EXPECT_EQ(position(c.out, c.search, c.ranges),
                  reference_position(c.out, c.search, c.ranges));
    }
}

// 64 KiB is 65536 bytes, so the padded rows stand on both sides of the limit: 65000 blanks are
// still within reach, 70000 are not.
TEST(Verify, LocationDescriptions) {
    struct Case {
        std::string out;
        const char *where;
    };
    const std::string h = kHead;
    const Case cases[] = {
        {h + object(3, "<< /Type /XObject /Subtype /Image /Length 6 >>\nstream\nSecret\nendstream"),
         "image stream 3"},
        {h + object(3, "<< /Type /XObject /Subtype /Form /Length 6 >>\nstream\nSecret\nendstream"),
         "Form XObject 3"},
        {h + object(3, "<< /Type /Metadata /Length 6 >>\nstream\nSecret\nendstream"),
         "metadata stream 3"},
        {h + object(3, "<< /Subtype /Widget /V (Secret) >>"), "form field 3"},
        {h + object(3, "<< /Length 6 >>\nstream\nSecret\nendstream"), "stream 3"},
        {h + object(3, "<< /Length 6 /Image 1 >>\nstream\nSecret\nendstream"), "image stream 3"},
        // A name after the "stream" keyword does not count.
        {h + object(3, "<< /Length 6 >>\nstream\nSecret /Image\nendstream"), "stream 3"},
        {h + object(7, "[(Secret)]"), "object 7"},
        {h + object(7, "(Secret)"), "object 7"},
        {h + object(0, "<< /X (Secret) >>"), "an object that was not redacted"},
        {h + object(0, "(Secret)"), "the output file"},
        {h + "junk Secret", "the output file"},
        {"Secret at the start", "the output file"},
        // The dictionary has to open within 64 KiB of the header, and the
        // stream keyword within 64 KiB of the dictionary.
        {h + "0 0 obj\n" + std::string(70000, ' ') + "<< >> Secret", "the output file"},
        {h + "0 0 obj\n" + std::string(65000, ' ') + "<< >> Secret",
         "an object that was not redacted"},
        {h + "9 0 obj\n<< >>" + std::string(70000, ' ') + "stream\nSecret", "object 9"},
        {h + "9 0 obj\n<< >>" + std::string(65000, ' ') + "stream\nSecret", "stream 9"},
        // A plain object ends at its endobj: a stream after it is not its own.
        {h + object(1, "<< /A (Secret) >>") + object(2, "<< >>\nstream\nx\nendstream"), "object 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        int64_t m = position(c.out, "secret");
        // Stops here if the text was not found, since -1 is no offset to describe.
        ASSERT_GE(m, 0);
        EXPECT_EQ(location(c.out, m), c.where);
    }
}

TEST(Verify, CaseFoldingIsAsciiOnly) {
    // The bytes C9 and E9 differ only by 0x20, just as ASCII capitals and small letters do.
    // Folding that bit for bytes above 127 would make the second search match.
    const std::string out = std::string(kHead) + object(1, "(SeCrEt \xC9t\xE9)");
    EXPECT_GT(position(out, "sEcReT"), 0);
    EXPECT_EQ(position(out, "\xE9t\xE9"), -1);
    // An empty or null search finds nothing, where a plain substring search would report offset 0.
    EXPECT_EQ(position(out, ""), -1);
    EXPECT_EQ(position(out, nullptr), -1);
    EXPECT_EQ(position(out, "a text longer than the whole output, which cannot match at all"
                            "a text longer than the whole output, which cannot match at all"),
              -1);
}

// Matches are found by a quick test of their first and last bytes first:
// against a plain search over random texts without any excusing syntax,
// with bytes that differ from letters only in the case bit, at every
// length and alignment around the sixteen-byte steps.
TEST(Verify, FindsTheFirstMatchLikeAPlainSearch) {
    // The fixed seed makes a failing text come up again on the next run.
    std::mt19937 rng(99);
    // The first twelve characters are letters and pairs such as "@" (0x40) and "`" (0x60). A
    // matcher that merely sets bit 0x20 would take such a pair for equal. No slash, percent sign
    // or parenthesis may be added, or matches would be excused and the plain search would
    // disagree.
    const std::string alphabet = "aAbBcC@`[{^~ \n0129xX\x80\xE1\xC1";
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (int iter = 0; iter < 20000; iter++) {
        // Lengths run from 0 to 69, which covers empty text, text shorter than the search, and up
        // to four sixteen-byte steps with a remainder.
        std::string out(rng() % 70, ' ');
        for (char &c : out) c = alphabet[rng() % alphabet.size()];
        std::string search(1 + rng() % 5, ' ');
        // Search texts draw only on the first twelve characters, so new characters belong at the
        // end of the alphabet.
        for (char &c : search) c = alphabet[rng() % 12];
        int64_t expected = -1;
        // Adding to m rather than subtracting the sizes avoids unsigned wrap-around when the
        // search is longer than the text.
        for (size_t m = 0; m + search.size() <= out.size() && expected < 0; m++) {
            size_t k = 0;
            while (k < search.size() && fold(static_cast<unsigned char>(out[m + k])) ==
                                            fold(static_cast<unsigned char>(search[k])))
                k++;
            if (k == search.size()) expected = static_cast<int64_t>(m);
        }
        ASSERT_EQ(position(out, search.c_str()), expected) << "[" << out << "] [" << search << "]";
    }
}

// The scanners keep state from match to match; the reference walks back
// from each one. Random texts over the bytes the rules care about.
TEST(Verify, ScannersAgreeWithLiteralWalks) {
    std::mt19937 rng(20240611);
    // Whole pieces such as "/TU(" make keyed strings frequent, and "/Titles" is a near miss for a
    // key. "\v" is here because a name runs on through it while the search for a key stops at it.
    const std::vector<std::string> tokens = {
        "(", ")", "\\", "\\\\", "/", "%", " ", "\n", "\r", "\t", "\v", "x", "X", "xx", "T",
        "TU", "Title", "Msg", "/T", "/T ", "/TU(", "/Titles", "#", ".", "a", "0", "(x)", "\\(",
        "\\)", "/Note\n(", "q"};
    // Several searches begin with a delimiter or a backslash, so the match starts on a byte that
    // also changes the scanners' state.
    const char *searches[] = {"x", "xx", "x(", "t", "(x", "\\", " x", "%x"};
    int64_t failures = 0;
    for (int iter = 0; iter < 20000; iter++) {
        std::string b;
        int parts = 1 + static_cast<int>(rng() % 60);
        for (int i = 0; i < parts; i++) b += tokens[rng() % tokens.size()];
        const char *s = searches[rng() % (sizeof searches / sizeof *searches)];
        Ranges ranges;
        int64_t at = 0;
        int nr = static_cast<int>(rng() % 4);
        for (int i = 0; i < nr; i++) {
            // A gap of 0 to 7 and a length of at least 1 give ascending ranges that do not overlap
            // but may touch. They may also reach past the end of the text.
            at += static_cast<int64_t>(rng() % 8);
            int64_t l = 1 + static_cast<int64_t>(rng() % 6);
            ranges.push_back({at, l});
            at += l;
        }
        // Sometimes out of order or overlapping: answered by a linear search.
        if (nr >= 2 && rng() % 4 == 0) std::swap(ranges[0], ranges[1]);
        // Equal starts make the two ranges overlap, since neither is empty.
        if (nr >= 2 && rng() % 4 == 0) ranges[1].first = ranges[0].first;
        int64_t want = reference_position(b, s, ranges);
        ASSERT_EQ(position(b, s, ranges), want) << "text [" << b << "] search [" << s << "]";
        // Counts the texts with an unexcused match; offset 0 is a valid one, hence the comparison
        // with zero.
        failures += want >= 0;
    }
    EXPECT_GT(failures, 1000);  // both outcomes well exercised
}

// Each of these holds about a million excused matches whose literal walks
// would go back to the start of the output.
TEST(Verify, ManyExcusedMatchesStayLinear) {
    // With 1048576 matches, walking back from each to the start of the run would take about 2^39
    // steps, so a quadratic scanner shows up as a test that hardly ends.
    const size_t big = 1 << 20;
    const std::string h = kHead;
    EXPECT_EQ(position(h + "/" + std::string(big, 'x'), "x"), -1);
    EXPECT_EQ(position(h + "  %" + std::string(big, 'x'), "x"), -1);
    // Here the blanks between key and string are as long as the string, so looking the key up
    // again for each match would be quadratic as well.
    EXPECT_EQ(position(h + "/T" + std::string(big, ' ') + "(" + std::string(big, 'x') + ")", "x"),
              -1);
    // Nested and escaped parentheses inside the /T string: every x still
    // belongs to it.
    std::string nested = h + "/T (";
    // The piece is eight bytes long, so the loop adds 1 MiB. Read backwards, its last ")" raises
    // the depth to 1, the backslash takes the ")" before it along, and "(" brings the depth back
    // to 0.
    for (size_t i = 0; i < big / 8; i++) nested += "x(yy)\\)x";
    EXPECT_EQ(position(nested, "x"), -1);
    // The million inner parentheses close again, which leaves the /T string open around the
    // thousand x at the end.
    std::string deep = h + "/T (" + std::string(big, '(') + std::string(big, ')') +
                       std::string(1000, 'x');
    EXPECT_EQ(position(deep, "x"), -1);
    // One more ")" closes the /T string. It sits at offset deep.size(), so the x after it, at
    // deep.size() + 1, is the first match outside.
    EXPECT_EQ(position(deep + ")x", "x"), static_cast<int64_t>(deep.size()) + 1);
}

// The writer's real output: opaque data is skipped, text streams are read.
TEST(Verify, WriterOutputOfUnmodifiedStreams) {
    const std::string text = "BT (Secret) Tj ET";
    struct Case {
        std::string content;
        const char *fails_in;
    };
    const Case cases[] = {
        {stream_body("/Filter /FlateDecode", testutil::zlib_compress(text)), nullptr},
        {stream_body("", text), "stream 4"},
        // A CMap program written as text: its operators are no text.
        {stream_body("", "/CIDInit /ProcSet findresource begin begincmap (Secret) endcmap"), nullptr},
        {stream_body("/Type /CMap", "/CMapName /X def (Secret)"), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        // Object 5 holds the search text under /T, which the key rule excuses; the outcome of a
        // row is meant to hang on stream 4 alone.
        std::vector<Obj> objs = {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
            {4, c.content},
            {5, "<< /FT /Tx /T (Secret field) >>"},
        };
        testutil::TempFile f(testutil::build_pdf(objs, "/Root 1 0 R"));
        Document doc;
        ASSERT_EQ(doc_load(f.path(), &doc), 0);
        // m is both the size of drop, dicts and streams and the count passed along with them, so
        // these have to change together.
        int64_t m = doc.highest_obj + 64;
        // One entry for the single page. Zero flags, empty buffers and null dictionaries describe
        // a document in which nothing was changed.
        std::vector<int> modified(1, 0);
        std::vector<GrowBuf> pages(1);
        std::vector<int64_t> nums(1, 0);
        std::vector<uint8_t> drop(static_cast<size_t>(m), 0);
        std::vector<char *> dicts(static_cast<size_t>(m), nullptr);
        std::vector<GrowBuf> streams(static_cast<size_t>(m));
        std::vector<int64_t> offsets(static_cast<size_t>(doc.highest_obj + 16), -1);
        std::vector<int64_t> gens(static_cast<size_t>(doc.highest_obj + 16), 0);
        // The input holds bare pointers into the vectors above, so these must outlive the write
        // and must not be resized after this point.
        WriterInput in{&doc,        modified.data(), pages.data(),   nums.data(),
                       drop.data(), dicts.data(),    streams.data(), m,
                       offsets.data(), gens.data(),  doc.highest_obj};
        GrowBuf out;
        RawRanges ranges;
        write_output(in, &out, &ranges);
        ASSERT_NE(out.data, nullptr);
        // The ranges are offsets into this very output, so the two belong together; ranges from
        // another write would excuse the wrong bytes.
        int rc = verify_no_leak(out.data, out.length, "secret", ranges);
        if (c.fails_in == nullptr) {
            EXPECT_EQ(rc, 0);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_NE(std::strstr(g_err, c.fails_in), nullptr) << g_err;
        }
    }
}
