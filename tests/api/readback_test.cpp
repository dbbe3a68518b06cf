// The read-back of a finished output: a table of small outputs, each with
// the text left in one place, and the refusal each must give (or none, for
// the places excused and for clean files); regions; bounded on hostile
// streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/readback.h"
#include "inkveil.h"
#include "base/error.h"
#include "support/testutil.h"

using namespace inkveil;
using testutil::Obj;
using testutil::stream_body;
using testutil::zlib_compress;

namespace {

// Catalog 1, page tree 2, page 3 with content 4 and the given extras.
std::string output(const std::string &content, const std::string &page_extra = "",
                   std::vector<Obj> more = {}, const std::string &catalog_extra = "") {
    // Objects 1 to 4 are fixed, so the rows number their extras from 5 up. The content is
    // compressed, so a refusal that names page 1 content shows that the stream was decoded and not
    // just searched as bytes.
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_extra +
                " >>"},
        {4, stream_body("/Filter /FlateDecode", zlib_compress(content))},
    };
    objs.insert(objs.end(), more.begin(), more.end());
    return testutil::build_pdf(objs, "/Root 1 0 R");
}

// The message of a refusal, "" when the output passes.
std::string check(const std::string &pdf, const char *search, const Region *regions = nullptr,
                  int count = 0) {
    // g_err outlives a call, so it is cleared first; the text returned below then comes from this
    // call and not from an earlier row.
    clear_error();
    const int r = read_back_output(reinterpret_cast<const uint8_t *>(pdf.data()),
                                   static_cast<int64_t>(pdf.size()), search, regions, count);
    // A negative result means that the output could not be read at all, which is no verdict on its
    // text, so it fails the row instead of passing for a refusal.
    EXPECT_GE(r, 0) << g_err;
    return r == 0 ? "" : g_err;
}

// The place carries its own quoted context where one is expected, so a row pins the whole message.
// The three escaped bytes are an em dash in UTF-8.
std::string leak_in(const std::string &place) {
    return "redaction incomplete: the search text still appears in " + place +
           " \xE2\x80\x94 no output written";
}

const char kClean[] = "BT /F1 12 Tf 72 700 Td (nothing here) Tj ET";
// The context in a refusal starts twelve bytes before the match. Counting back from Secret over "2
// 700 Td (a " cuts off the 7 of 72, which is why the rows below expect "2 700 Td (a Secret) Tj
// ET".
const std::string kShows = "BT /F1 12 Tf 72 700 Td (a Secret) Tj ET";

std::string form(const std::string &content) {
    return stream_body("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Filter /FlateDecode",
                       zlib_compress(content));
}

