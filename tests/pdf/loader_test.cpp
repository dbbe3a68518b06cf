// The loader, the object table and the page tree, on small hand-made files.
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"
#include "pdf/pagetree.h"
#include "support/testutil.h"

using namespace inkveil;
using testutil::build_pdf;
using testutil::Obj;
using testutil::stream_body;
using testutil::TempFile;
using testutil::zlib_compress;

namespace {

// Loads bytes through a temporary file; returns doc_load's result.
int load(const std::string &bytes, Document *doc) {
    TempFile f(bytes);
    return doc_load(f.path(), doc);
}

std::string load_error(const std::string &bytes, std::string *path_out = nullptr) {
    TempFile f(bytes);
    Document doc;
    EXPECT_EQ(doc_load(f.path(), &doc), -1);
    EXPECT_EQ(doc.objects, nullptr);
    EXPECT_EQ(doc.data, nullptr);
    if (path_out) *path_out = f.path();
    return std::string(g_err) + "|" + f.path();
}

std::string text_of(const ObjectEntry *e, const Document &doc) {
    if (e->in_objstm) return std::string(reinterpret_cast<const char *>(e->objstm_text), e->objstm_text_len);
    char *t = obj_dict_text(&doc, e);
    std::string s = t ? t : "";
    free(t);
    return s;
}

std::string catalog_and_pages(const std::string &kids = "3 0 R") {
    return "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n";
}

}  // namespace

// The loader does not decrypt: it notes which trailer names /Encrypt (on
// the cross-reference chain or off it, the newest one) and leaves the page
// tree for after the decryption.
TEST(Loader, NotesEncryption) {
    const std::string off_chain = catalog_and_pages() + "trailer\n<< /Root 1 0 R /Encrypt 9 0 R >>\n" +
                                  catalog_and_pages() + "trailer\n<< /Root 1 0 R >>\n";
    const std::string on_chain = build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                            {3, "<< /Type /Page /Parent 2 0 R >>"}},
                                           "/Root 1 0 R /Info 7 0 R /Encrypt 8 0 R");
    for (const std::string &f : {off_chain, on_chain}) {
        Document doc;
        ASSERT_EQ(load(f, &doc), 0) << g_err;
        EXPECT_EQ(doc.encryption.present, 1);
        EXPECT_EQ(doc.page_count, 0);
        ASSERT_GE(doc.encryption.trailer_start, 0);
        std::string t = f.substr(static_cast<size_t>(doc.encryption.trailer_start),
                                 static_cast<size_t>(doc.encryption.trailer_end - doc.encryption.trailer_start));
        EXPECT_EQ(t.rfind("<<", 0), 0u) << t;
        EXPECT_NE(t.find("/Encrypt"), std::string::npos) << t;
    }
    Document doc;
    ASSERT_EQ(load(on_chain, &doc), 0);
    EXPECT_EQ(doc.encryption.trailer_info, 7);
    // A plain file notes nothing.
    Document plain;
    ASSERT_EQ(load(build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] >>"}},
                             "/Root 1 0 R"),
                   &plain),
              0);
    EXPECT_EQ(plain.encryption.present, 0);
}

TEST(Loader, Failures) {
    {
        std::string r = load_error("");
        std::string path = r.substr(r.find('|') + 1);
        EXPECT_EQ(r.substr(0, r.find('|')), "empty input file: " + path);
    }
    {
        std::string r = load_error("just some text, no objects\n");
        EXPECT_EQ(r.substr(0, r.find('|')), "no PDF objects found in " + r.substr(r.find('|') + 1));
    }
    {
        std::string f = "%PDF-1.4\n500 0 obj\n<< >>\nendobj\n";
        f.resize(300, ' ');
        std::string r = load_error(f);
        EXPECT_EQ(r.substr(0, r.find('|')), "object number 500 out of range for a 300-byte file");
    }
    Document doc;
    EXPECT_EQ(doc_load(nullptr, &doc), -1);
    EXPECT_STREQ(g_err, "NULL path argument");
    EXPECT_EQ(doc_load("/nonexistent/dir/x.pdf", &doc), -1);
    EXPECT_STREQ(g_err, "cannot open /nonexistent/dir/x.pdf: No such file or directory");
    doc_free(&doc);
    doc_free(&doc);
}

