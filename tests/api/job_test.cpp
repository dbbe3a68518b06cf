// The job entry points: many terms in one run with their counts, whole
// words and case, page lists, terms and rectangles together, the refusals
// (a bad record, the input named as output, finding nothing when asked to
// fail), and jobs on several threads at once keeping their own messages.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "inkveil.h"
#include "support/testutil.h"

using testutil::TempFile;
using testutil::TempPath;

namespace {

// The job keeps a pointer into the caller's vector, not a copy, so `terms` has to outlive each
// call made with the job. Passing a temporary vector would leave `j.terms` dangling as soon as the
// statement ends. The zeroed rest means no patterns, no regions, no page list and no switches.
InkveilJob job_of(const std::vector<const char *> &terms) {
    InkveilJob j{};
    // A job whose size is left at zero is turned down, as the end of RefusalsWriteNothing shows,
    // so the jobs built by hand below set it too.
    j.size = sizeof j;
    j.terms = terms.data();
    j.term_count = static_cast<int>(terms.size());
    return j;
}

// The words are chosen for the counts below: "confidentiality" holds "confidential" and
// "Quarterly" holds "art", while Alice, Bob and US each appear in two spellings. Changing a word
// here changes the expected numbers in several tests.
std::string two_pages() {
    return testutil::simple_pdf({"BT /F1 12 Tf 72 700 Td (Alice met Bob about the confidentiality of ALICE) Tj ET",
                                 "BT /F1 12 Tf 72 700 Td (Quarterly art: bob and US, us) Tj ET"});
}

}  // namespace

TEST(Job, CountsEveryTermInOnePassWithItsOptions) {
    TempFile in(two_pages());
    struct Case {
        std::vector<const char *> terms;
        int whole_word, case_sensitive;
        const char *pages;
        int total;
        std::vector<long long> per_term;
        std::vector<int> pages_hit;
    };
    // The second and third rows differ only in whole_word. Without it "confidential" is found once
    // inside "confidentiality" and "art" twice, in "Quarterly" and by itself, 3 in all; with it
    // only the separate "art" on page 2 is left. For "US" with case respected, "us" does not
    // count, hence 1.
    const Case cases[] = {
        {{"alice", "bob"}, 0, 0, nullptr, 4, {2, 2}, {1, 2}},
        {{"confidential", "art"}, 0, 0, nullptr, 3, {1, 2}, {1, 2}},
        {{"confidential", "art"}, 1, 0, nullptr, 1, {0, 1}, {2}},
        {{"US"}, 0, 1, nullptr, 1, {1}, {2}},
        {{"alice", "bob"}, 0, 0, "2", 1, {0, 1}, {2}},
        {{"zzz"}, 0, 0, "1-2", 0, {0}, {}},
    };
    for (const Case &c : cases) {
        InkveilJob j = job_of(c.terms);
        j.whole_word = c.whole_word;
        j.case_sensitive = c.case_sensitive;
        j.pages = c.pages;
        // The return value is the total over the terms, and zero is an ordinary answer, as the
        // "zzz" row expects.
        ASSERT_EQ(inkveil_job_count(in.path(), &j), c.total) << j.result.message;
        // per_term follows the order of the terms and keeps a zero for a term not found, whereas
        // pages lists just the pages with a match, numbered from 1. Both arrays belong to the
        // result, so they are copied into vectors before the release.
        EXPECT_EQ(std::vector<long long>(j.result.per_term, j.result.per_term + j.result.per_term_count), c.per_term);
        EXPECT_EQ(std::vector<int>(j.result.pages, j.result.pages + j.result.page_count), c.pages_hit);
        inkveil_job_release(&j);
    }
}

