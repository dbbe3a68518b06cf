// Redactions end to end: what the written file holds, which objects it
// numbers how, and that failures leave no output behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "inkveil.h"
#include "content/page_content.h"
#include "decode/filter.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"
#include "support/testutil.h"
#include "text/resources.h"

using namespace inkveil;
using testutil::build_pdf;
using testutil::file_exists;
using testutil::Obj;
using testutil::read_file;
using testutil::stream_body;
using testutil::TempFile;
using testutil::TempPath;

namespace {

const std::string kSecretPage = "BT /Helvetica 12 Tf 100 700 Td (Top Secret plan) Tj ET";

// Loads a produced file back; fails the test when it does not load.
void reload(const char *path, Document *doc) {
    ASSERT_EQ(doc_load(path, doc), 0) << g_err;
}

bool contains(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

}  // namespace

TEST(Pipeline, TextRedactionWritesAVerifiedFile) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R /PageMode /UseOutlines >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
        {4, stream_body("/Filter /FlateDecode", testutil::zlib_compress(kSecretPage))},
        {5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"},
        {6, stream_body("", "BT /F1 10 Tf 72 72 Td (nothing to hide) Tj ET")},
        {7, stream_body("/Type /Metadata /Subtype /XML", "<x:xmpmeta>secret</x:xmpmeta>")},
        {8, "<< /Title (A secret title) /Producer (x) >>"},
    };
    TempFile in(build_pdf(objs, "/Root 1 0 R /Info 8 0 R"));
    TempPath out;
    ASSERT_EQ(inkveil_count_matches(in.path(), "secret"), 1);
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "secret", 255, 0, 0), 1) << inkveil_last_error();
    EXPECT_STREQ(inkveil_last_error(), "");

    // The rewritten stream is compressed: the checks read it inflated.
    std::string bytes = testutil::inflate_streams(read_file(out.path()));
    EXPECT_EQ(bytes.rfind("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 0), 0u);
    EXPECT_FALSE(contains(bytes, "Secret"));
    EXPECT_FALSE(contains(bytes, "secret"));
    // The match leaves by displacement (no font resource: half an em a glyph).
    EXPECT_TRUE(contains(bytes, "[(Top ) -3000 ( plan)] TJ"));
    EXPECT_TRUE(contains(bytes, "1.0000 0.0000 0.0000 rg\n"));
    EXPECT_TRUE(contains(bytes, "(nothing to hide)"));  // an untouched page keeps its stream

    Document doc;
    reload(out.path(), &doc);
    EXPECT_EQ(doc.page_count, 2);
    EXPECT_EQ(doc_find(&doc, 4), nullptr);  // the old content stream is gone
    EXPECT_EQ(doc_find(&doc, 7), nullptr);  // so are the metadata and the info dictionary
    EXPECT_EQ(doc_find(&doc, 8), nullptr);
    ASSERT_NE(doc_find(&doc, 9), nullptr);  // the rewritten content is object 9
    char *page = obj_dict_text(&doc, doc_find(&doc, 3));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(contains(page, "/Contents 9 0 R"));
    free(page);
    char *cat = obj_dict_text(&doc, doc_find(&doc, 1));
    ASSERT_NE(cat, nullptr);
    EXPECT_FALSE(contains(cat, "/Metadata"));
    EXPECT_FALSE(contains(cat, "/PageMode"));
    free(cat);
    EXPECT_EQ(inkveil_count_matches(out.path(), "secret"), 0);
}

TEST(Pipeline, RegionStreamsAreNumberedAfterTheHighestObject) {
    std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string kids;
    for (int p = 0; p < 5; p++) {
        kids += std::to_string(10 + 2 * p) + " 0 R ";
        objs.push_back({10 + 2 * p, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(11 + 2 * p) + " 0 R >>"});
        objs.push_back({11 + 2 * p, stream_body("", "BT /F1 12 Tf 100 700 Td (page " + std::to_string(p + 1) + ") Tj ET")});
    }
    objs.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count 5 >>"});
    objs.push_back({40, "<< /Unused true >>"});
    TempFile in(build_pdf(objs, "/Root 1 0 R"));
    TempPath out;
    Region regions[2] = {{2, 90, 690, 100, 30}, {5.7f, 0, 0, 10, 10}};
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), regions, 2, 0, 0, 0), 1) << inkveil_last_error();
    Document doc;
    reload(out.path(), &doc);
    ASSERT_NE(doc_find(&doc, 41), nullptr);
    ASSERT_NE(doc_find(&doc, 42), nullptr);
    EXPECT_EQ(doc_find(&doc, 13), nullptr);  // page 2's old stream
    EXPECT_EQ(doc_find(&doc, 19), nullptr);  // page 5's old stream
    EXPECT_NE(doc_find(&doc, 11), nullptr);
    std::string bytes = testutil::inflate_streams(read_file(out.path()));
    EXPECT_FALSE(contains(bytes, "(page 2)"));
    EXPECT_TRUE(contains(bytes, "(page 3)"));
    EXPECT_TRUE(contains(bytes, "90.00 690.00 100.00 30.00 re f\n"));
    EXPECT_TRUE(contains(bytes, "trailer\n<< /Size 43 /Root 1 0 R >>"));
}