TEST(Loader, TrailersAndCatalog) {
    // No startxref: the catalog is found by its name, there is no info.
    {
        Document doc;
        ASSERT_EQ(load("%PDF-1.4\n" + catalog_and_pages() + "4 0 obj\n<< /Title (x) >>\nendobj\n", &doc), 0);
        EXPECT_EQ(doc.root_obj, 1);
        EXPECT_EQ(doc.info_obj, -1);
        ASSERT_EQ(doc.page_count, 1);
        EXPECT_EQ(doc.pages[0].num, 3);
    }
    // An incremental update: the second trailer's /Root and /Info win.
    {
        std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                                 {3, "<< /Type /Page >>"},
                                 {4, "<< /Title (a) >>"}};
        std::string f = build_pdf(objs, "/Root 1 0 R /Info 4 0 R");
        size_t x1 = f.find("xref");
        f += "5 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n6 0 obj\n<< /Title (b) >>\nendobj\n";
        size_t x2 = f.size();
        f += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Root 5 0 R /Info 6 0 R /Prev " +
             std::to_string(x1) + " >>\nstartxref\n" + std::to_string(x2) + "\n%%EOF\n";
        Document doc;
        ASSERT_EQ(load(f, &doc), 0);
        EXPECT_EQ(doc.root_obj, 5);
        EXPECT_EQ(doc.info_obj, 6);
    }
    // A trailer /Root naming a missing object falls back to the /Catalog search.
    {
        Document doc;
        ASSERT_EQ(load(build_pdf({{2, "<< /Type /Pages /Kids [3 0 R] >>"},
                                  {3, "<< /Type /Page >>"},
                                  {7, "<< /Type /Catalog /Pages 2 0 R >>"}},
                                 "/Root 9 0 R"),
                       &doc),
                  0);
        EXPECT_EQ(doc.root_obj, 7);
        EXPECT_EQ(doc.page_count, 1);
    }
    // Only cross-reference streams: /Root and /Info from the newest, /Prev
    // followed.
    {
        std::string f = "%PDF-1.5\n" + catalog_and_pages();
        size_t prev = f.size();
        f += "8 0 obj\n<< /Type /XRef /Root 1 0 R /Info 3 0 R /Size 9 /Length 0 >>\nstream\n\nendstream\nendobj\n";
        size_t x = f.size();
        f += "9 0 obj\n<< /Type /XRef /Prev " + std::to_string(prev) +
             " /Size 10 /Length 0 >>\nstream\n\nendstream\nendobj\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
        Document doc;
        ASSERT_EQ(load(f, &doc), 0);
        EXPECT_EQ(doc.root_obj, 1);
        EXPECT_EQ(doc.info_obj, 3);
    }
    // A catalog without /Pages, or with /Pages 0 0 R, loads without pages.
    for (const char *cat : {"<< /Type /Catalog >>", "<< /Type /Catalog /Pages 0 0 R >>"}) {
        Document doc;
        ASSERT_EQ(load(build_pdf({{1, cat}, {3, "<< /Type /Page >>"}}, "/Root 1 0 R"), &doc), 0);
        EXPECT_EQ(doc.page_count, 0);
    }
}

TEST(ObjectTable, HeaderScan) {
    struct Case {
        std::string file;
        int64_t want_num;  // -1: no object found
        int64_t want_gen;
    } cases[] = {
        {"12 0 obj\n<< >>\nendobj\n", 12, 0},
        {"x 12  0\r\nobj\n<< >>\nendobj\n", 12, 0},
        {"120 obj\n<< >>\nendobj\n", -1, 0},
        {"x 12 0obj\n<< >>\nendobj\n", -1, 0},
        {"x 0 0 obj\n<< >>\nendobj\n", -1, 0},
        {"x 7 3 obj 42 endobj\n", 7, 3},
        {"x 99999999999999999999999 0 obj << >> endobj\n", -1, 0},
        {"x 5 0 obj << /A 1 ", -1, 0},  // never closed, no endobj
    };
    for (const Case &c : cases) {
        Document doc;
        int r = load(c.file, &doc);
        if (c.want_num < 0) {
            EXPECT_EQ(r, -1) << c.file;
            continue;
        }
        ASSERT_EQ(r, 0) << c.file << g_err;
        ASSERT_EQ(doc.object_count, 1) << c.file;
        EXPECT_EQ(doc.objects[0].num, c.want_num);
        EXPECT_EQ(doc.objects[0].gen, c.want_gen);
    }
    // A dictionary object directly followed by the next header ends at its ">>".
    Document doc;
    std::string f = "1 0 obj\n<< /A 1 >>\n2 0 obj\n<< /B 2 >>\nendobj\n";
    ASSERT_EQ(load(f, &doc), 0);
    ASSERT_EQ(doc.object_count, 2);
    EXPECT_EQ(doc.objects[0].endobj_off, static_cast<int64_t>(f.find(">>") + 2));
    EXPECT_EQ(doc.objects[1].endobj_off, static_cast<int64_t>(f.find("endobj")));
}