TEST(Job, RedactsTermsAndRegionsTogether) {
    TempFile in(two_pages());
    TempPath out;
    const std::vector<const char *> terms = {"alice", "bob"};
    InkveilJob j = job_of(terms);
    // Page 2, then x, y, width and height in points from the bottom left. The square ends at (50,
    // 50), far from the text at (72, 700), so it covers none of the matches.
    const Region r{2, 0, 0, 50, 50};
    j.regions = &r;
    j.region_count = 1;
    ASSERT_EQ(inkveil_job_redact(in.path(), out.path(), &j), 1) << j.result.message;
    // Two for "alice" and two for "bob"; the rectangle adds nothing to the number of matches.
    EXPECT_EQ(j.result.matches, 4);
    EXPECT_STREQ(j.result.message, "");
    inkveil_job_release(&j);
    // What was removed is gone: the same job counts nothing in the output.
    InkveilJob again = job_of(terms);
    EXPECT_EQ(inkveil_job_count(out.path(), &again), 0);
    inkveil_job_release(&again);
}

TEST(Job, RefusalsWriteNothing) {
    TempFile in(two_pages());
    TempPath out;
    // In the bad term, C3 opens a two-byte UTF-8 sequence, but 28 is outside the continuation
    // range 80 to BF.
    const std::vector<const char *> none = {"zzz"}, bad = {"\xC3\x28"}, empty = {""};
    struct Case {
        std::vector<const char *> terms;
        int fail_if_nothing;
        const char *pages;
        const char *message;
    };
    // Terms are numbered from 1 in the messages. The page list rows leave fail_if_nothing at 0, so
    // their refusal can come only from the list: "3" goes past a document of two pages, and "2-1"
    // runs backwards.
    const Case cases[] = {
        {none, 1, nullptr, "nothing found: no term or pattern of the job is on the pages searched"},
        {bad, 0, nullptr, "term 1 is not valid UTF-8"},
        {empty, 0, nullptr, "term 1 is empty"},
        {none, 0, "3", "page 3 in the page list is out of range (document has 2 pages)"},
        {none, 0, "2-1", "invalid page list \"2-1\""},
    };
    for (const Case &c : cases) {
        InkveilJob j = job_of(c.terms);
        j.fail_if_nothing = c.fail_if_nothing;
        j.pages = c.pages;
        // A refused redaction returns 0, while a refused count returns -1, since 0 is a valid
        // count.
        EXPECT_EQ(inkveil_job_redact(in.path(), out.path(), &j), 0);
        EXPECT_NE(std::string(j.result.message).find(c.message), std::string::npos) << j.result.message;
        // The rounds share one output path, so this also relies on no earlier round having left a
        // file there.
        EXPECT_FALSE(testutil::file_exists(out.path()));
        inkveil_job_release(&j);
    }
    // Without the switch, a job that finds nothing writes its output.
    InkveilJob j = job_of(none);
    EXPECT_EQ(inkveil_job_redact(in.path(), out.path(), &j), 1);
    EXPECT_EQ(j.result.matches, 0);
    inkveil_job_release(&j);
    // The input named as output: refused, unless in place.
    const std::string before = testutil::read_file(in.path());
    const std::vector<const char *> alice = {"alice"};
    InkveilJob k = job_of(alice);
    EXPECT_EQ(inkveil_job_redact(in.path(), in.path(), &k), 0);
    EXPECT_NE(std::string(k.result.message).find("names the input file"), std::string::npos);
    EXPECT_EQ(testutil::read_file(in.path()), before);
    // Nothing else in the job changes between the two calls, so the switch alone turns the refusal
    // into a rewrite of the input.
    k.in_place = 1;
    EXPECT_EQ(inkveil_job_redact(in.path(), in.path(), &k), 1) << k.result.message;
    EXPECT_NE(testutil::read_file(in.path()), before);
    inkveil_job_release(&k);
    // A record whose size is not set is refused before anything is read.
    InkveilJob z{};
    EXPECT_EQ(inkveil_job_count(in.path(), &z), -1);
    // The reason is read from inkveil_last_error here, not from the record's own result as in the
    // cases above.
    EXPECT_NE(std::string(inkveil_last_error()).find("set job->size"), std::string::npos);
}

