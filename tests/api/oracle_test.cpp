// Redacted files judged by independent PDF tools: every output must pass a
// structural check, the redacted text must be gone from the extracted text,
// the page count must survive while the document information goes, and a
// cover must render in its colour exactly where it was asked for.
//
// The tools come from Debian's qpdf and poppler-utils packages. When one is
// missing the test is skipped, unless INKVEIL_REQUIRE_TOOLS is set (CI sets
// it), so that a machine without them cannot pass by accident.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inkveil.h"
#include "support/testutil.h"

using testutil::build_pdf;
using testutil::Obj;
using testutil::read_file;
using testutil::stream_body;
using testutil::TempFile;
using testutil::TempPath;
using testutil::zlib_compress;

namespace {

// Runs a tool; its standard error is joined to its output, where the tools
// put their complaints.
std::string output_of(const std::vector<std::string> &argv, int *status = nullptr) {
    testutil::ProgramResult r = testutil::run_program(argv);
    if (status != nullptr) *status = r.status;
    return r.out + r.err;
}

bool have_tools() {
    static const bool ok = [] {
        for (const char *tool : {"qpdf", "pdftotext", "pdfinfo", "pdftoppm"}) {
            int status = -1;
            output_of({tool, tool[0] == 'q' ? "--version" : "-v"}, &status);
            if (status != 0) return false;
        }
        return true;
    }();
    return ok;
}

#define REQUIRE_TOOLS()                                                                   \
    do {                                                                                  \
        if (!have_tools()) {                                                              \
            if (std::getenv("INKVEIL_REQUIRE_TOOLS") != nullptr) FAIL() << "PDF tools missing"; \
            GTEST_SKIP() << "qpdf or poppler-utils not installed";                        \
        }                                                                                 \
    } while (0)

bool contains(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

std::string text_of(const std::string &pdf) {
    return testutil::run_program({"pdftotext", pdf, "-"}).out;
}

// The structural check must find nothing to complain about.
void expect_checks_clean(const std::string &pdf) {
    int status = -1;
    std::string out = output_of({"qpdf", "--check", pdf}, &status);
    EXPECT_EQ(status, 0) << pdf << ":\n" << out;
    EXPECT_FALSE(contains(out, "WARNING")) << out;
    EXPECT_TRUE(contains(out, "No syntax or stream encoding errors found")) << out;
}

std::string info_of(const std::string &pdf) { return output_of({"pdfinfo", pdf}); }

struct Pixel {
    int r = -1, g = -1, b = -1;
};

// Renders one page at 72 dpi, so that one point is one pixel, and returns
// the pixel at (x, y) in PDF user space (origin bottom-left).
Pixel pixel_at(const std::string &pdf, int page, int x, int y) {
    Pixel px;
    TempPath prefix("render");
    std::string pg = std::to_string(page);
    int status = -1;
    std::string out = output_of(
        {"pdftoppm", "-r", "72", "-f", pg, "-l", pg, "-singlefile", pdf, prefix.path()}, &status);
    if (status != 0) {
        ADD_FAILURE() << out;
        return px;
    }
    std::string ppm = read_file(std::string(prefix.path()) + ".ppm");
    std::remove((std::string(prefix.path()) + ".ppm").c_str());
    int w = 0, h = 0, maxval = 0, used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255) {
        ADD_FAILURE() << "not a PPM";
        return px;
    }
    size_t base = static_cast<size_t>(used) + 1;
    int row = h - 1 - y;
    if (x < 0 || x >= w || row < 0 || row >= h) return px;
    size_t at = base + 3 * (static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(x));
    if (at + 3 > ppm.size()) return px;
    px.r = static_cast<unsigned char>(ppm[at]);
    px.g = static_cast<unsigned char>(ppm[at + 1]);
    px.b = static_cast<unsigned char>(ppm[at + 2]);
    return px;
}

// A document as producers write them: standard fonts in the page
// resources, compressed content with a word split across a TJ array, a
// Form XObject drawing the word again, a link annotation, a bookmark, a
// form field with a value, and an information dictionary.
std::string rich_pdf() {
    const std::string page1 =
        "BT /F1 14 Tf 72 720 Td (This report is Confidential and final) Tj ET\n"
        "BT /F1 14 Tf 72 690 Td [(Also Confi) -10 (dential here)] TJ ET\n"
        "q 1 0 0 1 72 600 cm /Fm1 Do Q\n"
        "BT /F2 12 Tf 72 500 Td (Nothing to hide on this line) Tj ET";
    const std::string page2 = "BT /F1 14 Tf 72 720 Td (Page two: Confidential) Tj ET\n"
                              "BT /F2 12 Tf 72 680 Td (An ordinary line) Tj ET";
    const std::string form = "BT /F1 12 Tf 0 0 Td (Form says Confidential) Tj ET";
    const std::string res =
        "/Resources << /Font << /F1 10 0 R /F2 11 0 R >> /XObject << /Fm1 12 0 R >> >>";
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /AcroForm << /Fields [30 0 R] >> "
            "/PageMode /UseOutlines >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] >>"},
        {3, "<< /Type /Page /Parent 2 0 R " + res + " /Contents 4 0 R /Annots [15 0 R 30 0 R] >>"},
        {4, stream_body("/Filter /FlateDecode", zlib_compress(page1))},
        {5, "<< /Type /Page /Parent 2 0 R " + res + " /Contents 6 0 R >>"},
        {6, stream_body("/Filter /FlateDecode", zlib_compress(page2))},
        {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
        {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"},
        {12, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 300 50] /Resources << /Font "
                         "<< /F1 10 0 R >> >> /Filter /FlateDecode",
                         zlib_compress(form))},
        {15, "<< /Type /Annot /Subtype /Link /Rect [72 480 300 520] /Border [0 0 0] "
             "/A << /S /URI /URI (http://example.com/Confidential) >> >>"},
        {20, "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>"},
        {21, "<< /Title (Confidential chapter) /Parent 20 0 R /Dest [3 0 R /Fit] >>"},
        {30, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field) /V (Confidential value) "
             "/Rect [72 400 300 420] /P 3 0 R >>"},
        {40, "<< /Title (Confidential title) /Author (Someone) /Producer (test) >>"},
    };
    return build_pdf(objs, "/Root 1 0 R /Info 40 0 R");
}

}  // namespace