TEST(Pipeline, FailuresLeaveNoOutput) {
    TempFile good(testutil::simple_pdf({kSecretPage, kSecretPage, kSecretPage}));
    // A region list whose second record names page 0.
    {
        TempPath out;
        Region regions[3] = {{1, 0, 0, 5, 5}, {0, 0, 0, 5, 5}, {2, 0, 0, 5, 5}};
        EXPECT_EQ(inkveil_regions(good.path(), out.path(), regions, 3, 0, 0, 0), 0);
        EXPECT_STREQ(inkveil_last_error(), "page 0 in regions[1] is out of range (document has 3 pages)");
        EXPECT_FALSE(file_exists(out.path()));
    }
    // A page stream that cannot be decoded.
    {
        TempFile bad(build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                                {3, "<< /Type /Page /Contents 4 0 R >>"},
                                {4, stream_body("/Filter /DCTDecode", "xyz")}},
                               "/Root 1 0 R"));
        TempPath out;
        EXPECT_EQ(inkveil_text(bad.path(), out.path(), "secret", 0, 0, 0), 0);
        EXPECT_STREQ(inkveil_last_error(),
                     "the page 1 content stream (object 4) uses /DCTDecode, which this engine "
                     "cannot decode \xE2\x80\x94 the text was not redacted");
        EXPECT_FALSE(file_exists(out.path()));
        // A region redaction names what it did not do.
        Region r{1, 0, 0, 5, 5};
        EXPECT_EQ(inkveil_regions(bad.path(), out.path(), &r, 1, 0, 0, 0), 0);
        EXPECT_STREQ(inkveil_last_error(),
                     "the page 1 content stream (object 4) uses /DCTDecode, which this engine "
                     "cannot decode \xE2\x80\x94 no output written");
    }
    // Text the writer's own syntax holds cannot be verified away: the
    // redaction fails, and a file that was at the output path stays as it
    // was (api/output_file.h).
    {
        TempFile existing("old contents", "out.pdf");
        EXPECT_EQ(inkveil_text(good.path(), existing.path(), "endobj", 0, 0, 0), 0);
        EXPECT_EQ(std::string(inkveil_last_error()).rfind(
                      "redaction incomplete: the search text still appears in object 1 (\"", 0),
                  0u)
            << inkveil_last_error();
        EXPECT_EQ(read_file(existing.path()), "old contents");
        // "obj" is in every object header the writer emits.
        EXPECT_EQ(inkveil_text(good.path(), existing.path(), "obj", 0, 0, 0), 0);
        EXPECT_EQ(std::string(inkveil_last_error()).rfind(
                      "redaction incomplete: the search text still appears in the output file (\"", 0),
                  0u)
            << inkveil_last_error();
        EXPECT_EQ(read_file(existing.path()), "old contents");
    }
    {
        EXPECT_EQ(inkveil_text(good.path(), "/nonexistent/dir/out.pdf", "secret", 0, 0, 0), 0);
        EXPECT_STREQ(inkveil_last_error(),
                     "cannot open output file /nonexistent/dir/out.pdf for writing: No such file or directory");
    }
    // A directory is neither an input nor an output to remove.
    {
        TempPath dir("empty-dir");
        ASSERT_EQ(mkdir(dir.path(), 0700), 0);
        EXPECT_EQ(inkveil_text(dir.path(), "/nonexistent/out.pdf", "secret", 0, 0, 0), 0);
        EXPECT_EQ(std::string(inkveil_last_error()), "cannot open " + std::string(dir.path()) +
                                                         ": Is a directory");
        EXPECT_EQ(inkveil_count_matches(dir.path(), "secret"), -1);
        EXPECT_EQ(inkveil_text(good.path(), dir.path(), "endobj", 0, 0, 0), 0);
        struct stat st;
        EXPECT_EQ(stat(dir.path(), &st), 0);
        rmdir(dir.path());
    }
}

