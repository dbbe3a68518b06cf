// The hidden-information sanitiser over small generated files: which objects
// end up in the drop map and what the dictionary overrides hold afterwards,
// for the information dictionary, metadata, name dictionary and embedded
// files, annotations, bookmarks, the catalog, pages and form fields.
#include "sanitize/sanitize.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/loader.h"
#include "support/testutil.h"

namespace {

using namespace inkveil;
using testutil::Obj;
using testutil::stream_body;

// Catalog 1 (with the given extra entries), page tree 2 and page 3 (with its
// extra entries), then the caller's objects.
std::vector<Obj> doc_with(const std::string &catalog_extra, const std::string &page_extra,
                          std::vector<Obj> more) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>"},
    };
    objs.insert(objs.end(), more.begin(), more.end());
    return objs;
}

char *heap_copy(const char *s) {
    size_t n = strlen(s) + 1;
    char *p = static_cast<char *>(malloc(n));
    memcpy(p, s, n);
    return p;
}

// The outcome of one run: the two maps, the override texts copied out.
struct Result {
    std::vector<uint8_t> drop;
    std::vector<bool> has;
    std::vector<std::string> text;

    bool dropped(int64_t n) const { return drop.at(static_cast<size_t>(n)) != 0; }
    bool rewritten(int64_t n) const { return has.at(static_cast<size_t>(n)); }
    const std::string &override_of(int64_t n) const { return text.at(static_cast<size_t>(n)); }
};

struct Preset {
    int64_t num;
    const char *text;
};

// Loads the file, runs the sanitiser with limit slots (highest_obj + 64 when
// limit is 0) and preset overrides, and releases every override text.
Result run_file(const std::string &pdf, int64_t limit = 0, const std::vector<Preset> &presets = {}) {
    testutil::TempFile file(pdf);
    Document doc;
    EXPECT_EQ(doc_load(file.path(), &doc), 0);
    if (limit == 0) limit = doc.highest_obj + 64;
    auto slots = static_cast<size_t>(limit);
    // Exactly limit bytes and pointers, so that any access outside the valid
    // range shows up under the address checker.
    auto *drop = static_cast<uint8_t *>(calloc(slots, 1));
    auto **overrides = static_cast<char **>(calloc(slots, sizeof(char *)));
    for (const Preset &p : presets) overrides[p.num] = heap_copy(p.text);

    sanitize_hidden_info(&doc, drop, overrides, limit);

    Result r;
    r.drop.assign(drop, drop + slots);
    r.has.resize(slots);
    r.text.resize(slots);
    for (size_t i = 0; i < slots; i++) {
        if (overrides[i] == nullptr) continue;
        r.has[i] = true;
        r.text[i] = overrides[i];
        free(overrides[i]);
    }
    free(overrides);
    free(drop);
    return r;
}

Result run(const std::vector<Obj> &objs, const std::string &trailer = "/Root 1 0 R",
           int64_t limit = 0, const std::vector<Preset> &presets = {}) {
    return run_file(testutil::build_pdf(objs, trailer), limit, presets);
}

// The same file layout as build_pdf for objects numbered 1..n in order, in
// time linear in n, for fixtures with very many objects.
std::string build_numbered_pdf(const std::vector<std::string> &bodies, const std::string &trailer) {
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offs;
    for (size_t i = 0; i < bodies.size(); i++) {
        offs.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offs) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " " + trailer +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Sanitize, InfoDictionaryDroppedUnlessItIsPartOfTheDocument) {
    struct Case {
        const char *info;
        int64_t num;
        bool dropped;
    } cases[] = {
        {"/Info 5 0 R", 5, true},
        {"/Info 1 0 R", 1, false},  // the catalog itself
        {"/Info 3 0 R", 3, false},  // a page
        {"/Info 2 0 R", 2, false},  // the page-tree root
        {"/Info 6 0 R", 6, false},  // has /Kids
        {"/Info 7 0 R", 7, false},  // a second /Type /Catalog
    };
    for (const Case &c : cases) {
        Result r = run(doc_with("", "",
                                {{5, "<< /Title (Secret plans) /Author (Me) >>"},
                                 {6, "<< /Kids [] /Title (x) >>"},
                                 {7, "<< /Type /Catalog /Title (x) >>"}}),
                       std::string("/Root 1 0 R ") + c.info);
        EXPECT_EQ(r.dropped(c.num), c.dropped) << c.info;
        for (int64_t n : {1, 2, 3, 5, 6, 7})
            if (n != c.num) {
                EXPECT_FALSE(r.dropped(n)) << c.info << " object " << n;
            }
    }
}