TEST(ObjectTable, StreamExtents) {
    struct Case {
        std::string after_kw;  // bytes after "stream"
        size_t data_offset;    // where the data starts, counted from after the keyword
    } eols[] = {{"\r\nDATA", 2}, {"\nDATA", 1}, {"\rDATA", 1}, {"  \nDATA", 3}, {" DATA", 1}};
    for (const Case &c : eols) {
        std::string head = "1 0 obj\n<< /Length 4 >>\nstream";
        std::string f = head + c.after_kw + "\nendstream\nendobj\n";
        Document doc;
        ASSERT_EQ(load(f, &doc), 0);
        EXPECT_EQ(doc.objects[0].data_start, static_cast<int64_t>(head.size() + c.data_offset));
        EXPECT_EQ(doc.objects[0].data_end, doc.objects[0].data_start + 4);
    }
    // An indirect /Length.
    {
        // White space after the length (more than the end of line before
        // "endstream"): the length holds.
        std::string f = "1 0 obj\n<< /Length 10 0 R >>\nstream\nABCD\n \t\nendstream\nendobj\n"
                        "10 0 obj 4 endobj\n";
        f.resize(f.size() + 20, ' ');
        Document doc;
        ASSERT_EQ(load(f, &doc), 0);
        const ObjectEntry *e = doc_find(&doc, 1);
        EXPECT_EQ(e->data_end - e->data_start, 4);
    }
    // A /Length short of the data runs on to this stream's "endstream" (its
    // end of line left out), as readers find it; not when another object
    // begins before the keyword, whose stream that is.
    {
        struct Short {
            std::string body;
            int64_t data_len;
        } shorts[] = {
            {"<< /Length 3 >>\nstream\nABCDEFG\r\nendstream\nendobj\n", 7},
            {"<< /Length 3 >>\nstream\nABC DEFG\rendstream\nendobj\n", 8},
            {"<< /Length 3 >>\nstream\nABC\r\nendstream\nendobj\n", 3},
            {"<< /Length 3 >>\nstream\nABC\nendobj\n2 0 obj\n<< /Length 1 >>\nstream\nX\n"
             "endstream\nendobj\n",
             3},
        };
        for (const Short &c : shorts) {
            Document doc;
            ASSERT_EQ(load("1 0 obj\n" + c.body, &doc), 0);
            const ObjectEntry *e = doc_find(&doc, 1);
            EXPECT_EQ(e->data_end - e->data_start, c.data_len) << c.body;
        }
    }
    // A /Length beyond the end of the file falls back to "endstream".
    {
        std::string f = "1 0 obj\n<< /Length 99999 >>\nstream\nABCDEFG\nendstream\nendobj\n";
        Document doc;
        ASSERT_EQ(load(f, &doc), 0);
        EXPECT_EQ(doc.objects[0].data_end, static_cast<int64_t>(f.find("endstream")));
    }
}