TEST(Pipeline, SharedAndManyContentStreams) {
    // Page 1 and page 2 share stream 5; only page 1 gets a region, so page 2
    // must keep the stream. Page 3 has 70 streams, all of which it replaces.
    std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] >>"},
                             {3, "<< /Type /Page /Contents [5 0 R] >>"},
                             {4, "<< /Type /Page /Contents 5 0 R >>"},
                             {5, stream_body("", "BT /F1 12 Tf 100 700 Td (shared words) Tj ET")}};
    std::string many;
    for (int i = 0; i < 70; i++) {
        many += std::to_string(100 + i) + " 0 R ";
        objs.push_back({100 + i, stream_body("", "BT (piece " + std::to_string(i) + ") Tj ET")});
    }
    objs.push_back({6, "<< /Type /Page /Contents [" + many + "] >>"});
    TempFile in(build_pdf(objs, "/Root 1 0 R"));
    TempPath out;
    Region regions[2] = {{1, 0, 0, 50, 50}, {3, 0, 0, 50, 50}};
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), regions, 2, 0, 0, 0), 1) << inkveil_last_error();
    Document doc;
    reload(out.path(), &doc);
    EXPECT_NE(doc_find(&doc, 5), nullptr);
    for (int i = 0; i < 70; i++) EXPECT_EQ(doc_find(&doc, 100 + i), nullptr) << i;
    EXPECT_EQ(inkveil_count_matches(out.path(), "shared words"), 2);
}

TEST(Pipeline, KeyInsideAStringDoesNotFailTheSanitiser) {
    // Removing /Metadata finds the name inside the /T string first and cuts
    // through the closing ">>"; that text is kept, it is not an allocation
    // failure.
    TempFile in(build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                           {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [9 0 R] /T (/Metadata <<) >>"},
                           {5, stream_body("", "BT (abc) Tj ET")},
                           {9, "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] >>"}},
                          "/Root 1 0 R"));
    TempPath out;
    EXPECT_EQ(inkveil_text(in.path(), out.path(), "abc", 0, 0, 0), 1) << inkveil_last_error();
}

// A page's inline annotations carry a /Contents of their own (a note's
// text) before the page's: the page's content is the one read and the one
// replaced, and the note keeps its text.
TEST(Pipeline, InlineAnnotationContentsIsNotThePages) {
    TempFile in(build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                           {3, "<< /Type /Page /Parent 2 0 R /Annots [<< /Type /Annot /Subtype /Text "
                               "/Rect [0 0 9 9] /Contents (a note) >>] /Contents 4 0 R >>"},
                           {4, stream_body("", kSecretPage)}},
                          "/Root 1 0 R"));
    TempPath out;
    ASSERT_EQ(inkveil_count_matches(in.path(), "secret"), 1) << inkveil_last_error();
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
    Document doc;
    reload(out.path(), &doc);
    char *page = obj_dict_text(&doc, doc_find(&doc, 3));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(contains(page, "/Contents (a note) >>] /Contents 5 0 R >>")) << page;
    free(page);
    const std::string bytes = testutil::inflate_streams(read_file(out.path()));
    EXPECT_TRUE(contains(bytes, "[(Top ) -3000 ( plan)] TJ"));
}

TEST(Pipeline, TilingPatternCellsAreRedactedLikeForms) {
    // Text painted through a tiling pattern shows on the page; it is found,
    // counted and blanked like text in a form.
    TempFile in(build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                           {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R"
                               " /Resources << /Pattern << /P1 5 0 R >> >> >>"},
                           {4, stream_body("", "/Pattern cs /P1 scn 0 0 612 792 re f")},
                           {5, stream_body("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1"
                                           " /BBox [0 0 100 20] /XStep 100 /YStep 20 /Filter /FlateDecode",
                                           testutil::zlib_compress("BT /Helvetica 8 Tf 2 6 Td (Tiled Bluebird) Tj ET"))}},
                          "/Root 1 0 R"));
    EXPECT_EQ(inkveil_count_matches(in.path(), "bluebird"), 1);
    TempPath out;
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "bluebird", 0, 0, 0), 1) << inkveil_last_error();
    EXPECT_EQ(inkveil_count_matches(out.path(), "bluebird"), 0);
    EXPECT_TRUE(contains(read_file(out.path()), "[(Tiled ) -4000] TJ"));
}