TEST(Oracle, TextRedactionJudgedByPdfTools) {
    REQUIRE_TOOLS();
    struct Case {
        std::string name;
        std::string bytes;
        const char *word;
    };
    std::vector<Case> cases = {{"rich", rich_pdf(), "Confidential"}};
    for (const char *f : {"cairo.pdf", "ghostscript.pdf", "linearized.pdf", "object-streams.pdf"})
        cases.push_back({f, read_file(std::string(INKVEIL_CORPUS_DIR) + "/" + f), "Confidential"});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile in(c.bytes);
        TempPath out;
        std::string before = text_of(in.path());
        ASSERT_TRUE(contains(before, c.word)) << before;
        std::string info_before = info_of(in.path());

        ASSERT_EQ(inkveil_text(in.path(), out.path(), c.word, 0, 0, 0), 1) << inkveil_last_error();
        expect_checks_clean(out.path());
        std::string after = text_of(out.path());
        EXPECT_FALSE(contains(after, c.word)) << after;

        std::string info = info_of(out.path());
        std::string pages_line = info_before.substr(info_before.find("Pages:"));
        pages_line = pages_line.substr(0, pages_line.find('\n'));
        EXPECT_TRUE(contains(info, pages_line)) << info;
        EXPECT_FALSE(contains(info, "Title:")) << info;
        EXPECT_FALSE(contains(info, "Author:")) << info;
        EXPECT_TRUE(contains(info, "PDF version:     1.4")) << info;
    }
}

TEST(Oracle, RichDocumentKeepsWhatWasNotRedacted) {
    REQUIRE_TOOLS();
    TempFile in(rich_pdf());
    TempPath out;
    ASSERT_EQ(inkveil_text(in.path(), out.path(), "Confidential", 0, 0, 0), 1) << inkveil_last_error();
    std::string after = text_of(out.path());
    EXPECT_TRUE(contains(after, "Nothing to hide on this line")) << after;
    EXPECT_TRUE(contains(after, "An ordinary line")) << after;
    EXPECT_TRUE(contains(after, "Form says")) << after;
    // The bookmark and the field value went with the rest of the hidden data.
    std::string outline = output_of({"qpdf", "--json", "--json-key=outlines", out.path()});
    EXPECT_FALSE(contains(outline, "chapter")) << outline;
}