TEST(ObjectTable, SelectionAndObjectStreams) {
    // The later plain copy wins; a plain copy beats a member read later.
    std::string members = "1 0 5 30 <</Type/Catalog/Pages 2 0 R>> <</Member/Five>>";
    std::string objstm = zlib_compress(members);
    std::vector<Obj> objs = {{5, "<< /Plain /Early >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                             {3, "<< /Type /Page >>"},
                             {5, "<< /Plain /Late >>"},
                             {9, stream_body("/Type /ObjStm /N 2 /First 9 /Filter /FlateDecode", objstm)}};
    Document doc;
    ASSERT_EQ(load(build_pdf(objs, "/Root 1 0 R"), &doc), 0) << g_err;
    EXPECT_EQ(text_of(doc_find(&doc, 5), doc), "<< /Plain /Late >>");
    ASSERT_NE(doc_find(&doc, 1), nullptr);
    EXPECT_TRUE(doc_find(&doc, 1)->in_objstm);
    EXPECT_EQ(doc_find(&doc, 9), nullptr);  // the container itself is not kept
    EXPECT_EQ(doc.object_count, 4);
    EXPECT_EQ(doc.root_obj, 1);
    EXPECT_EQ(doc.page_count, 1);
    EXPECT_EQ(doc.highest_obj, 5);

    // Object streams that yield no members: bad /N, no /First, a lying /N,
    // and data that would inflate past its fixed room; and unfiltered ones.
    std::string bomb = zlib_compress(std::string(200000, ' ') + "1 0 <<>>");
    struct Case {
        std::string dict;
        std::string data;
        int64_t want_members;
    } cases[] = {
        {"/Type /ObjStm /N 0 /First 4 /Filter /FlateDecode", zlib_compress("1 0 <<>>"), 0},
        {"/Type /ObjStm /N 100001 /First 4 /Filter /FlateDecode", zlib_compress("1 0 <<>>"), 0},
        {"/Type /ObjStm /N 1 /Filter /FlateDecode", zlib_compress("1 0 <<>>"), 0},
        // A lying /N: the reads past the real pairs fail, so the last real
        // member's end is taken from a failed read and it is skipped.
        {"/Type /ObjStm /N 50 /First 8 /Filter /FlateDecode", zlib_compress("1 0 4 5 <<>> <<>>"), 1},
        {"/Type /ObjStm /N 2 /First 8 /Filter /FlateDecode", zlib_compress("1 0 4 5 <<>> <<>>"), 2},
        {"/Type /ObjStm /N 1 /First 200000 /Filter /FlateDecode", bomb, 0},
        // Without a filter the members are read as they stand (compressed
        // data read so gives none).
        {"/Type /ObjStm /N 2 /First 8", "1 0 4 5 <<>> <<>>", 2},
        {"/Type /ObjStm /N 2 /First 8", zlib_compress("1 0 4 5 <<>> <<>>"), 0},
    };
    for (const Case &c : cases) {
        Document d;
        ASSERT_EQ(load(build_pdf({{20, "<< /Other 1 >>"}, {21, stream_body(c.dict, c.data)}}, ""), &d), 0);
        int64_t members = 0;
        for (int32_t i = 0; i < d.object_count; i++) members += d.objects[i].in_objstm;
        EXPECT_EQ(members, c.want_members) << c.dict;
        EXPECT_EQ(doc_find(&d, 21), nullptr) << c.dict;
    }

    // A header with a number above the cap is dropped.
    Document big;
    std::string f = "1 0 obj << /A 1 >> endobj\n8388608 0 obj << >> endobj\n";
    f.resize(9000000, ' ');
    ASSERT_EQ(load(f, &big), 0);
    EXPECT_EQ(big.object_count, 1);
    EXPECT_EQ(big.highest_obj, 1);
}

// Object streams read as the file is scanned: copies of a number count
// once (the newest is kept as they are read, older ones swept out), and
// more distinct numbers than the cap refuse the file instead of holding
// every copy until selection.
TEST(ObjectTable, ObjectStreamMembersAreBoundedAsTheyAreRead) {
    auto objstm = [](int64_t first_num, int64_t count, const std::string &text) {
        std::string index;
        for (int64_t k = 0; k < count; k++) index += std::to_string(first_num + k) + " 0 ";
        return stream_body("/Type /ObjStm /N " + std::to_string(count) + " /First " + std::to_string(index.size()) +
                               " /Filter /FlateDecode",
                           zlib_compress(index + text));
    };
    // Fifteen streams of the same 100,000 numbers: more than a million dead
    // copies, so the sweep runs; the last stream's copy of each wins.
    std::vector<Obj> same;
    for (int i = 0; i < 15; i++) same.push_back({300000 + i, objstm(1, 100000, "(copy " + std::to_string(i) + ")")});
    Document doc;
    ASSERT_EQ(load(build_pdf(same, ""), &doc), 0) << g_err;
    EXPECT_EQ(doc.object_count, 100000);
    EXPECT_EQ(text_of(doc_find(&doc, 100000), doc), "(copy 14)");
    EXPECT_EQ(text_of(doc_find(&doc, 99999), doc), "");

    std::vector<Obj> distinct;
    for (int i = 0; i < 21; i++) distinct.push_back({3000000 + i, objstm(1 + i * 100000, 100000, "null")});
    Document big;
    EXPECT_EQ(load(build_pdf(distinct, ""), &big), -1);
    EXPECT_STREQ(g_err, "the file's object streams hold more than 2097152 objects, more than inkveil reads");
}

TEST(PageTree, Walk) {
    struct Case {
        std::vector<Obj> objs;
        std::vector<int64_t> pages;
        int inline_kids;
    };
    std::vector<Case> cases = {
        // A root that is itself a page.
        {{{1, "<< /Type /Catalog /Pages 3 0 R >>"}, {3, "<< /Type /Page >>"}}, {3}, 0},
        // Written order, a bare number, a page listed twice (kept once). A
        // bare number directly followed by another is read as its generation.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [4 0 R 7 R 5 0 R 4 0 R 9 5] >>"},
          {9, "<< /Type /Page >>"},
          {4, "<< /Type /Page >>"}, {5, "<< /Type /Page >>"}, {7, "<< /Type /Page >>"}},
         {4, 7, 5, 9}, 0},
        // /Kids naming an array object.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids 6 0 R >>"},
          {6, "[5 0 R 4 0 R]"},
          {4, "<< /Type /Page >>"}, {5, "<< /Type /Page >>"}},
         {5, 4}, 0},
        // A bare word is stepped over whole: its digit is no kid, and the
        // reference after it still is.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [4 0 R x5 7 0 R] >>"},
          {4, "<< /Type /Page >>"}, {5, "<< /Type /Page >>"}, {7, "<< /Type /Page >>"}},
         {4, 7}, 0},
        // A sign is stepped over alone, and the number after it read.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [-4 0 R] >>"},
          {4, "<< /Type /Page >>"}},
         {4}, 0},
        // A cycle and a node without /Type; an interior node listed twice is walked once.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Kids [3 0 R 3 0 R] >>"},
          {3, "<< /Type /Pages /Kids [2 0 R 4 0 R] >>"},
          {4, "<< /Type /Page >>"}},
         {4}, 0},
        // An inline page dictionary: nothing from that node.
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [ 4 0 R << /Type /Page >> ] >>"},
          {4, "<< /Type /Page >>"}},
         {}, 1},
    };
    for (const Case &c : cases) {
        Document doc;
        ASSERT_EQ(load(build_pdf(c.objs, "/Root 1 0 R"), &doc), 0);
        std::vector<int64_t> got;
        for (int64_t i = 0; i < doc.page_count; i++) got.push_back(doc.pages[i].num);
        EXPECT_EQ(got, c.pages);
        EXPECT_EQ(doc.inline_kids, c.inline_kids != 0);
    }
    // A chain 70 levels deep: pages below depth 64 are not reached.
    for (int depth : {64, 65}) {
        std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
        for (int i = 0; i < depth; i++)
            objs.push_back({2 + i, "<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] >>"});
        objs.push_back({2 + depth, "<< /Type /Page >>"});
        for (int i = depth + 3; i < 75; i++) objs.push_back({i, "<< /Type /Pages /Kids [] >>"});
        Document doc;
        ASSERT_EQ(load(build_pdf(objs, "/Root 1 0 R"), &doc), 0);
        EXPECT_EQ(doc.page_count, depth == 64 ? 1 : 0) << depth;
    }
    // A tree where every node lists its parent twice cannot blow up.
    std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    for (int i = 2; i < 70; i++)
        objs.push_back({i, "<< /Kids [" + std::to_string(i + 1) + " 0 R 2 0 R " + std::to_string(i + 1) + " 0 R] >>"});
    objs.push_back({70, "<< /Type /Page >>"});
    Document doc;
    ASSERT_EQ(load(build_pdf(objs, "/Root 1 0 R"), &doc), 0);
    EXPECT_EQ(doc.page_count, 0);  // 70 is below the depth limit
}

