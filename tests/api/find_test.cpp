// Finding: what inkveil_job_find lists is what inkveil_job_redact removes
// (the same matches as counting, the same boxes as the covers painted),
// with stable ids, context, both coordinate systems, the matches beside the
// pages, the JSON form, and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "inkveil.h"
#include "support/testutil.h"

using testutil::Obj;
using testutil::stream_body;
using testutil::TempFile;
using testutil::TempPath;

namespace {

// The job keeps a pointer into the caller's vector, so that vector must outlive every call made
// with the job. Options not set here stay zero or null from the empty initializer.
InkveilJob job_of(const std::vector<const char *> &terms) {
    InkveilJob j{};
    j.size = sizeof j;
    j.terms = terms.data();
    j.term_count = static_cast<int>(terms.size());
    return j;
}

// Page 1 (media box offset, so the viewer's coordinates differ from user
// space) shows a term twice, one of them across a line end, and draws a
// form that shows it once more; page 2 shows another term; the document
// information holds the first term.
std::string fixture() {
    // The hyphen ending the first line and the 14-unit drop before "ce" make one "Alice" out of
    // two separately shown strings.
    const std::string page1 =
        "BT /F1 12 Tf 72 700 Td (Alice wrote to Bob about Ali-) Tj 0 -14 Td (ce and the plan) Tj ET /Fm1 Do";
    // The form sits in the page tree node's resources, so both pages inherit it, but only page 1
    // draws it. Object 8 is reached solely through /Info in the trailer.
    const std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /Resources << /XObject << /Fm1 7 0 R >> >> >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [10 20 610 820] /Contents 4 0 R >>"},
        {4, stream_body("", page1)},
        {5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"},
        {6, stream_body("", "BT /F1 10 Tf 100 500 Td (ask BOB, then bob) Tj ET")},
        {7, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "BT /F1 9 Tf 50 50 Td (alice) Tj ET")},
        {8, "<< /Title (Notes for Alice) >>"},
    };
    return testutil::build_pdf(objs, "/Root 1 0 R /Info 8 0 R");
}

// Two decimals, as the covers' coordinates are looked up in the written file: 72 becomes "72.00".
std::string hundredths(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", v);
    return t;
}

}  // namespace

TEST(Find, ListsWhatTheRedactionRemovesWithItsBoxes) {
    TempFile in(fixture());
    const std::vector<const char *> terms = {"alice", "bob"};
    InkveilJob j = job_of(terms);
    InkveilMatches *m = inkveil_job_find(in.path(), &j);
    ASSERT_NE(m, nullptr) << j.result.message;
    // This has to be fatal: the loop below indexes the seven-entry table by match number.
    ASSERT_EQ(m->count, 7);  // 5 on the pages, 1 in the form, 1 beside the pages
    struct Want {
        const char *id;
        int page, term;
        const char *text, *place;
        int boxes;
    };
    // The order matters as well as the content. Ordinals run through a page across terms and on
    // into its form, so the form's match is p1.4, while the match beside the pages has page 0 and
    // its own "d" prefix.
    const Want want[] = {
        {"p1.1", 1, 0, "Alice", "page content", 1},
        {"p1.2", 1, 1, "Bob", "page content", 1},
        {"p1.3", 1, 0, "Alice", "page content", 2},  // hyphenated across the line end: a box per line
        {"p1.4", 1, 0, "alice", "Form XObject 7", 0},
        {"p2.1", 2, 1, "BOB", "page content", 1},
        {"p2.2", 2, 1, "bob", "page content", 1},
        {"d.1", 0, 0, "alice", "document information (object 8 /Title)", 0},
    };
    for (int i = 0; i < m->count; i++) {
        const InkveilMatch &x = m->matches[i];
        SCOPED_TRACE(want[i].id);
        EXPECT_STREQ(x.id, want[i].id);
        EXPECT_EQ(x.page, want[i].page);
        EXPECT_EQ(x.term, want[i].term);
        // The term comes back as the job spelled it, whereas the text is what was found: "alice"
        // against "Alice" for p1.1.
        EXPECT_STREQ(x.term_text, terms[static_cast<size_t>(want[i].term)]);
        EXPECT_STREQ(x.text, want[i].text);
        EXPECT_STREQ(x.place, want[i].place);
        EXPECT_EQ(x.box_count, want[i].boxes);
    }
    // The context is taken from the joined text, so the hyphen and line break are gone from the
    // second "Alice". Here it ends after 24 characters, cutting "plan" short.
    EXPECT_STREQ(m->matches[1].before, "Alice wrote to ");
    EXPECT_STREQ(m->matches[1].after, " about Alice and the pla");
    EXPECT_EQ(std::string(m->input_sha256).size(), 64u);

    // The viewer's boxes: from the media box's top-left corner, y down.
    const InkveilBox &u = m->matches[0].boxes[0], &v = m->matches[0].view_boxes[0];
    // With the media box [10 20 610 820], the user space point (72, 700) becomes (62, 120).
    // Flipping y swaps the edges, so the viewer's y0 comes from the user space y1.
    EXPECT_DOUBLE_EQ(v.x0, u.x0 - 10);
    EXPECT_DOUBLE_EQ(v.y0, 820 - u.y1);
    EXPECT_DOUBLE_EQ(v.y1, 820 - u.y0);

    // The same matches as counting, and every box one the redaction paints.
    InkveilJob c = job_of(terms);
    // One fewer than the list, because the count leaves out the match in the document information.
    EXPECT_EQ(inkveil_job_count(in.path(), &c), 6);
    inkveil_job_release(&c);
    TempPath out("find-out.pdf");
    InkveilJob r = job_of(terms);
    ASSERT_EQ(inkveil_job_redact(in.path(), out.path(), &r), 1) << r.result.message;
    inkveil_job_release(&r);
    // The covers are drawn inside content streams, which must be inflated before their operators
    // can be searched as text.
    const std::string written = testutil::inflate_streams(testutil::read_file(out.path()));
    // The form and document information matches have no boxes and pass through untested; the other
    // five supply six rectangles.
    for (int i = 0; i < m->count; i++)
        for (int b = 0; b < m->matches[i].box_count; b++) {
            const InkveilBox &x = m->matches[i].boxes[b];
            // The re operator takes a corner, a width and a height, so a box from (10, 20) to (30,
            // 35) is sought as "10.00 20.00 20.00 15.00 re".
            const std::string re = hundredths(x.x0) + " " + hundredths(x.y0) + " " + hundredths(x.x1 - x.x0) + " " +
                                   hundredths(x.y1 - x.y0) + " re";
            EXPECT_NE(written.find(re), std::string::npos) << m->matches[i].id << ": " << re;
        }
    // Freed last, since u, v and x all refer into this list.
    inkveil_matches_free(m);
    inkveil_job_release(&j);
}