TEST(Oracle, CoversRenderInTheirColourWhereAsked) {
    REQUIRE_TOOLS();
    TempFile in(rich_pdf());
    // A text redaction paints its covers over the words it removed.
    {
        TempPath out;
        ASSERT_EQ(inkveil_text(in.path(), out.path(), "Confidential", 0, 0, 255), 1)
            << inkveil_last_error();
        expect_checks_clean(out.path());
        // "Page two: " is about 64 points wide at 14 points; the word follows.
        Pixel p = pixel_at(out.path(), 2, 72 + 64 + 30, 724);
        EXPECT_EQ(p.r, 0);
        EXPECT_EQ(p.g, 0);
        EXPECT_EQ(p.b, 255);
        Pixel white = pixel_at(out.path(), 2, 500, 300);
        EXPECT_EQ(white.r, 255);
        EXPECT_EQ(white.b, 255);
    }
    // Regions on both pages through one call, in a caller's colour.
    {
        TempPath out;
        Region regions[2] = {{1, 100, 100, 200, 150}, {2, 300, 600, 100, 100}};
        ASSERT_EQ(inkveil_regions(in.path(), out.path(), regions, 2, 200, 30, 40), 1)
            << inkveil_last_error();
        expect_checks_clean(out.path());
        struct Probe {
            int page, x, y;
            bool inside;
        } probes[] = {{1, 200, 175, true}, {1, 105, 245, true},  {1, 50, 50, false},
                      {2, 350, 650, true}, {2, 200, 175, false}, {2, 395, 695, true}};
        for (const Probe &pr : probes) {
            SCOPED_TRACE(std::to_string(pr.page) + ":" + std::to_string(pr.x) + "," +
                         std::to_string(pr.y));
            Pixel p = pixel_at(out.path(), pr.page, pr.x, pr.y);
            if (pr.inside) {
                EXPECT_EQ(p.r, 200);
                EXPECT_EQ(p.g, 30);
                EXPECT_EQ(p.b, 40);
            } else {
                EXPECT_EQ(p.r, 255);
                EXPECT_EQ(p.g, 255);
                EXPECT_EQ(p.b, 255);
            }
        }
        EXPECT_EQ(info_of(out.path()).find("Title:"), std::string::npos);
    }
    // A single region through the one-region entry point.
    {
        TempPath out;
        ASSERT_EQ(inkveil_region(in.path(), out.path(), 2, 0, 0, 612, 792, 0, 255, 0), 1)
            << inkveil_last_error();
        expect_checks_clean(out.path());
        Pixel p = pixel_at(out.path(), 2, 306, 396);
        EXPECT_EQ(p.g, 255);
        EXPECT_EQ(p.r, 0);
        EXPECT_TRUE(contains(text_of(out.path()), "Also Confi"));
    }
}