// Odd threads count a good term and even threads use one that is refused, so a message shared
// between threads could turn up in a neighbour's result. Twenty rounds each give the runs time to
// overlap; the values of the last round are the ones compared.
TEST(Job, ThreadsRunJobsAtOnceWithTheirOwnMessages) {
    TempFile in(two_pages());
    std::vector<std::thread> threads;
    std::vector<std::string> messages(8);
    // Both vectors get their full size before any thread starts. Each thread then writes just its
    // own element and nothing is reallocated, so no lock is needed.
    std::vector<int> counts(8);
    // The index is captured by value because the loop goes on changing its own `t` while the
    // threads run; the vectors and the input are captured by reference and outlive the threads.
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            // The byte FF cannot occur anywhere in UTF-8.
            const std::vector<const char *> terms = {t % 2 ? "alice" : "\xFF"};
            for (int k = 0; k < 20; k++) {
                InkveilJob j = job_of(terms);
                counts[static_cast<size_t>(t)] = inkveil_job_count(in.path(), &j);
                // Assigning to a std::string copies the text, which has to happen before the
                // release below.
                messages[static_cast<size_t>(t)] = j.result.message;
                inkveil_job_release(&j);
            }
        });
    // The results may be read only after every thread has been joined.
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < 8; t++) {
        EXPECT_EQ(counts[static_cast<size_t>(t)], t % 2 ? 2 : -1);
        EXPECT_EQ(messages[static_cast<size_t>(t)], t % 2 ? "" : "term 1 is not valid UTF-8");
    }
}

TEST(Job, PatternsFindWhatPassesTheirChecks) {
    // Each good value has a near miss beside it. The first card number has a Luhn sum of 30, a
    // multiple of ten, and the second 31; the IBAN ending in 32 leaves 1 modulo 97 and the one
    // ending in 33 does not; 999 is too large for an IPv4 part. The long run of "a" with no "b"
    // after it is there for the nested regular expression.
    TempFile in(testutil::simple_pdf(
        {"BT /F1 10 Tf 72 700 Td (Card 4111 1111 1111 1111, bad 4111 1111 1111 1112; mail a.b@example.org) Tj ET",
         "BT /F1 10 Tf 72 700 Td (GB82 WEST 1234 5698 7654 32 not GB82 WEST 1234 5698 7654 33; 10.0.0.1 999.0.0.1) Tj "
         "0 -20 Td (" + std::string(100000, 'a') + ") Tj ET",
         "BT /F1 10 Tf 72 700 Td (Call +1 \\(555\\) 234-5678 or 555.234.5678, +44 20 7946 0958, not 234-5678) Tj "
         "0 -20 Td (SSN 123-45-6789, not 666-12-3456 or 123 45 678) Tj ET"}));
    struct Case {
        std::vector<const char *> patterns, regexes;
        int total;
        const char *refusal;  // or null
    };
    // 1,048,576 bytes, well over the limit of 16384. The table below stores its c_str(), so the
    // string must be declared first and stay unchanged.
    const std::string huge(1 << 20, 'a');
    // "iban", "ipv4" and "email" find one value each, 3 together. "WES[T]" finds 2 because a plain
    // regular expression has no checksum to rule out the second IBAN.
    const Case cases[] = {
        {{"card"}, {}, 1, nullptr},
        {{"iban", "ipv4", "email"}, {}, 3, nullptr},
        {{"phone"}, {}, 3, nullptr},
        {{"ssn"}, {}, 1, nullptr},
        {{}, {"(a+)+b"}, 0, nullptr},  // linear whatever the nesting
        {{}, {"WES[T]"}, 2, nullptr},
        {{}, {"x*"}, -1, "regular expression 1 cannot be used: it matches the empty text"},
        {{}, {"(a"}, -1, "regular expression 1 cannot be used: missing )"},
        {{}, {huge.c_str()}, -1, "regular expression 1 cannot be used: it is longer than 16384 bytes"},
        {{"zip"}, {}, -1, "unknown pattern \"zip\" (the patterns are email, phone, ssn, card, iban, ipv4, ipv6)"},
    };
    for (const Case &c : cases) {
        InkveilJob j{};
        j.size = sizeof j;
        j.patterns = c.patterns.data();
        j.pattern_count = static_cast<int>(c.patterns.size());
        j.regexes = c.regexes.data();
        j.regex_count = static_cast<int>(c.regexes.size());
        EXPECT_EQ(inkveil_job_count(in.path(), &j), c.total) << j.result.message;
        if (c.refusal != nullptr) {
            // rfind with position 0 can match only at the start, so this is a prefix test: the
            // message may go on after the expected words.
            EXPECT_EQ(std::string(j.result.message).rfind(c.refusal, 0), 0u) << j.result.message;
        }
        inkveil_job_release(&j);
    }
    // A redaction removes exactly what the patterns matched.
    TempPath out;
    const std::vector<const char *> card = {"card"};
    InkveilJob j{};
    j.size = sizeof j;
    j.patterns = card.data();
    j.pattern_count = 1;
    ASSERT_EQ(inkveil_job_redact(in.path(), out.path(), &j), 1) << j.result.message;
    inkveil_job_release(&j);
    // The number that fails the check and the label in front of the removed one must both survive,
    // once each, which makes the 2 below.
    const std::vector<const char *> kept = {"4111 1111 1111 1112", "Card"};
    InkveilJob k = job_of(kept);
    EXPECT_EQ(inkveil_job_count(out.path(), &k), 2);
    inkveil_job_release(&k);
}