TEST(Pipeline, EveryInformationDictionaryGoes) {
    // The newest section is a cross-reference stream naming /Info 6; an older
    // classic trailer named /Info 5, and one named 7, a number now used by a
    // font, which stays.
    std::string f = "%PDF-1.5\n"
                    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n"
                    "3 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 7 0 R >> >> >>\nendobj\n"
                    "5 0 obj\n<< /Title (old secret title) >>\nendobj\n"
                    "6 0 obj\n<< /Author (new secret author) /Producer (x) >>\nendobj\n"
                    "7 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
                    "trailer\n<< /Root 1 0 R /Info 5 0 R >>\ntrailer\n<< /Root 1 0 R /Info 7 0 R >>\n";
    size_t x = f.size();
    f += "8 0 obj\n<< /Type /XRef /Root 1 0 R /Info 6 0 R /Size 9 /Length 0 >>\nstream\n\nendstream\nendobj\n"
         "startxref\n" + std::to_string(x) + "\n%%EOF\n";
    TempFile in(f);
    TempPath out;
    Region r{1, 0, 0, 10, 10};
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), &r, 1, 0, 0, 0), 1) << inkveil_last_error();
    Document doc;
    reload(out.path(), &doc);
    EXPECT_EQ(doc_find(&doc, 5), nullptr);
    EXPECT_EQ(doc_find(&doc, 6), nullptr);
    EXPECT_NE(doc_find(&doc, 7), nullptr);
    EXPECT_FALSE(contains(read_file(out.path()), "secret"));
}

TEST(Pipeline, WhatOnlyHiddenObjectsUsedGoesWithThem) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names 20 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Annots [30 0 R 33 0 R 35 0 R] >>"},
        // A bookmark whose title and action are objects of their own.
        {10, "<< /Type /Outlines /First 11 0 R >>"},
        {11, "<< /Title 12 0 R /A 13 0 R /Parent 10 0 R >>"},
        {12, "(bookmark secret)"},
        {13, "<< /S /URI /URI (http://secret.example) >>"},
        // An embedded-files name tree with an intermediate node, a file
        // Filespec dictionary without /Type and a file stream without /Type.
        {20, "<< /EmbeddedFiles 21 0 R >>"},
        {21, "<< /Kids [22 0 R] >>"},
        {22, "<< /Names [(a.txt) 23 0 R] /Limits [(a.txt) (a.txt)] >>"},
        {23, "<< /F (a.txt) /EF << /F 24 0 R >> >>"},
        {24, stream_body("", "attachment secret")},
        // A link with an action object, a note with an appearance stream, and
        // a widget that stays.
        {30, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A 31 0 R >>"},
        {31, "<< /S /URI /URI (http://secret.example/2) >>"},
        {33, "<< /Type /Annot /Subtype /FreeText /Rect [0 0 1 1] /AP << /N 34 0 R >> >>"},
        {34, stream_body("/Subtype /Form", "BT (note secret) Tj ET")},
        {35, "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /FT /Btn >>"},
    };
    TempFile in(build_pdf(objs, "/Root 1 0 R"));
    TempPath out;
    Region r{1, 500, 500, 10, 10};
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), &r, 1, 0, 0, 0), 1) << inkveil_last_error();
    Document doc;
    reload(out.path(), &doc);
    for (int64_t n : {10, 11, 12, 13, 20, 21, 22, 23, 24, 30, 31, 33, 34})
        EXPECT_EQ(doc_find(&doc, n), nullptr) << n;
    EXPECT_NE(doc_find(&doc, 35), nullptr);
    EXPECT_FALSE(contains(read_file(out.path()), "secret"));
}

TEST(Pipeline, SharedObjectsOfHiddenOnesStay) {
    // A stamp's appearance is also the page's form, a bookmark's action is
    // also a button's (a plain go-to: a script would go), a note's
    // /Contents names the page's content stream,
    // and an embedded-files node lists the catalog and a resource
    // dictionary: none of them may leave with the hidden objects.
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names 20 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources 6 0 R /Annots [30 0 R 31 0 R 32 0 R] >>"},
        {4, stream_body("", "BT /F1 12 Tf 10 10 Td (kept text) Tj ET /Fm1 Do")},
        {5, stream_body("/Type /XObject /Subtype /Form", "BT (form text) Tj ET")},
        {6, "<< /XObject << /Fm1 5 0 R >> >>"},
        {10, "<< /Type /Outlines /First 11 0 R >>"},
        {11, "<< /Title (b) /A 12 0 R /Parent 10 0 R >>"},
        {12, "<< /S /GoTo /D [3 0 R /Fit] >>"},
        {20, "<< /EmbeddedFiles 21 0 R >>"},
        {21, "<< /Kids [6 0 R 1 0 R] >>"},
        {30, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 1 1] /AP << /N 5 0 R >> >>"},
        {31, "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 1 1] /A 12 0 R >>"},
        {32, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /Contents 4 0 R >>"},
    };
    TempFile in(build_pdf(objs, "/Root 1 0 R"));
    TempPath out;
    Region r{1, 500, 500, 10, 10};
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), &r, 1, 0, 0, 0), 1) << inkveil_last_error();
    Document doc;
    reload(out.path(), &doc);
    for (int64_t n : {1, 2, 3, 5, 6, 12, 31}) EXPECT_NE(doc_find(&doc, n), nullptr) << n;
    for (int64_t n : {10, 11, 20, 21, 30, 32}) EXPECT_EQ(doc_find(&doc, n), nullptr) << n;
    EXPECT_EQ(inkveil_count_matches(out.path(), "kept text"), 1);
}