namespace {

// A page with the standard font F1 (object 5) and the given /Contents.
std::string page_with(const std::string &contents, int parent = 2) {
    return "<< /Type /Page /Parent " + std::to_string(parent) +
           " 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> /Contents " +
           contents + " >>";
}

const Obj kFont = {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};

std::string line(const std::string &words, int y = 100) {
    return "BT /F1 12 Tf 20 " + std::to_string(y) + " Td (" + words + ") Tj ET";
}

// Deflate data flushed but never finished: no block is marked last, and
// no checksum follows.
std::string sync_flushed(const std::string &data) {
    z_stream z{};
    if (deflateInit(&z, 6) != Z_OK) abort();
    std::string out(data.size() + 256, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK) abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string hex_of(const std::string &s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// An object stream holding the given members, each after a comment line
// naming it, as some writers put them.
std::string object_stream(const std::vector<Obj> &members) {
    std::string head, body;
    for (const Obj &m : members) {
        head += std::to_string(m.num) + " " + std::to_string(body.size()) + " ";
        body += "%% Object " + std::to_string(m.num) + "\n" + m.body + "\n";
    }
    head += "\n";
    return stream_body("/Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                           std::to_string(head.size()) + " /Filter /FlateDecode",
                       zlib_compress(head + body));
}

}  // namespace

// Files that readers open though they are written in less common ways, or
// are slightly damaged: each is redacted, the output passes the structural
// check, the word is gone and the rest of every line stays, once per page.
TEST(Oracle, UncommonButReadableFilesAreRedacted) {
    REQUIRE_TOOLS();
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> kept;  // words the output shows, each once
    };
    const std::string p1 = line("Hello secret world"), p2 = line("Page two secret");
    std::vector<Case> cases = {
        {"contents names an array object",
         build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                    {3, page_with("4 1 R")},
                    {4, "[7 0 R 8 0 R]", 1},
                    kFont,
                    {7, stream_body("", p1)},
                    {8, stream_body("", line("more secret", 50))}},
                   "/Root 1 0 R"),
         {"Hello", "world", "more"}},
        {"kids names an array object",
         build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids 4 0 R /Count 2 >>"},
                    {3, page_with("7 0 R")},
                    {4, "[3 0 R 6 0 R]"},
                    kFont,
                    {6, page_with("8 0 R")},
                    {7, stream_body("", p1)},
                    {8, stream_body("", p2)}},
                   "/Root 1 0 R"),
         {"Hello", "world", "Page", "two"}},
        // A node listing its parent: the loop is cut, each page stays once.
        {"page tree loop",
         build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                    {3, page_with("7 0 R")},
                    {4, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 6 0 R] /Count 1 >>"},
                    kFont,
                    {6, page_with("8 0 R", 4)},
                    {7, stream_body("", p1)},
                    {8, stream_body("", p2)}},
                   "/Root 1 0 R"),
         {"Hello", "world", "Page", "two"}},
        {"comments before members of an object stream",
         build_pdf({{9, object_stream({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                        {3, page_with("7 0 R")}})},
                    kFont,
                    {7, stream_body("", p1)}},
                   "/Root 1 0 R"),
         {"Hello", "world"}},
        // Flate data whose blocks never say "last" (a sync flush, no
        // finish), and a note whose appearance cannot be inflated at all:
        // the output drops the note, so its appearance is never read.
        {"flate without its end, undecodable dropped appearance",
         build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                    {3, page_with("7 0 R /Annots [8 0 R]")},
                    kFont,
                    {7, stream_body("/Filter /FlateDecode", sync_flushed(p1))},
                    {8, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /AP << /N 9 0 R >> >>"},
                    {9, stream_body("/Subtype /Form /BBox [0 0 9 9] /Filter /FlateDecode",
                                    "\x78\x9c not deflate data")}},
                   "/Root 1 0 R"),
         {"Hello", "world"}},
        // A /Length that stops before endstream: the data is what a reader
        // finds up to it, plain or in a filter.
        {"length short of the data",
         build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                    {3, page_with("7 0 R")},
                    kFont,
                    {7, "<< /Length 43 >>\nstream\n" + p1 + "\n" + line("second line", 50) +
                            "\nendstream"}},
                   "/Root 1 0 R"),
         {"Hello", "world", "second"}},
        {"length short of hex data",
         build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                    {3, page_with("7 0 R")},
                    kFont,
                    {7, "<< /Filter /ASCIIHexDecode /Length 9 >>\nstream\n" + hex_of(p1) +
                            ">\nendstream"}},
                   "/Root 1 0 R"),
         {"Hello", "world"}},
        // /Root leads to no catalog: an update reused its number for an
        // integer, or the catalog was written as object 0. The output's
        // /Root names the catalog readers find, under a number of its own.
        {"catalog number reused by an update",
         build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                    {3, page_with("7 0 R")},
                    kFont,
                    {7, stream_body("", p1)},
                    {1, "42"}},
                   "/Root 1 0 R"),
         {"Hello", "world"}},
        {"catalog written as object 0",
         build_pdf({{0, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                    {3, page_with("7 0 R")},
                    kFont,
                    {7, stream_body("", p1)}},
                   "/Root 0 0 R"),
         {"Hello", "world"}},
        {"page listed twice",
         build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                    {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"},
                    {3, page_with("7 0 R")},
                    kFont,
                    {7, stream_body("", p1)}},
                   "/Root 1 0 R"),
         {"Hello", "world"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile in(c.bytes);
        TempPath out;
        ASSERT_EQ(inkveil_text(in.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
        expect_checks_clean(out.path());
        const std::string text = text_of(out.path());
        EXPECT_FALSE(contains(text, "secret")) << text;
        for (const std::string &w : c.kept) {
            const size_t at = text.find(w);
            EXPECT_TRUE(at != std::string::npos && text.find(w, at + 1) == std::string::npos)
                << w << " in:\n" << text;
        }
    }
}