TEST(Job, KeptItemsLoseOnlyTheMatches) {
    // A page with two links (one whose target is the secret), a bookmark
    // and a filled field.
    using testutil::Obj;
    // Object 7 is both an annotation of the page and a field of the form, so it is reached from
    // /Annots and from /Fields.
    const std::string pdf = testutil::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /AcroForm << /Fields [7 0 R] >> >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R] >>"},
         {4, testutil::stream_body("", "BT /F1 12 Tf 72 700 Td (Zanzibar plans) Tj ET")},
         {5, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (https://example.com/docs) >> >>"},
         {6, "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] /A << /S /URI /URI (https://zanzibar.example) >> >>"},
         {7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Zanzibar Ltd) /Rect [0 40 100 60] >>"},
         {8, "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>"},
         {9, "<< /Title (Zanzibar chapter) /Parent 8 0 R /Dest [3 0 R /Fit] >>"}},
        "/Root 1 0 R");
    TempFile in(pdf);
    TempPath out;
    const std::vector<const char *> terms = {"zanzibar"};
    struct Case {
        unsigned keep;
        bool docs_link, secret_link, bookmark, value;
    };
    // With all three flags set, the link to the secret address still goes, while the bookmark and
    // the field value stay without the term. The last row shows that one flag does not keep the
    // other kinds of item.
    const Case cases[] = {
        {0, false, false, false, false},
        {INKVEIL_KEEP_LINKS | INKVEIL_KEEP_BOOKMARKS | INKVEIL_KEEP_FORMS, true, false, true, true},
        {INKVEIL_KEEP_LINKS, true, false, false, false},
    };
    for (const Case &c : cases) {
        InkveilJob j = job_of(terms);
        j.keep = c.keep;
        ASSERT_EQ(inkveil_job_redact(in.path(), out.path(), &j), 1) << j.result.message;
        inkveil_job_release(&j);
        // Streams are inflated first, so that the searches below also see text that is compressed
        // in the output.
        const std::string o = testutil::inflate_streams(testutil::read_file(out.path()));
        EXPECT_EQ(o.find("https://example.com/docs") != std::string::npos, c.docs_link) << c.keep;
        // "example)" catches a link kept with just the term cut from its address, which would
        // still end that way. The other link ends in "/docs)" and cannot match it.
        EXPECT_EQ(o.find("example)") != std::string::npos || o.find("zanzibar.example") != std::string::npos,
                  c.secret_link) << c.keep;
        EXPECT_EQ(o.find("/Outlines") != std::string::npos, c.bookmark) << c.keep;
        // What is kept holds no match: the rest of its strings stay.
        EXPECT_EQ(o.find("anzibar"), std::string::npos) << c.keep;
        EXPECT_EQ(o.find("/V") != std::string::npos, c.value) << c.keep;
    }
    // Patterns are not looked for in kept strings: the combination is refused.
    const std::vector<const char *> card = {"card"};
    InkveilJob j{};
    j.size = sizeof j;
    j.patterns = card.data();
    j.pattern_count = 1;
    j.keep = INKVEIL_KEEP_LINKS;
    EXPECT_EQ(inkveil_job_redact(in.path(), out.path(), &j), 0);
    EXPECT_NE(std::string(j.result.message).find("cannot be combined with patterns"), std::string::npos);
    inkveil_job_release(&j);
}