TEST(Pipeline, PatternsBehindAColourSpaceNameAndRegionsOnPatterns) {
    // The /Pattern colour-space name comes before the /Pattern resources.
    std::string cell = "BT /Helvetica 8 Tf 2 6 Td (Tiled Bluebird) Tj ET";
    TempFile in(build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                           {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /ColorSpace"
                               " << /CS0 [/Pattern /DeviceRGB] >> /Pattern << /P0 5 0 R >> >> >>"},
                           {4, stream_body("", "/CS0 cs 0 0 1 /P0 scn 0 0 612 500 re f")},
                           {5, stream_body("/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1"
                                           " /BBox [0 0 200 200] /XStep 200 /YStep 200",
                                           cell)}},
                          "/Root 1 0 R"));
    EXPECT_EQ(inkveil_count_matches(in.path(), "bluebird"), 1);
    TempPath out;
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "bluebird", 0, 0, 0), 1) << inkveil_last_error();
    std::string bytes = testutil::inflate_streams(read_file(out.path()));
    EXPECT_TRUE(contains(bytes, "[(Tiled ) -4000] TJ ET\nendstream"));  // removed, no cover in the cell
    // A region paints the page, never the repeated cell; the cell loses
    // the glyphs that show under it.
    Region r{1, 0, 0, 300, 300};
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), &r, 1, 0, 0, 0), 1) << inkveil_last_error();
    bytes = testutil::inflate_streams(read_file(out.path()));
    EXPECT_FALSE(contains(bytes, "Tiled")) << bytes;
    EXPECT_TRUE(contains(bytes, "] TJ ET\nendstream")) << bytes;
    EXPECT_TRUE(contains(bytes, "0.00 0.00 300.00 300.00 re f\n"));
}

TEST(Pipeline, TextInDeepFormsIsRemovedAndUnusedFormsAreLeftOut) {
    // Form 10 + k uses form 11 + k, twenty deep; only the innermost shows
    // the text, compressed, so the bytes of the output alone would not give
    // it away. The walk goes to any depth: counted, removed.
    std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                             {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << "
                                 "/XObject << /X 10 0 R >> >> >>"},
                             {4, stream_body("", "/X Do")}};
    for (int k = 0; k < 20; k++) {
        std::string content = k == 19 ? "BT /F1 9 Tf (deep secret) Tj ET" : "/X Do";
        std::string res = k == 19 ? "" : " /Resources << /XObject << /X " + std::to_string(11 + k) + " 0 R >> >>";
        objs.push_back({10 + k, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Filter "
                                            "/FlateDecode" + res,
                                            testutil::zlib_compress(content))});
    }
    // A form no page uses is not written at all.
    objs.push_back({40, stream_body("/Subtype /Form /Filter /FlateDecode",
                                    testutil::zlib_compress("BT (orphan secret) Tj ET"))});
    TempFile in(build_pdf(objs, "/Root 1 0 R"));
    EXPECT_EQ(inkveil_count_matches(in.path(), "secret"), 1);
    TempPath out;
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
    EXPECT_EQ(inkveil_count_matches(out.path(), "secret"), 0);
    EXPECT_EQ(inkveil_count_matches(out.path(), "deep"), 1);
    Document doc;
    reload(out.path(), &doc);
    EXPECT_NE(doc_find(&doc, 29), nullptr);
    EXPECT_EQ(doc_find(&doc, 40), nullptr);
}