TEST(Sanitize, MetadataStreamsDroppedAndKeysRemovedFromCatalogAndPage) {
    const std::string xmp = "<x:xmpmeta>secret</x:xmpmeta>";
    Result r = run(doc_with("/Metadata 10 0 R", "/Metadata 13 0 R /Resources << >>",
                            {{10, stream_body("/Type /Metadata /Subtype /XML", xmp)},
                             {11, stream_body("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                              "/BitsPerComponent 8 /ColorSpace /DeviceGray "
                                              "/Metadata 12 0 R",
                                              "x")},
                             {12, stream_body("/Type /Metadata /Subtype /XML", xmp)},
                             {13, stream_body("/Type /Metadata /Subtype /XML", xmp)}}));
    for (int64_t n : {10, 12, 13}) EXPECT_TRUE(r.dropped(n)) << n;
    EXPECT_FALSE(r.dropped(11));
    EXPECT_EQ(r.override_of(1), "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(r.override_of(3),
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>");
    // The image keeps its now dangling reference; the writer leaves it as is.
    EXPECT_FALSE(r.rewritten(11));
    EXPECT_FALSE(r.rewritten(2));
}

TEST(Sanitize, CatalogLosesPageModeAndNamesAndTheNameTreeIsDropped) {
    Result r = run(doc_with("/PageMode /UseOutlines /Names 12 0 R /Lang (en)", "",
                            {{12, "<< /EmbeddedFiles 13 0 R /Dests 16 0 R >>"},
                             {13, "<< /Names [(secret.txt) 14 0 R] >>"},
                             {14, "<< /Type /Filespec /F (secret.txt) /EF << /F 15 0 R >> >>"},
                             {15, stream_body("/Type /EmbeddedFile", "secret contents")},
                             {16, "<< /Names [(here) [3 0 R /Fit]] >>"}}));
    for (int64_t n : {12, 13, 14, 15}) EXPECT_TRUE(r.dropped(n)) << n;
    // Only the embedded-file tree goes with the name dictionary.
    EXPECT_FALSE(r.dropped(16));
    EXPECT_EQ(r.override_of(1), "<< /Type /Catalog /Pages 2 0 R /Lang (en) >>");
}

TEST(Sanitize, NameDictionaryNotInTheTableIsStillMarked) {
    Result r = run(doc_with("/Names 40 0 R", "", {}), "/Root 1 0 R", 50);
    EXPECT_TRUE(r.dropped(40));
    EXPECT_EQ(r.override_of(1), "<< /Type /Catalog /Pages 2 0 R >>");
}

TEST(Sanitize, LinkDroppedAndAnnotsRebuiltWithTheWidgetsGeneration) {
    for (int64_t gen : {0, 2}) {
        Result r = run(doc_with("", "/Annots [8 0 R 9 " + std::to_string(gen) + " R]",
                                {{8, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] "
                                     "/A << /URI (http://secret) >> >>"},
                                 {9, "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 1 1] >>",
                                  gen}}));
        EXPECT_TRUE(r.dropped(8));
        EXPECT_FALSE(r.dropped(9));
        std::string want = "/Annots [ 9 " + std::to_string(gen) + " R ] >>";
        EXPECT_TRUE(ends_with(r.override_of(3), want)) << r.override_of(3);
        EXPECT_EQ(r.override_of(3).find("8 0 R"), std::string::npos);
    }
}

TEST(Sanitize, AnnotsRebuiltFromKeptReferencesOnly) {
    // Widgets only: rebuilt all the same, in their order. A reference to an
    // object not in the file is not kept (it would lead readers nowhere),
    // nor is one outside the object-number range.
    Result r = run(doc_with("", "/Annots [10 0 R 9 0 R 20 0 R 5000 0 R] /Rotate 0",
                            {{9, "<< /Subtype /Widget /Rect [0 0 1 1] >>"},
                             {10, "<< /Subtype /Widget /Rect [0 0 1 1] >>"}}));
    EXPECT_EQ(r.override_of(3),
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 0  "
              "/Annots [ 10 0 R 9 0 R ] >>");
    EXPECT_FALSE(r.dropped(9));
    EXPECT_FALSE(r.dropped(10));
    EXPECT_FALSE(r.dropped(20));
}