TEST(Job, KeptMetadataLosesTheMatchesOrGoes) {
    // The information dictionary is kept with the match taken out of its
    // strings; an XMP packet is kept as it is only when no match can be in it.
    using testutil::Obj;
    auto doc = [](const std::string &xmp) {
        return testutil::build_pdf(
            {{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>"},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
             {4, testutil::stream_body("", "BT /F1 12 Tf 72 700 Td (Project Falcon) Tj ET")},
             {5, testutil::stream_body("/Type /Metadata /Subtype /XML", "<x:xmpmeta><dc:title>" + xmp + "</dc:title></x:xmpmeta>")},
             {6, "<< /Title (Falcon report) /Author (Jane Roe) >>"}},
            "/Root 1 0 R /Info 6 0 R");
    };
    struct Case {
        std::string xmp;
        bool packet_kept;
    };
    // In the third packet &#x46; is the XML character reference for "F": a reader of the XML sees
    // "Falcon", though the bytes do not spell it. That packet has to go as well.
    const Case cases[] = {{"Quarterly report", true}, {"Falcon report", false}, {"&#x46;alcon report", false}};
    const std::vector<const char *> terms = {"falcon"};
    for (const Case &c : cases) {
        TempFile in(doc(c.xmp));
        TempPath out;
        InkveilJob j = job_of(terms);
        j.keep = INKVEIL_KEEP_METADATA;
        ASSERT_EQ(inkveil_job_redact(in.path(), out.path(), &j), 1) << j.result.message;
        inkveil_job_release(&j);
        const std::string o = testutil::read_file(out.path());
        EXPECT_NE(o.find("/Info "), std::string::npos) << c.xmp;
        EXPECT_NE(o.find("<207265706F7274>"), std::string::npos) << c.xmp;  // " report", as cleared strings are written
        EXPECT_NE(o.find("(Jane Roe)"), std::string::npos) << c.xmp;
        // The output is searched without inflating, so a kept packet must appear as plain bytes.
        // The whole phrase is needed because " report" alone also remains from the information
        // dictionary.
        EXPECT_EQ(o.find(c.xmp) != std::string::npos, c.packet_kept) << c.xmp;
        // Without its first letter the word is found in the plain spelling and in the one with the
        // character reference.
        EXPECT_EQ(o.find("alcon"), std::string::npos) << c.xmp;
    }
    // By default both go, as before.
    TempFile in(doc("Quarterly report"));
    TempPath out;
    InkveilJob j = job_of(terms);
    ASSERT_EQ(inkveil_job_redact(in.path(), out.path(), &j), 1) << j.result.message;
    inkveil_job_release(&j);
    const std::string o = testutil::read_file(out.path());
    EXPECT_EQ(o.find("/Info"), std::string::npos);
    EXPECT_EQ(o.find("Jane Roe"), std::string::npos);
    EXPECT_EQ(o.find("Quarterly report"), std::string::npos);
}

TEST(Job, KeptBookmarksLoseTheOnesThatAreOnlyTheTerm) {
    // Outline: "Zanzibar" (a leaf: goes), "Zanzibar, chapter 2" (stays as
    // ", chapter 2"), "ZANZIBAR" with a child "Annex" (stays, its child
    // kept), "Zanzibar!" last (goes). The chain is relinked around them.
    using testutil::Obj;
    const std::string pdf = testutil::build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
         {4, testutil::stream_body("", "BT /F1 12 Tf 72 700 Td (Zanzibar plans) Tj ET")},
         {5, "<< /Type /Outlines /First 6 0 R /Last 9 0 R /Count 5 >>"},
         {6, "<< /Title (Zanzibar) /Parent 5 0 R /Next 7 0 R /Dest [3 0 R /Fit] >>"},
         {7, "<< /Title (Zanzibar, chapter 2) /Parent 5 0 R /Prev 6 0 R /Next 8 0 R /Dest [3 0 R /Fit] >>"},
         {8, "<< /Title (ZANZIBAR) /Parent 5 0 R /Prev 7 0 R /Next 9 0 R /First 10 0 R /Last 10 0 R /Count 1 >>"},
         {9, "<< /Title (Zanzibar!) /Parent 5 0 R /Prev 8 0 R /Dest [3 0 R /Fit] >>"},
         {10, "<< /Title (Annex) /Parent 8 0 R /Dest [3 0 R /Fit] >>"}},
        "/Root 1 0 R");
    TempFile in(pdf);
    TempPath out;
    const std::vector<const char *> terms = {"zanzibar"};
    InkveilJob j = job_of(terms);
    j.keep = INKVEIL_KEEP_BOOKMARKS;
    ASSERT_EQ(inkveil_job_redact(in.path(), out.path(), &j), 1) << j.result.message;
    inkveil_job_release(&j);
    const std::string o = testutil::read_file(out.path());
    // Returns an object's text up to endobj, or an empty string when the number is not in the
    // file. The newline in front keeps a search for 5 from matching the end of "15 0 obj". It
    // relies on objects being written in plain form under their input numbers.
    auto object = [&](int n) {
        const std::string head = "\n" + std::to_string(n) + " 0 obj";
        const size_t at = o.find(head);
        return at == std::string::npos ? std::string() : o.substr(at, o.find("endobj", at) - at);
    };
    // The removed bookmarks are not just unlinked: their objects are not written at all.
    EXPECT_EQ(object(6), "");
    EXPECT_EQ(object(9), "");
    EXPECT_NE(object(5).find("/First 7 0 R"), std::string::npos) << object(5);
    EXPECT_NE(object(5).find("/Last 8 0 R"), std::string::npos) << object(5);
    // The input counted five visible entries, four at the top and "Annex" under the open third
    // one. Without 6 and 9, entries 7, 8 and 10 remain.
    EXPECT_NE(object(5).find("/Count 3"), std::string::npos) << object(5);
    // Entry 7 is now the first and entry 8 the last, so the links that pointed to 6 and 9 must be
    // dropped rather than left naming objects that no longer exist.
    EXPECT_EQ(object(7).find("/Prev"), std::string::npos) << object(7);
    EXPECT_NE(object(7).find("/Next 8 0 R"), std::string::npos) << object(7);
    EXPECT_EQ(object(8).find("/Next"), std::string::npos) << object(8);
    EXPECT_NE(object(8).find("/First 10 0 R"), std::string::npos) << object(8);
    EXPECT_NE(object(10).find("(Annex)"), std::string::npos) << object(10);
    EXPECT_EQ(o.find("anzibar"), std::string::npos);
}