TEST(Pipeline, RewrittenStreamsAreCompressedAndStillChecked) {
    // A page and a form it paints, each with a match the rewriter removes
    // and the same word in an inline image's data, which it leaves alone:
    // image samples are no text. Written compressed, the streams are read
    // back decoded; the word shown is gone from both.
    const std::string shown = "BT /F1 12 Tf 10 10 Td (a secret) Tj ET\n";
    const std::string image = "BI /W 6 /H 1 /BPC 8 /CS /G ID secret EI\n";
    auto file = [&](const std::string &page, const std::string &form) {
        return build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                              "/Resources << /XObject << /Fm1 5 0 R >> >> >>"},
                          {4, stream_body("", page + "q /Fm1 Do Q\n")},
                          {5, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", form)}},
                         "/Root 1 0 R");
    };
    struct Case {
        std::string page, form;
    } cases[] = {
        {shown + image, shown},
        {shown, shown + image},
    };
    for (const Case &c : cases) {
        TempFile in(file(c.page, c.form));
        TempPath out;
        ASSERT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
        EXPECT_EQ(inkveil_count_matches(out.path(), "secret"), 0);
    }
    // A string no operator shows is in the file all the same: it loses the
    // word, as a dictionary string does.
    {
        TempFile in(file(shown + "(my secret) BX EX\n", shown));
        TempPath out;
        ASSERT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
    }

    // The same appearance of a link, which the sanitiser removes with its
    // annotation: it is not in the output, so it refuses nothing.
    {
        TempFile in(build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                   "/Annots [6 0 R] >>"},
                               {4, stream_body("", shown)},
                               {5, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                                               shown + image)},
                               {6, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /AP << /N 5 0 R >> >>"}},
                              "/Root 1 0 R"));
        TempPath out;
        EXPECT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
        EXPECT_FALSE(contains(read_file(out.path()), "/Link"));
    }

    // Without the inline images the redaction succeeds; both rewritten
    // streams are written with /FlateDecode, and inflated they hold the
    // text with the match removed and the cover.
    TempFile in(file(shown, shown));
    TempPath out;
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
    const std::string bytes = read_file(out.path());
    const std::string inflated = testutil::inflate_streams(bytes);
    size_t filters = 0;
    for (size_t at = bytes.find("/Filter /FlateDecode"); at != std::string::npos;
         at = bytes.find("/Filter /FlateDecode", at + 1))
        filters++;
    EXPECT_EQ(filters, 2u);
    EXPECT_FALSE(contains(inflated, "secret"));
    EXPECT_TRUE(contains(inflated, "[(a ) -3000] TJ")) << inflated;
    EXPECT_TRUE(contains(inflated, " re f"));
    EXPECT_EQ(inkveil_count_matches(out.path(), "secret"), 0);
}

// Comments are white space wherever the file's syntax is read: after an
// object's header, inside dictionaries and arrays, in the trailer. A page
// whose content object opens with a comment keeps its text through a region
// redaction elsewhere, and counting and text redaction find it.
TEST(Pipeline, CommentsAreWhiteSpace) {
    const std::string page = "BT /F1 24 Tf 100 100 Td (Hello, world!) Tj ET";
    std::vector<Obj> objs = {
        {1, "% the catalog\n<< /Type /Catalog % (not a string\n /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ % 9 0 R\n 3 0 R ] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R % /Contents 9 0 R\n /MediaBox [0 0 612 792]"
            " /Contents [ 4 0 R % ]\n ] >>"},
        {4, "  % page content\n" + stream_body("", page)},
    };
    TempFile in(build_pdf(objs, "% a comment\n/Root 1 0 R"));
    EXPECT_EQ(inkveil_count_matches(in.path(), "Hello"), 1) << inkveil_last_error();
    TempPath out;
    ASSERT_EQ(inkveil_region(in.path(), out.path(), 1, 500, 700, 10, 10, 0, 0, 0), 1)
        << inkveil_last_error();
    EXPECT_EQ(inkveil_count_matches(out.path(), "Hello"), 1) << inkveil_last_error();
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "Hello", 0, 0, 0), 1) << inkveil_last_error();
    EXPECT_EQ(inkveil_count_matches(out.path(), "world"), 1);
    EXPECT_EQ(inkveil_count_matches(out.path(), "Hello"), 0);
}