TEST(ObjectQueries, TextualAnswers) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Annot /P << /Type /Page >> >>"},
        {2, "<< /Kids [ ] /Count 0 >>"},
        {3, std::string("<< /S (a\0b) /Subtype /FormX /Contents [4 0 R 5 0 R] /Names 5 0 R >>",
                        sizeof "<< /S (a\0b) /Subtype /FormX /Contents [4 0 R 5 0 R] /Names 5 0 R >>" - 1)},
        {4, "<< /Type /Pages /Name /X /Subtype /Form /Length 42 >>"},
        {5, "(a hex or string value)"},
    };
    Document doc;
    ASSERT_EQ(load(build_pdf(objs, ""), &doc), 0);
    const ObjectEntry *o1 = doc_find(&doc, 1), *o2 = doc_find(&doc, 2), *o3 = doc_find(&doc, 3),
                      *o4 = doc_find(&doc, 4), *o5 = doc_find(&doc, 5);
    EXPECT_EQ(obj_type(&doc, o1), 1);
    EXPECT_EQ(obj_type(&doc, o2), 0);
    EXPECT_EQ(obj_type(&doc, o4), 2);
    EXPECT_EQ(text_of(o3, doc), std::string("<< /S (a\\000b) /Subtype /FormX /Contents [4 0 R 5 0 R] /Names 5 0 R >>"));
    EXPECT_EQ(obj_dict_text(&doc, o5), nullptr);
    EXPECT_EQ(obj_has_key(&doc, o4, "Names"), 0);
    EXPECT_EQ(obj_has_key(&doc, o3, "Names"), 1);
    EXPECT_EQ(obj_name_is(&doc, o4, "Subtype", "Form"), 1);
    EXPECT_EQ(obj_name_is(&doc, o3, "Subtype", "Form"), 0);
    EXPECT_EQ(obj_ref_value(&doc, o3, "Contents"), 0);
    EXPECT_EQ(obj_ref_value(&doc, o4, "Length"), 42);
}