TEST(Find, OptionsPagesAndPatternsNarrowTheList) {
    TempFile in(fixture());
    const std::vector<const char *> terms = {"bob"};
    const char *regexes[] = {"pl[a-z]+"};
    struct Case {
        int whole_word, case_sensitive;
        const char *pages;
        int regex;
        std::vector<std::string> ids;
    };
    // Case sensitivity drops "Bob" and "BOB", and the remaining "bob" is then p2.1, not p2.2. In
    // the last case the pattern's "plan" follows "Bob" in the page's numbering.
    const Case cases[] = {
        {0, 1, nullptr, 0, {"p2.1"}},  // ordinals count the job's own matches
        {0, 0, "2", 0, {"p2.1", "p2.2"}},
        {0, 0, "1", 1, {"p1.1", "p1.2"}},
    };
    for (const Case &c : cases) {
        InkveilJob j = job_of(terms);
        j.whole_word = c.whole_word;
        j.case_sensitive = c.case_sensitive;
        j.pages = c.pages;
        // Set for every case; a regex_count of 0 is what keeps the pattern out of the first two.
        j.regexes = regexes;
        j.regex_count = c.regex;
        InkveilMatches *m = inkveil_job_find(in.path(), &j);
        ASSERT_NE(m, nullptr) << j.result.message;
        std::vector<std::string> ids;
        for (int i = 0; i < m->count; i++) ids.push_back(m->matches[i].id);
        EXPECT_EQ(ids, c.ids);
        if (c.regex) {
            // For a pattern, the term text is the pattern's source and not the words it matched.
            EXPECT_STREQ(m->matches[1].term_text, "pl[a-z]+");
            EXPECT_STREQ(m->matches[1].text, "plan");
        }
        inkveil_matches_free(m);
        inkveil_job_release(&j);
    }
}

TEST(Find, JsonHoldsTheSameListAndRefusalsSayWhy) {
    TempFile in(fixture());
    const std::vector<const char *> terms = {"bob"};
    InkveilJob j = job_of(terms);
    char *json = inkveil_job_find_json(in.path(), &j);
    ASSERT_NE(json, nullptr) << j.result.message;
    // Copied so the library's buffer can be released before any check runs.
    const std::string s(json);
    inkveil_free(json);
    // Searching backwards from position 0 makes this a prefix test, which pins the version and
    // hash as the leading fields.
    EXPECT_EQ(s.rfind("{\"version\":1,\"input_sha256\":\"", 0), 0u) << s;
    EXPECT_NE(s.find("\"id\":\"p2.2\""), std::string::npos);
    EXPECT_NE(s.find("\"view_boxes\":[["), std::string::npos);
    // "Bob" on page 1, then "BOB" and "bob" on page 2; the title has none.
    EXPECT_EQ(j.result.matches, 3);
    inkveil_job_release(&j);

    struct Refusal {
        const char *path;
        std::vector<const char *> terms;
        const char *message;
    };
    const Refusal refusals[] = {
        {in.path(), {}, "the job has no term, pattern or region"},
        {"/nonexistent/x.pdf", {"bob"}, "cannot open /nonexistent/x.pdf"},
    };
    for (const Refusal &r : refusals) {
        InkveilJob k = job_of(r.terms);
        EXPECT_EQ(inkveil_job_find(r.path, &k), nullptr);
        // The message is read before the JSON call reuses the same job.
        EXPECT_NE(std::string(k.result.message).find(r.message), std::string::npos) << k.result.message;
        EXPECT_EQ(inkveil_job_find_json(r.path, &k), nullptr);
        inkveil_job_release(&k);
    }
    // Without a job there is no result to hold the message, so it is read from inkveil_last_error.
    EXPECT_EQ(inkveil_job_find(in.path(), nullptr), nullptr);
    EXPECT_STREQ(inkveil_last_error(), "NULL job");
    // Freeing null has to be harmless; the check is simply that the call returns.
    inkveil_matches_free(nullptr);
}