// A page tree that loses pages fails every operation, rather than giving an
// output (or a count) without them: a /Kids entry naming an object the file
// does not hold, nodes deeper than the walk goes, a node whose dictionary is
// damaged.
TEST(Pipeline, APageTreeThatLosesPagesFails) {
    std::vector<Obj> missing = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
        {4, stream_body("", "BT (one) Tj ET")},
    };
    TempFile a(build_pdf(missing, "/Root 1 0 R"));
    std::vector<Obj> deep = {{1, "<< /Type /Catalog /Pages 10 0 R >>"},
                             {3, "<< /Type /Page /Contents 4 0 R >>"},
                             {4, stream_body("", "BT (one) Tj ET")}};
    // Node 10 holds the page and the first of a chain of 70 nodes, the last
    // of which holds the page again.
    for (int i = 0; i < 70; i++) {
        const int n = 10 + i;
        deep.push_back({n, "<< /Type /Pages /Kids [" + std::string(i == 0 ? "3 0 R " : "") +
                               std::to_string(i == 69 ? 3 : n + 1) + " 0 R] >>"});
    }
    TempFile b(build_pdf(deep, "/Root 1 0 R"));
    // A node whose "<<" became "<" and another byte: readers cannot use it.
    missing[1] = {2, "<\x12 /Type /Pages /Kids [3 0 R] /Count 1 >>"};
    TempFile c(build_pdf(missing, "/Root 1 0 R"));
    const std::string want_a = "the page tree names object 9, which the file does not hold: ";
    const std::string want_b = "the page tree is nested deeper than 64 levels: ";
    const std::string want_c = "the page tree node (object 2) has a dictionary that does not close: ";
    // A kid glued to a stray byte is no reference, and the root's /Count
    // shows the page it stood for is missing.
    missing[1] = {2, "<< /Type /Pages /Kids [3 0 R \xBF" "3 0 R] /Count 2 >>"};
    TempFile d(build_pdf(missing, "/Root 1 0 R"));
    const std::string want_d = "the page tree leads to 1 of the 2 pages it says it holds: ";
    // A catalog that does not close, and no other: the output would have
    // no /Root a reader can use.
    missing[0] = {1, "<< /Type /Catalog /Pages 2 0 R "};
    missing[1] = {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
    TempFile e(build_pdf(missing, "/Root 1 0 R"));
    const std::string want_e = "the trailer's /Root names object 1, which is no whole catalog "
                               "dictionary with a page tree, and the file holds no other: ";
    for (const auto &[file, want] : {std::pair{a.path(), want_a}, std::pair{b.path(), want_b},
                                     std::pair{c.path(), want_c}, std::pair{d.path(), want_d},
                                     std::pair{e.path(), want_e}}) {
        SCOPED_TRACE(want);
        TempPath out;
        EXPECT_EQ(inkveil_count_matches(file, "one"), -1);
        EXPECT_EQ(std::string(inkveil_last_error()), want + file);
        EXPECT_EQ(inkveil_text(file, out.path(), "one", 0, 0, 0), 0);
        EXPECT_EQ(std::string(inkveil_last_error()), want + file);
        EXPECT_EQ(inkveil_region(file, out.path(), 1, 0, 0, 10, 10, 0, 0, 0), 0);
        EXPECT_FALSE(file_exists(out.path()));
    }
}

// Page-tree nodes say how many pages they hold: a /Count that is wrong,
// missing or no number is written as the pages found below the node.
TEST(Pipeline, PageTreeCountsAreThePagesFound) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count null >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
        {4, stream_body("", "BT (one) Tj ET")},
        {6, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 9 >>"},
        {7, "<< /Type /Page /Parent 6 0 R /Contents 4 0 R >>"},
        {8, "<< /Type /Page /Parent 6 0 R /Contents 4 0 R >>"},
    };
    TempFile in(build_pdf(objs, "/Root 1 0 R"));
    TempPath out;
    ASSERT_EQ(inkveil_region(in.path(), out.path(), 1, 0, 0, 10, 10, 0, 0, 0), 1)
        << inkveil_last_error();
    const std::string bytes = read_file(out.path());
    EXPECT_TRUE(contains(bytes, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 >>")) << bytes;
    EXPECT_TRUE(contains(bytes, "/Kids [7 0 R 8 0 R] /Count 2 >>")) << bytes;
}

// A kid whose /Type is damaged is still a page, as readers take it: its
// text is counted and redacted, and the output keeps it. A kid that is the
// catalog stands for no page anyone can show, and fails the call.
TEST(Pipeline, KidsWithoutTheirTypeArePages) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
        {4, stream_body("", "BT (one secret) Tj ET")},
        {5, "<< /Ty\xFF" "e /Page /Parent 2 0 R /Contents 6 0 R >>"},
        {6, stream_body("", "BT (two secret) Tj ET")},
    };
    TempFile in(build_pdf(objs, "/Root 1 0 R"));
    EXPECT_EQ(inkveil_count_matches(in.path(), "secret"), 2) << inkveil_last_error();
    TempPath out;
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
    Document doc;
    reload(out.path(), &doc);
    EXPECT_EQ(doc.page_count, 2);
    EXPECT_EQ(inkveil_count_matches(out.path(), "two"), 1);

    objs[1] = {2, "<< /Type /Pages /Kids [3 0 R 1 0 R] /Count 2 >>"};
    TempFile cat(build_pdf(objs, "/Root 1 0 R"));
    EXPECT_EQ(inkveil_count_matches(cat.path(), "secret"), -1);
    EXPECT_EQ(std::string(inkveil_last_error()),
              "the page tree names object 1, which is neither a page nor a page tree node: " +
                  std::string(cat.path()));
}