TEST(Sanitize, PagesAndTheCatalogInAnnotsAreNoAnnotations) {
    // An /Annots array that names the page itself, its tree and the catalog
    // (as an unclosed array reading into later objects does) drops none of
    // them; the link still goes.
    Result r = run(doc_with("", "/Annots [3 0 R 2 0 R 1 0 R 8 0 R]",
                            {{8, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"}}));
    EXPECT_FALSE(r.dropped(1));
    EXPECT_FALSE(r.dropped(2));
    EXPECT_FALSE(r.dropped(3));
    EXPECT_TRUE(r.dropped(8));
}

TEST(Sanitize, OutlineLinksIntoThePageTreeDropNoPage) {
    // Bookmarks whose /First and /Next lead to the page tree, a page and the
    // catalog: the bookmarks go, the document's structure stays.
    Result r = run(doc_with("/Outlines 8 0 R", "",
                            {{8, "<< /Type /Outlines /First 9 0 R >>"},
                             {9, "<< /Title (a) /Next 2 0 R /First 10 0 R >>"},
                             {10, "<< /Title (b) /Next 3 0 R /First 1 0 R >>"}}));
    EXPECT_TRUE(r.dropped(8));
    EXPECT_TRUE(r.dropped(9));
    EXPECT_TRUE(r.dropped(10));
    EXPECT_FALSE(r.dropped(1));
    EXPECT_FALSE(r.dropped(2));
    EXPECT_FALSE(r.dropped(3));
}

TEST(Sanitize, StructureIsNeverTakenForMetadataOrNames) {
    // The page's dictionary is left open, so its range reads on into the
    // metadata stream after it; the catalog's /Names names the page tree.
    // Neither the page nor the tree goes; the metadata stream does.
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Names 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Resources <<"},
        {4, stream_body("/Type /Metadata /Subtype /XML", "<x/>")},
    };
    Result r = run(objs);
    EXPECT_FALSE(r.dropped(1));
    EXPECT_FALSE(r.dropped(2));
    EXPECT_FALSE(r.dropped(3));
    EXPECT_TRUE(r.dropped(4));
}

TEST(Sanitize, AnnotsWithNothingKeptBecomesEmptyArray) {
    Result r = run(doc_with("", "/Annots 7 0 R",
                            {{7, "[8 0 R]"}, {8, "<< /Subtype /Text /Contents (secret note) >>"}}));
    EXPECT_TRUE(r.dropped(8));
    EXPECT_TRUE(ends_with(r.override_of(3), "/MediaBox [0 0 612 792]  /Annots [ ] >>"))
        << r.override_of(3);
}

TEST(Sanitize, PageWithoutAnnotationReferencesOnlyRewrittenForMetadata) {
    Result plain = run(doc_with("", "/Annots []", {}));
    EXPECT_FALSE(plain.rewritten(3));

    Result meta = run(doc_with("", "/Annots [] /Metadata 10 0 R",
                               {{10, stream_body("/Type /Metadata", "x")}}));
    EXPECT_EQ(meta.override_of(3),
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [] >>");
}

TEST(Sanitize, OutlineTreeDroppedThroughFirstAndNextWithCycle) {
    // O (20) with items A (21: A1 22, A2 23) and B (24: B1 25). A2's /Next
    // leads back to A, which is already taken.
    Result r = run(doc_with("/Outlines 20 0 R /PageMode /UseOutlines", "",
                            {{20, "<< /Type /Outlines /First 21 0 R /Last 24 0 R /Count 5 >>"},
                             {21, "<< /Title (A) /Parent 20 0 R /First 22 0 R /Next 24 0 R >>"},
                             {22, "<< /Title (A1) /Parent 21 0 R /Next 23 0 R >>"},
                             {23, "<< /Title (A2) /Parent 21 0 R /Prev 22 0 R /Next 21 0 R >>"},
                             {24, "<< /Title (B) /Parent 20 0 R /Prev 21 0 R /First 25 0 R >>"},
                             {25, "<< /Title (B1) /Parent 24 0 R /Next 99999 0 R >>"},
                             {26, "<< /Title (not a bookmark) >>"}}));
    for (int64_t n : {20, 21, 22, 23, 24, 25}) EXPECT_TRUE(r.dropped(n)) << n;
    EXPECT_FALSE(r.dropped(26));
    EXPECT_EQ(r.override_of(1), "<< /Type /Catalog /Pages 2 0 R >>");
}

TEST(Sanitize, LongNextChainStopsAtTheBudget) {
    // Outline 4 and a /Next chain of 100,010 items (5, 6, ...): the walk
    // takes the outline and the first 99,999 items, then stops. The chain is
    // far too long for a recursive walk to survive.
    const int64_t items = 100010;
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Outlines /First 5 0 R >>",
    };
    for (int64_t i = 0; i < items; i++) {
        std::string body = "<< /Title (x)";
        if (i + 1 < items) body += " /Next " + std::to_string(6 + i) + " 0 R";
        bodies.push_back(body + " >>");
    }
    Result r = run_file(build_numbered_pdf(bodies, "/Root 1 0 R"));
    int64_t taken = 0;
    for (int64_t n = 4; n < 5 + items; n++) taken += r.dropped(n) ? 1 : 0;
    EXPECT_EQ(taken, 100000);
    EXPECT_TRUE(r.dropped(4 + 99999));
    EXPECT_FALSE(r.dropped(4 + 100000));
}

TEST(Sanitize, FormFieldValuesRemoved) {
    Result r = run(doc_with("", "/Annots [9 0 R 11 0 R]",
                            {{7, "<< /FT /Tx /T (Name) /V (abc) /DV (xyz) >>"},
                             {8, "<< /FT /Ch /T (Pick) /Opt [(a) (b)] >>"},
                             {9, "<< /Subtype /Widget /Parent 7 0 R /RV (<b>x</b>) /V (abc) >>"},
                             {10, "<< /Type /Foo /V (kept) >>"},
                             {11, "<< /Subtype /Link /FT /Tx /V (gone with the link) >>"}}));
    EXPECT_EQ(r.override_of(7), "<< /FT /Tx /T (Name) >>");
    EXPECT_EQ(r.override_of(9), "<< /Subtype /Widget /Parent 7 0 R >>");
    EXPECT_FALSE(r.rewritten(8));   // a field without values
    EXPECT_FALSE(r.rewritten(10));  // a /V on something that is not a field
    EXPECT_TRUE(r.dropped(11));
    EXPECT_FALSE(r.rewritten(11));  // dropped objects are not rewritten
}

TEST(Sanitize, RewritesStartFromExistingOverridesButTheCatalogIsReplaced) {
    Result r = run(doc_with("/PageMode /UseNone", "/Metadata 10 0 R",
                            {{7, "<< /FT /Tx /V (abc) >>"},
                             {10, stream_body("/Type /Metadata", "x")}}),
                   "/Root 1 0 R", 0,
                   {{1, "<< /Earlier 1 >>"},
                    {3, "<< /Type /Page /Edited 1 /Metadata 10 0 R >>"},
                    {7, "<< /FT /Tx /Edited 1 /V (abc) >>"}});
    EXPECT_EQ(r.override_of(1), "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(r.override_of(3), "<< /Type /Page /Edited 1 >>");
    EXPECT_EQ(r.override_of(7), "<< /FT /Tx /Edited 1 >>");
}

TEST(Sanitize, NumbersOutsideTheTablesAreNeverTouched) {
    // The tables have 8 slots: everything numbered 8 or above is out of
    // reach, whatever refers to it.
    Result r = run(doc_with("/Outlines 20 0 R /Names 21 0 R", "/Annots [4 0 R 22 0 R]",
                            {{4, "<< /Subtype /Text /Contents (x) >>"},
                             {20, "<< /Type /Outlines /First 4 0 R >>"},
                             {21, "<< /EmbeddedFiles 5 0 R >>"},
                             {22, "<< /Subtype /Link /FT /Tx /V (x) >>"},
                             {23, "<< /Title (info) >>"},
                             {24, stream_body("/Type /Metadata", "x")}}),
                   "/Root 1 0 R /Info 23 0 R", 8);
    EXPECT_TRUE(r.dropped(4));  // a text annotation inside the range
    for (int64_t n = 0; n < 8; n++)
        if (n != 4) {
            EXPECT_FALSE(r.dropped(n)) << n;
        }
    EXPECT_TRUE(ends_with(r.override_of(3), " /Annots [ ] >>")) << r.override_of(3);
}

}  // namespace

namespace {

TEST(Sanitize, ScriptsFormDataPrivateDataAndThumbnailsGo) {
    Result r = run(doc_with("/OpenAction 20 0 R /AA << /WC 21 0 R >> /PieceInfo << /A 22 0 R >> "
                            "/AcroForm << /Fields [9 0 R] /XFA 23 0 R >> /NeedsRendering true",
                            "/AA << /O 21 0 R >> /Thumb 24 0 R /PieceInfo << /A 22 0 R >> /Annots [9 0 R]",
                            {{9, "<< /Subtype /Widget /FT /Btn /T (go) /A 20 0 R /AA << /K 21 0 R >> >>"},
                             {10, "<< /Subtype /Widget /FT /Btn /T (link) /A << /S /URI /URI (x) >> >>"},
                             {11, stream_body("/Subtype /Form /PieceInfo << /A 22 0 R >> /AA << /X 1 >>", "q Q")},
                             {20, "<< /S /JavaScript /JS (app.alert(1)) >>"},
                             {21, "<< /S /JavaScript /JS (x) >>"},
                             {22, "<< /Private (app data) >>"},
                             {23, stream_body("", "<xdp/>")},
                             {24, stream_body("/Width 1 /Height 1", "x")}}));
    EXPECT_EQ(r.override_of(1), "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] >> >>");
    EXPECT_EQ(r.override_of(3), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]  /Annots [ 9 0 R ] >>");
    EXPECT_EQ(r.override_of(9), "<< /Subtype /Widget /FT /Btn /T (go) >>");
    EXPECT_FALSE(r.rewritten(10));  // an action that runs no script stays
    EXPECT_EQ(r.override_of(11), "<< /Subtype /Form /Length 3 >>");  // a stream keeps its data
    // A plain destination stays as the document's opening view.
    Result dest = run(doc_with("/OpenAction [3 0 R /Fit]", "", {}));
    EXPECT_NE(dest.override_of(1).find("/OpenAction [3 0 R /Fit]"), std::string::npos);
}

// The second half of sanitising: what the catalog no longer reaches goes,
// and the search text leaves every string of what stays.
TEST(Sanitize, UnreachableObjectsGoAndStringsLoseTheText) {
    testutil::TempFile file(testutil::build_pdf(
        doc_with("/PageLabels << /Nums [0 << /P (Secret-) >>] >> /ZZ 8 0 R", "/Annots [9 0 R]",
                 {{7, "<< /Orphan (Secret) >>"},
                  {8, "[(Secret) 10 0 R]"},
                  {9, "<< /Subtype /Widget /FT /Tx /T (Secret_name) /TU <FEFF005300650063007200650074> >>"},
                  {10, stream_body("/ZZNote (my secret)", "data")}}),
        "/Root 1 0 R"));
    Document doc;
    ASSERT_EQ(doc_load(file.path(), &doc), 0);
    const int64_t limit = doc.highest_obj + 64;
    std::vector<uint8_t> drop(static_cast<size_t>(limit), 0);
    std::vector<char *> overrides(static_cast<size_t>(limit), nullptr);
    ASSERT_EQ(sanitize_unreachable(&doc, drop.data(), overrides.data(), limit, "secret"), 0);
    EXPECT_TRUE(drop[7]);
    for (int n : {1, 2, 3, 8, 9, 10}) EXPECT_FALSE(drop[static_cast<size_t>(n)]) << n;
    auto text = [&](int n) { return std::string(overrides[static_cast<size_t>(n)] ? overrides[static_cast<size_t>(n)] : "-"); };
    // Each text is what the object held up to its endobj, strings cleared.
    EXPECT_EQ(text(1), "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /P <2D> >>] >> /ZZ 8 0 R >>\n");
    EXPECT_EQ(text(8), "\n[<> 10 0 R]\n");
    EXPECT_EQ(text(9), "<< /Subtype /Widget /FT /Tx /T <5F6E616D65> /TU <FEFF> >>\n");
    EXPECT_EQ(text(10), "<< /ZZNote <6D7920> /Length 4 >>\n");  // a stream's dictionary
    EXPECT_EQ(text(2), "-");
    for (char *t : overrides) free(t);
}

}  // namespace