TEST(Regressions, OverlongNumbersAndShortReferences) {
    // A digit run too long to be a number is stepped over whole: its tail
    // is not read as a kid, nor as the generation of the one before.
    struct Case {
        const char *kids;
        std::vector<int64_t> pages;
    } cases[] = {
        {"[4 100000000000000000005 R]", {4}},
        {"[100000000000000000005 0 R]", {}},
        {"[100000000000000000005 0 R 5 0 R]", {5}},
    };
    for (const Case &c : cases) {
        Document doc;
        ASSERT_EQ(load(build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {2, std::string("<< /Type /Pages /Kids ") + c.kids + " >>"},
                                  {4, "<< /Type /Page >>"},
                                  {5, "<< /Type /Page >>"}},
                                 "/Root 1 0 R"),
                       &doc),
                  0);
        std::vector<int64_t> got;
        for (int64_t i = 0; i < doc.page_count; i++) got.push_back(doc.pages[i].num);
        EXPECT_EQ(got, c.pages) << c.kids;
    }
    // "/Length 10 R" without a generation still names the length object.
    std::string f = "1 0 obj<</Length 10 R>>stream\nABC  \nendstream endobj\n10 0 obj 3 endobj\n";
    Document doc;
    ASSERT_EQ(load(f, &doc), 0);
    const ObjectEntry *e = doc_find(&doc, 1);
    EXPECT_EQ(e->data_end - e->data_start, 3);
}

// An object number is a token of its own: a header whose number follows a
// byte that is neither white space nor a delimiter (a damaged "14 0 obj"
// reading "\xDC" "4 0 obj") names no object, so it cannot stand in for the
// real object 4.
TEST(ObjectTable, HeaderNumberStartsAToken) {
    const std::string f = "%PDF-1.4\n4 0 obj\n<< /Real true >>\nendobj\n"
                          "\xDC" "4 0 obj\n<< /Fake true >>\nendobj\n"
                          ">>5 0 obj\n<< /After /Delimiter >>\nendobj\n";
    Document doc;
    ASSERT_EQ(load(f, &doc), 0) << g_err;
    ASSERT_NE(doc_find(&doc, 4), nullptr);
    EXPECT_EQ(text_of(doc_find(&doc, 4), doc), "<< /Real true >>");
    EXPECT_NE(doc_find(&doc, 5), nullptr);
}