// A form drawn at two places on a page (and once on another), with a
// region over one of its places: the covered place draws a copy of the
// form without the glyphs under the region, the other places keep the
// original, and the region is painted by the page only, never into a form.
// Glyphs of the page under the region go too; those beside it stay.
TEST(Pipeline, RegionOverOnePlaceOfAFormDrawnTwice) {
    const std::string form = "BT /F1 10 Tf 0 0 Td (Bluebird) Tj ET";
    TempFile in(build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>"},
                           {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                               " /Resources 6 0 R >>"},
                           {4, stream_body("", "q 1 0 0 1 100 700 cm /Fm1 Do Q q 1 0 0 1 100 300 cm /Fm1 Do Q "
                                               "BT /F1 10 Tf 100 690 Td (Robin) Tj 300 0 Td (Wren) Tj ET")},
                           {5, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources 6 0 R", form)},
                           {6, "<< /Font << /F1 8 0 R >> /XObject << /Fm1 5 0 R >> >>"},
                           {7, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R /Resources 6 0 R >>"},
                           {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
                           {9, stream_body("", "/Fm1 Do")}},
                          "/Root 1 0 R"));
    EXPECT_EQ(inkveil_count_matches(in.path(), "bluebird"), 1);  // the form, counted once
    TempPath out;
    Region r{1, 90, 680, 100, 40};  // over the upper place and over Robin
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), &r, 1, 0, 0, 0), 1) << inkveil_last_error();
    EXPECT_EQ(inkveil_count_matches(out.path(), "bluebird"), 1);  // the original, once
    EXPECT_EQ(inkveil_count_matches(out.path(), "robin"), 0);
    EXPECT_EQ(inkveil_count_matches(out.path(), "wren"), 1);
    // The page paints the region; the forms keep no cover of their own.
    Document doc;
    reload(out.path(), &doc);
    GrowBuf page;
    int64_t nums[8];
    int count = 0, failed = 0;
    const ObjectEntry *p1 = doc_find(&doc, doc.pages[0].num);
    ASSERT_GE(get_page_content(&doc, p1, &page, nums, 8, &count, 1, "", &failed), 0);
    const std::string ps(reinterpret_cast<char *>(page.data), static_cast<size_t>(page.length));
    EXPECT_TRUE(contains(ps, "90.00 680.00 100.00 40.00 re f"));
    EXPECT_TRUE(contains(ps, "q 1 0 0 1 100 700 cm /IvCopy5 Do Q q 1 0 0 1 100 300 cm /Fm1 Do Q")) << ps;
    ResourceRef res;
    ResValue v;
    ASSERT_TRUE(page_resources(&doc, p1, &res));
    ASSERT_TRUE(resource_lookup(&doc, res, "XObject", reinterpret_cast<const uint8_t *>("IvCopy5"), 7, &v));
    for (const int64_t n : {int64_t{5}, v.num}) {
        GrowBuf scratch;
        int64_t len = 0;
        const uint8_t *f = decode_stream_obj(&doc, doc_find(&doc, n), &scratch, &len, "form", "", &failed);
        ASSERT_NE(f, nullptr);
        const std::string fs(reinterpret_cast<const char *>(f), static_cast<size_t>(len));
        EXPECT_FALSE(contains(fs, "re f")) << fs;
        EXPECT_EQ(contains(fs, "Bluebird"), n == 5) << fs;
    }
}

// A region over a widget removes the glyphs under it from every appearance
// the widget has (the normal one, the rollover and down ones, each state
// of a check box), not only from its normal appearance; a widget beside
// the region keeps all of its own.
TEST(Pipeline, RegionOverAWidgetReachesEveryAppearance) {
    const std::string shown = "BT /F1 10 Tf 2 5 Td (Bluebird) Tj ET";
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources 6 0 R";
    TempFile in(build_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R 15 0 R] >> >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
             " /Resources 6 0 R /Annots [8 0 R 9 0 R 15 0 R] >>"},
         {4, stream_body("", "BT /F1 10 Tf 300 300 Td (Robin) Tj ET")},
         {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
         {6, "<< /Font << /F1 5 0 R >> >>"},
         {8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [100 600 200 620]"
             " /AP << /N 10 0 R /D 11 0 R >> >>"},
         {9, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [100 500 200 520] /AS /Yes"
             " /AP 16 0 R >>"},
         {10, stream_body(form, shown)},
         {11, stream_body(form, shown)},
         {12, stream_body(form, shown)},
         {13, stream_body(form, shown)},
         {14, stream_body(form, shown)},
         {15, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (c) /Rect [400 100 500 120]"
              " /AP << /N 17 0 R /R 18 0 R >> >>"},
         {16, "<< /N << /Yes 12 0 R /Off 13 0 R >> /R 14 0 R >>"},
         {17, stream_body(form, shown)},
         {18, stream_body(form, shown)}},
        "/Root 1 0 R"));
    EXPECT_EQ(inkveil_count_matches(in.path(), "bluebird"), 7);
    TempPath out;
    Region r{1, 90, 490, 120, 140};  // over the first two widgets
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), &r, 1, 0, 0, 0), 1) << inkveil_last_error();
    EXPECT_EQ(inkveil_count_matches(out.path(), "bluebird"), 2);  // the third widget's two
    EXPECT_EQ(inkveil_count_matches(out.path(), "robin"), 1);
}
