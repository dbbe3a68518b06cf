// A small loaded document for the text-layer tests: one page whose
// resources name standard fonts (/F1 Helvetica, /F2 Courier, /F3
// Times-Roman, in WinAnsiEncoding, with the standard widths and a descriptor that gives 0.9
// above and 0.25 below the baseline) and a form (/Fm1, object 20, when
// given), and two-byte fonts (/F4 Identity-H, /F5 Identity-V).
#ifndef INKVEIL_TESTS_TEXT_FIXTURE_H
#define INKVEIL_TESTS_TEXT_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "pdf/loader.h"
#include "support/testutil.h"
#include "text/interp.h"
#include "text/resources.h"

namespace textfix {

struct FontDoc {
    std::unique_ptr<testutil::TempFile> file;
    inkveil::Document doc;
    inkveil::ResourceRef res;

    explicit FontDoc(const std::string &content = "", std::vector<testutil::Obj> more = {}) {
        std::vector<testutil::Obj> objs = {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                " /Resources << /Font << /F1 10 0 R /F2 11 0 R /F3 12 0 R /F4 14 0 R /F5 15 0 R >>"
                " /XObject << /Fm1 20 0 R >> >> >>"},
            {4, testutil::stream_body("", content)},
            {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FontDescriptor 13 0 R >>"},
            {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FontDescriptor 13 0 R >>"},
            {12, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding /FontDescriptor 13 0 R >>"},
            {13, "<< /Type /FontDescriptor /FontName /Std /Flags 32 /Ascent 900 /Descent -250 >>"},
            // Two-byte fonts, horizontal and vertical: code n shows the letter
            // 64 + n ('A' for 1), one em wide (and high), code 3 half an em.
            {14, "<< /Type /Font /Subtype /Type0 /BaseFont /CID /Encoding /Identity-H /DescendantFonts [16 0 R] "
                 "/ToUnicode 17 0 R >>"},
            {15, "<< /Type /Font /Subtype /Type0 /BaseFont /CID /Encoding /Identity-V /DescendantFonts [16 0 R] "
                 "/ToUnicode 17 0 R >>"},
            {16, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /CID /DW 1000 /W [3 [500]] /DW2 [880 -1000] "
                 "/FontDescriptor 13 0 R >>"},
            {17, testutil::stream_body("", "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                           "1 beginbfrange <0001> <0040> <0041> endbfrange")},
        };
        objs.insert(objs.end(), more.begin(), more.end());
        file.reset(new testutil::TempFile(testutil::build_pdf(objs, "/Root 1 0 R")));
        EXPECT_EQ(inkveil::doc_load(file->path(), &doc), 0) << inkveil::g_err;
        if (doc.page_count > 0) inkveil::page_resources(&doc, inkveil::doc_find(&doc, 3), &res);
    }
};

}  // namespace textfix

#endif