TEST(ReadBack, NamesWhereTheTextIsLeft) {
    const std::string t3 = "<< /Type /Font /Subtype /Type3 /CharProcs << /a 6 0 R >> >>";
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    struct Case {
        const char *what;
        std::string pdf;
        std::string want;  // "" for no refusal
    };
    const Case cases[] = {
        {"clean", output(kClean), ""},
        {"a dictionary string", output(kClean, "", {{5, "<< /Alt (the Secret map) >>"}}, "/X 5 0 R"),
         leak_in("object 5, key /Alt (\"the Secret map\")")},
        {"a UTF-16 string object", output(kClean, "/Z 5 0 R", {{5, "<FEFF005300650063007200650074>"}}),
         leak_in("object 5 (\"Secret\")")},
        {"shown on the page", output(kShows), leak_in("page 1 content (\"2 700 Td (a Secret) Tj ET\")")},
        {"a comment of the page", output("% Secret\n0 0 m"), leak_in("page 1 content (\"% Secret.0 0 m\")")},
        // Drawn out of order: read in the order of the page (and of a form).
        {"drawn back to front",
         output("BT /F1 12 Tf 93 700 Td (ret) Tj ET BT 72 700 Td (Sec) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>",
                {{5, helvetica}}),
         leak_in("page 1 content")},
        {"a form drawn back to front",
         output("/Fm Do", "/Resources << /XObject << /Fm 6 0 R >> /Font << /F1 5 0 R >> >>",
                {{5, helvetica}, {6, form("BT /F1 12 Tf 93 700 Td (ret) Tj ET BT 72 700 Td (Sec) Tj ET")}}),
         leak_in("Form XObject 6 used by page 1")},
        {"a span's /ActualText", output("/Span << /ActualText <FEFF005300650063007200650074> >> BDC EMC"),
         leak_in("page 1 content")},
        {"a form the page paints", output("/Fm Do", "/Resources << /XObject << /Fm 6 0 R >> >>", {{6, form(kShows)}}),
         leak_in("Form XObject 6 used by page 1 (\"2 700 Td (a Secret) Tj ET\")")},
        {"an appearance state", output(kClean, "/Annots [7 0 R]",
                                       {{7, "<< /Type /Annot /Subtype /Widget /AP << /D << /On 6 0 R >> >> >>"},
                                        {6, form("<5365637265742e> Tj")}}),
         leak_in("annotation appearance 6 used by page 1")},
        {"a Type3 glyph", output(kClean, "/Resources << /Font << /T3 5 0 R >> >>",
                                 {{5, t3}, {6, stream_body("", "0 0 d0 " + kShows)}}),
         leak_in("Type3 glyph procedure 6 used by page 1 (\"2 700 Td (a Secret) Tj ET\")")},
        {"a form no page paints", output(kClean, "", {{6, form(kShows)}}, "/AcroForm << /DR << /XObject << /X 6 0 R >> >> >>"),
         leak_in("Form XObject 6, used by no page (\"2 700 Td (a Secret) Tj ET\")")},
        {"a compressed stream of no known kind", output(kClean, "/PieceInfo 8 0 R",
                                                        {{8, stream_body("/Type /ZZData /Filter /FlateDecode", zlib_compress("my Secret"))}}),
         leak_in("stream 8 (/ZZData) (\"my Secret\")")},
        {"a UTF-16 stream", output(kClean, "/X 8 0 R", {{8, stream_body("", std::string("\xFF\xFES\0e\0c\0r\0e\0t\0", 14))}}),
         leak_in("stream 8 (\"Secret\")")},
        {"image data is excused", output(kClean, "/Resources << /XObject << /Im 8 0 R >> >>",
                                         {{8, stream_body("/Subtype /Image /Width 6 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "Secret")}}),
         ""},
        {"a font program is excused", output(kClean, "/Resources << /Font << /F1 5 0 R >> >>",
                                             {{5, "<< /Type /Font /Subtype /Type1 /FontDescriptor 9 0 R >>"},
                                              {9, "<< /Type /FontDescriptor /FontFile3 8 0 R >>"},
                                              {8, stream_body("/Subtype /Type1C", "Secret")}}),
         ""},
        // Program data: the CMaps fonts name (whether or not they say
        // /Type /CMap) and ICC profiles hold operators and tag text no
        // reader shows. They are not even decoded. A CMap no font names is
        // searched like any stream.
        {"CMap programs and ICC profiles are excused",
         output(kClean, "/Resources << /Font << /F1 5 0 R >> /ColorSpace << /C [/ICCBased 9 0 R] >> >>",
                {{5, "<< /Type /Font /Subtype /Type0 /Encoding 7 0 R /ToUnicode 8 0 R >>"},
                 {7, stream_body("/Filter /LZWDecode", "Secret")},
                 {8, stream_body("", "/CIDInit /ProcSet findresource begin (Secret) begincmap")},
                 {9, stream_body("/N 3 /Filter /FlateDecode", zlib_compress("acsp text Secret"))}}),
         ""},
        {"a CMap no font names", output(kClean, "/X 8 0 R", {{8, stream_body("/Type /CMap", "(Secret)")}}),
         leak_in("stream 8 (/CMap) (\"(Secret)\")")},
        {"an undecodable image is excused", output(kClean, "/X 8 0 R",
                                                   {{8, stream_body("/Subtype /Image /Filter /DCTDecode", "Secret")}}),
         ""},
        {"a name is excused", output(kClean, "/Secret 1", {}), ""},
    };
    for (const Case &c : cases) EXPECT_EQ(check(c.pdf, "secret"), c.want) << c.what;
}

TEST(ReadBack, WhatCannotBeReadRefuses) {
    // A stream that is no image and no font program, in a filter the
    // library cannot decode or damaged: what cannot be read cannot be shown
    // to be clean. The message ends once.
    struct Case {
        const char *filter, *data, *want;
    } cases[] = {
        {"/Filter /Foo", "xyz",
         "redaction incomplete: the output holds a stream that cannot be checked (stream 8 uses /Foo, which "
         "this engine cannot decode) \xE2\x80\x94 no output written"},
        {"/Filter /LZWDecode", "xyz",
         "redaction incomplete: the output holds a stream that cannot be checked (stream 8 is not valid LZW "
         "data (/LZWDecode)) \xE2\x80\x94 no output written"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check(output(kClean, "/X 8 0 R", {{8, stream_body(c.filter, c.data)}}), "secret"), c.want);
    std::string msg = check(output(kClean, "/X 8 0 R", {{8, stream_body("/Filter /FlateDecode", "not zlib")}}),
                            "secret");
    EXPECT_EQ(msg.rfind("redaction incomplete: the output holds a stream that cannot be checked (", 0), 0u)
        << msg;
    // Output that does not load at all.
    const std::string junk = "not a pdf";
    clear_error();
    EXPECT_EQ(read_back_output(reinterpret_cast<const uint8_t *>(junk.data()),
                               static_cast<int64_t>(junk.size()), "x", nullptr, 0),
              -1);
    EXPECT_EQ(std::string(g_err).rfind("the output could not be read back (", 0), 0u) << g_err;
}

TEST(ReadBack, RegionsLeaveNoGlyphUnderThem) {
    // The clean text starts at 72, 700. This region covers 60 to 260 across and 690 to 720 up,
    // with the start of the text inside it; the next one lies far from the line.
    const Region over{1, 60, 690, 200, 30};
    const Region beside{1, 300, 100, 50, 50};
    // With a null search text only the regions are judged, and the refusal quotes no context.
    EXPECT_EQ(check(output(kClean), nullptr, &over, 1),
              "redaction incomplete: text under a region still appears in page 1 content "
              "\xE2\x80\x94 no output written");
    EXPECT_EQ(check(output(kClean), nullptr, &beside, 1), "");
    // What a region redaction writes passes: the glyphs are gone and the
    // rest of the line stays where it was.
    testutil::TempFile in(output("BT /F1 12 Tf 72 700 Td (nothing here and there) Tj ET"));
    testutil::TempPath out;
    // It starts at 100, 28 units to the right of the text's start, so the line has glyphs before
    // the region that must stay.
    const Region middle{1, 100, 690, 60, 30};
    ASSERT_EQ(inkveil_regions(in.path(), out.path(), &middle, 1, 0, 0, 0), 1) << inkveil_last_error();
}

}  // namespace
