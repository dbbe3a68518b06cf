// The font reader on font dictionaries built into small PDFs: how strings
// split into codes, the text of each code, advances, vertical metrics,
// extents and Type3 glyph procedures, and hostile dictionaries that must
// stay bounded and fall back soundly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/loader.h"
#include "support/testutil.h"
#include "text/font.h"
#include "text/font_programs.h"

namespace {

using inkveil::Font;
using testutil::Obj;
using testutil::stream_body;

// A loaded document whose objects 10 and up are the ones given; 1 to 3 are
// a catalog, a page tree and a page.
struct Loaded {
    // Members are destroyed in reverse order, so the cache goes first, then the document, and the
    // temporary file last. The file thus outlives the document loaded from it.
    std::unique_ptr<testutil::TempFile> file;
    inkveil::Document doc;
    // One cache serves the whole fixture, because tests compare the pointers returned by repeated
    // lookups to tell a cached font from a fresh one.
    inkveil::FontCache cache;

    // The list is taken by value, so the page tree can be put in front of it without changing the
    // caller's objects. Object numbers are explicit in each entry, so a test's references such as
    // "11 0 R" do not depend on position in the list.
    explicit Loaded(std::vector<Obj> objs) {
        objs.insert(objs.begin(), {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                   {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}});
        file = std::make_unique<testutil::TempFile>(testutil::build_pdf(objs, "/Root 1 0 R"));
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // load is recorded and construction still completes.
        EXPECT_EQ(inkveil::doc_load(file->path(), &doc), 0);
    }

    // Looks a font up by object number through the shared cache. A null result is recorded as a
    // failure but still returned. Numbers that name no font are expected to give a font too, the
    // default one, so the null check holds for them as well.
    const Font *font(int64_t num) {
        int oom = 0;
        const Font *f = inkveil::font_get(&doc, &cache, num, &oom);
        EXPECT_EQ(oom, 0);
        EXPECT_NE(f, nullptr);
        return f;
    }
};

// The text of a string shown in font f: each code's characters, "?" for a
// code the font gives no text, codes separated by "|".
std::string text_of(const Font *f, const std::string &bytes) {
    std::string out;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(bytes.data());
    int64_t n = static_cast<int64_t>(bytes.size());
    // n counts the bytes still to decode and s points at the first of them; both move by the
    // length the font reports, so the split into codes is the font's own and not assumed here.
    while (n > 0) {
        uint32_t code = 0;
        int len = inkveil::font_next_code(f, s, n, &code);
        // A code must take at least one byte, or the loop would not end, and at most the bytes
        // left, or s would run past the string. Under 90ms-RKSJ-H, for example, the bytes 82 A0
        // are one code with len 2.
        EXPECT_GE(len, 1);
        EXPECT_LE(len, n);
        // One code can stand for several characters, as the glyph name f_f_i does for "ffi", so
        // the font fills an array and returns how many entries it used. The capacity passed in the
        // call must match the array's size.
        char32_t u[40];
        int k = inkveil::font_unicode(f, code, u, 40);
        // Each code adds at least one byte to out, "?" if nothing else, so out is empty only
        // before the first code and no separator is missed after a code without text.
        if (!out.empty()) out += "|";
        if (k == 0) out += "?";
        for (int i = 0; i < k; i++) {
            char32_t c = u[i];
            // UTF-8.
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                // Two bytes carry 5 and 6 bits: U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                // Three bytes carry 4, 6 and 6 bits: U+20AC gives E2 82 AC.
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                // Four bytes carry 3, 6, 6 and 6 bits: U+1F600 gives F0 9F 98 80. The font must
                // have joined a surrogate pair into one character before this point; two separate
                // halves would come out as two three-byte sequences and not match the expected
                // literal.
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        s += len;
        n -= len;
    }
    return out;
}

// Wraps mapping sections in the PostScript frame of a CMap, for /ToUnicode streams and embedded
// /Encoding CMaps alike. The body must bring its own begin and end operators with their counts.
// This is not fontprog::cmap, which builds a table of a font program and is therefore written with
// its namespace where both are in reach.
std::string cmap(const std::string &body) {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n" +
           body + "\nendcmap CMapName currentdict /CMap defineresource pop end end";
}

// One row of a table-driven test. The font is always object 10, so its dictionary can refer to the
// entries of extra by the numbers given there.
struct Case {
    const char *what;
    std::string font;              // object 10
    std::vector<Obj> extra;        // objects 11 and up
    // Raw bytes, not text. A string with zero bytes in it must be built with an explicit length,
    // since a plain literal would end at the first zero.
    std::string shown;             // a string shown in the font
    std::string text;              // what text_of gives
    // In ems, so a /Widths entry of 600 reads 0.6 here. The list may be shorter than the string:
    // the MacRomanEncoding case gives one value for ten codes, and just the first is checked. An
    // empty list skips the check.
    std::vector<double> advances;  // of each code of shown, when given
};

// Widths are checked at their edges too. With /FirstChar 65 and /Widths [600 11 0 R 700.5], A
// takes 600, B the 650 behind the reference and C 700.5, while D, past the end, and @, before the
// start, both fall to /MissingWidth 250. In the Type3 case widths are scaled by the font matrix,
// 50 * 0.01 = 0.5, and a code outside /Widths advances by 0.
TEST(Font, TextAndAdvancesOfFontDictionaries) {
    // The first bfrange counts up from its target, so <0025> is <0041> + 1 = B. The second lists
    // one target per code, so <0031> is "bb". <0033> lies in neither range and must come out as
    // "?".
    const std::string identity_tu = stream_body(
        "", cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                 "3 beginbfchar <0003> <0020> <0011> <D83DDE00> <0012> <00660069> endbfchar\n"
                 "2 beginbfrange <0024> <0026> <0041> <0030> <0032> [<0061> <00620062> <0063>] endbfrange"));
    // In the embedded CMap case the string splits into 41, 42, 8001, 8002 and 43. The cidrange
    // sends 41 to CID 100, 42 to 101 and 43 to 102, which /W gives 111, 222 and 333; the cidchar
    // sends 8001 to CID 7 with width 444. 8002 has no width of its own and takes /DW 1, hence
    // 0.001.
    const std::vector<Case> cases = {
        {"a standard font without /Widths or /Encoding: StandardEncoding, standard widths",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", {}, "A'`\xAE", "A|\u2019|\u2018|\uFB01",
         {0.667, 0.222, 0.222, 0.5}},
        {"WinAnsiEncoding by name, a subset prefix stripped for the widths",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times-Bold /Encoding /WinAnsiEncoding >>", {},
         "A'\x80\xE9\x01", "A|'|\u20AC|\u00E9|?", {0.722, 0.278, 0.5, 0.444, 0.5}},
        {"MacRomanEncoding as the base of /Differences",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding << /BaseEncoding /MacRomanEncoding "
         "/Differences [65 /fi /f_f_i /uni00E9 /u1F600 /a.sc /g123 /.notdef /uni12 /uniD800] >> >>",
         {}, "\x8E" "ABCDEFGHI", "\u00E9|\uFB01|ffi|\u00E9|\U0001F600|a|?|?|?|?", {0.6}},
        {"/Differences with garbage between its entries",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences "
         "[ (junk) 66 /B << /x 1 >> /C [ 1 2 ] /D 3.5 -7 /E 300 /F 67 /eacute ] >> >>",
         {}, "ABCDE", "A|B|\u00E9|D|E", {}},
        {"explicit /Widths with /FirstChar and /MissingWidth from the descriptor",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FirstChar 65 /Widths [600 11 0 R 700.5] "
         "/FontDescriptor 12 0 R >>",
         {{11, "650"}, {12, "<< /Type /FontDescriptor /Flags 32 /MissingWidth 250 /Ascent 905 /Descent -212 >>"}},
         "ABCD@", "A|B|C|D|@", {0.6, 0.65, 0.7005, 0.25, 0.25}},
        {"a symbolic TrueType font without encoding: codes are their text",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings /FontDescriptor 11 0 R >>",
         {{11, "<< /Type /FontDescriptor /Flags 4 >>"}}, "J\xFC", "J|\u00FC", {}},
        {"a symbolic TrueType font with /Differences only",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Webdings /Encoding << /Differences [74 /bullet] >> "
         "/FontDescriptor << /Flags 4 >> >>", {}, "JK", "\u2022|K", {}},
        {"Symbol and ZapfDingbats use their built-in encodings",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", {}, "ab\xE3", "\u03B1|\u03B2|\u00A9", {0.631, 0.549}},
        {"ZapfDingbats", "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", {}, "!\"", "\u2701|\u2702",
         {0.974, 0.961}},
        {"ToUnicode wins over the encoding; unmapped codes keep the encoding's text",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 11 0 R >>",
         {{11, stream_body("/Filter /FlateDecode",
                           testutil::zlib_compress(cmap("1 begincodespacerange <00> <FF> endcodespacerange\n"
                                                         "2 beginbfchar <41> <0058> <0042> <00660066> endbfchar")))}},
         "ABC", "X|ff|C", {}},
        {"Type0 Identity-H: ToUnicode bfchar, surrogate pairs, ligatures, both bfrange forms, /W and /DW",
         "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Noto /Encoding /Identity-H "
         "/DescendantFonts [11 0 R] /ToUnicode 12 0 R >>",
         {{11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Noto /DW 900 "
               "/W [3 [250 300] 17 20 500 36 [600]] /FontDescriptor 13 0 R >>"},
          {12, identity_tu},
          {13, "<< /Type /FontDescriptor /Ascent 1069 /Descent -293 /Flags 4 >>"}},
         std::string("\x00\x03\x00\x11\x00\x12\x00\x25\x00\x30\x00\x31\x00\x32\x00\x33\x00\x24", 18),
         "\x20|\U0001F600|fi|B|a|bb|c|?|A", {0.25, 0.5, 0.5, 0.9, 0.9, 0.9, 0.9, 0.9, 0.6}},
        {"an embedded CMap with one- and two-byte codes and cidranges over Identity",
         "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding 11 0 R /DescendantFonts [12 0 R] >>",
         {{11, stream_body("/Type /CMap /CMapName /Mixed",
                           cmap("/Identity-H usecmap 2 begincodespacerange <00> <7F> <8000> <FFFF> "
                                "endcodespacerange 1 begincidrange <41> <43> 100 endcidrange "
                                "1 begincidchar <8001> 7 endcidchar"))},
          {12, "<< /Subtype /CIDFontType0 /W [100 [111 222 333] 7 [444] 0 1 999] /DW 1 >>"}},
         "AB\x80\x01\x80\x02" "C", "?|?|?|?|?", {0.111, 0.222, 0.444, 0.001, 0.333}},
        {"an inline /DescendantFonts dictionary and a /W given by reference",
         "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 /W 11 0 R >>] >>",
         {{11, "[0 [100 200]]"}}, std::string("\x00\x00\x00\x01\x00\x02", 6), "?|?|?", {0.1, 0.2, 1.0}},
        {"a predefined UCS-2 CMap: codes are their characters",
         "<< /Subtype /Type0 /Encoding /UniGB-UCS2-H /DescendantFonts [<< /DW 1000 >>] >>", {},
         "\x4E\x2D\x65\x87", "\u4E2D|\u6587", {1.0, 1.0}},
        {"a predefined UTF-16 CMap with a surrogate pair",
         "<< /Subtype /Type0 /Encoding /UniJIS-UTF16-H /DescendantFonts [<< >>] >>", {},
         std::string("\xD8\x3D\xDE\x00\x00\x41", 6), "\U0001F600|A", {}},
        {"Shift-JIS code space: one byte for ASCII and half-width kana, two for the rest",
         "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [<< >>] /ToUnicode 11 0 R >>",
         {{11, stream_body("", cmap("2 beginbfchar <41> <0041> <82A0> <3042> endbfchar"))}},
         "A\x82\xA0\xB1", "A|\u3042|?", {}},
        {"Type3: widths through /FontMatrix, names through the glyph list",
         "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 -20 80 90] "
         "/FirstChar 1 /Widths [50 60] /Encoding << /Differences [1 /a /uni0042] >> /CharProcs 11 0 R >>",
         {{11, "<< /a 12 0 R /uni0042 13 0 R >>"}, {12, stream_body("", "50 0 d0")}, {13, stream_body("", "60 0 d0")}},
         "\x01\x02\x03", "a|B|?", {0.5, 0.6, 0.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Obj> objs = {{10, c.font}};
        objs.insert(objs.end(), c.extra.begin(), c.extra.end());
        // A fresh document and cache for each case, so object 10 can be a different font each
        // time. f is used only while l is alive.
        Loaded l(objs);
        const Font *f = l.font(10);
        EXPECT_EQ(text_of(f, c.shown), c.text);
        // The string is decoded a second time, since text_of keeps no codes and font_advance needs
        // the code itself, not its bytes.
        const uint8_t *s = reinterpret_cast<const uint8_t *>(c.shown.data());
        int64_t n = static_cast<int64_t>(c.shown.size());
        // Stops at whichever ends first, the listed advances or the string.
        for (size_t i = 0; i < c.advances.size() && n > 0; i++) {
            uint32_t code = 0;
            int len = inkveil::font_next_code(f, s, n, &code);
            // The tolerance absorbs rounding in the scaled widths, yet still tells 0.7005 from
            // 0.7.
            EXPECT_NEAR(inkveil::font_advance(f, code), c.advances[i], 1e-6) << "code " << code;
            s += len;
            n -= len;
        }
    }
}

// Text is taken from the font program, or from the character collection of a CID font, when no
// /ToUnicode is present. The cases with a /ToUnicode show the other side: codes it leaves out are
// not filled in from the program or the collection.
TEST(Font, TextFromEmbeddedProgramsAndPredefinedCollections) {
    using namespace fontprog;
    // Glyphs 1-3 stand for X, Y and Z by the Unicode subtable; the symbol
    // subtable puts glyphs 2 and 3 at codes 0x41 and 0x42.
    const std::string ttf =
        sfnt({{"maxp", maxp(4)},
              {"cmap", fontprog::cmap({{3, 1, cmap4({{0x58, 0x5A, static_cast<uint32_t>(1 - 0x58)}})},
                             {3, 0, cmap4({{0xF041, 0xF042, static_cast<uint32_t>(2 - 0xF041)}})}})}});
    // The stream has no filter, so the program's decoded length in /Length1 is simply the size of
    // the bytes.
    const std::string ff2 = stream_body("/Length1 " + std::to_string(ttf.size()), ttf);
    // A CFF program whose glyphs 1 and 2 are fi and A (standard strings 109
    // and 34), drawn for codes 12 and 0x41 by its own encoding.
    const std::string type1c = cff(3, std::string("\x00", 1) + be16(109) + be16(34), std::string("\x00\x02\x0c\x41", 4));
    // The same glyphs in an OpenType wrapper around a CID-keyed CFF program
    // whose charset gives glyphs 1 and 2 CIDs 5 and 6.
    const std::string otf =
        sfnt({{"maxp", maxp(4)},
              {"cmap", fontprog::cmap({{3, 1, cmap4({{0x58, 0x5A, static_cast<uint32_t>(1 - 0x58)}})}})},
              {"CFF ", cff(3, std::string("\x00", 1) + be16(5) + be16(6), "", {}, true)}},
             0x4F54544F);
    // Names the collection that gives the CIDs their meaning. With Identity-H the code is the CID,
    // so <0022> is CID 34, which is A in Adobe-Japan1; without this entry the number alone would
    // say nothing about the character.
    const std::string japan1 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >>";
    // In the symbolic case A is found at 0xF041 as glyph 2, which the Unicode subtable gives to Y;
    // C has no glyph there and stays C. The /CIDToGIDMap stream holds two bytes per CID, 0000 0003
    // 0001, so CID 1 is glyph 3 (Z), CID 2 is glyph 1 (X), and CID 3 lies past the end and has no
    // text. In the OpenType case CID 5 goes through the charset to glyph 1 and so to X.
    const std::vector<Case> cases = {
        {"a symbolic TrueType font: code, symbol subtable, glyph, Unicode subtable; unmapped codes are their text",
         "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Sym /FontDescriptor 11 0 R >>",
         {{11, "<< /Type /FontDescriptor /Flags 4 /FontFile2 12 0 R >>"}, {12, ff2}}, "ABC", "Y|Z|C", {}},
        {"with a ToUnicode the program is not read",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FontDescriptor 11 0 R /ToUnicode 13 0 R >>",
         {{11, "<< /Type /FontDescriptor /Flags 4 /FontFile2 12 0 R >>"}, {12, ff2},
          {13, stream_body("", cmap("1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <43> <0051> endbfchar"))}},
         "ABC", "A|B|Q", {}},
        {"a CID TrueType font with the Identity CIDToGIDMap",
         "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
         {{11, "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap /Identity /FontDescriptor 12 0 R >>"},
          {12, "<< /Type /FontDescriptor /Flags 4 /FontFile2 13 0 R >>"}, {13, ff2}},
         std::string("\x00\x01\x00\x03\x00\x04", 6), "X|Z|?", {}},
        {"a CID TrueType font with a CIDToGIDMap stream",
         "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
         {{11, "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap 14 0 R /FontDescriptor 12 0 R >>"},
          {12, "<< /Type /FontDescriptor /Flags 4 /FontFile2 13 0 R >>"}, {13, ff2},
          {14, stream_body("", std::string("\x00\x00\x00\x03\x00\x01", 6))}},
         std::string("\x00\x01\x00\x02\x00\x03", 6), "Z|X|?", {}},
        {"a CID font with an OpenType CFF program: CIDs through its charset to glyphs",
         "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
         {{11, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 12 0 R >>"},
          {12, "<< /Type /FontDescriptor /Flags 4 /FontFile3 13 0 R >>"},
          {13, stream_body("/Subtype /OpenType", otf)}},
         std::string("\x00\x05\x00\x06\x00\x01", 6), "X|Y|?", {}},
        {"a CFF program's own encoding: code 12 is fi",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /FontDescriptor 11 0 R >>",
         {{11, "<< /Type /FontDescriptor /Flags 4 /FontFile3 12 0 R >>"}, {12, stream_body("/Subtype /Type1C", type1c)}},
         "\x0c\x41\x42", "\uFB01|A|?", {}},
        {"Shift-JIS without ToUnicode: the CMap's CIDs and the collection's characters",
         "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [<< /Subtype /CIDFontType0 >>] >>", {},
         "A\x82\xA0\x93\x8C", "A|\u3042|\u6771", {}},
        {"EUC-JP", "<< /Subtype /Type0 /Encoding /EUC-H /DescendantFonts [<< >>] >>", {}, "\xA4\xA2", "\u3042", {}},
        {"GBK", "<< /Subtype /Type0 /Encoding /GBK-EUC-H /DescendantFonts [<< >>] >>", {}, "\xD6\xD0", "\u4E2D", {}},
        {"Big Five", "<< /Subtype /Type0 /Encoding /B5pc-H /DescendantFonts [<< >>] >>", {}, "\xA4\xA4", "\u4E2D", {}},
        {"UHC", "<< /Subtype /Type0 /Encoding /KSCms-UHC-H /DescendantFonts [<< >>] >>", {}, "\xB0\xA1", "\uAC00", {}},
        {"a vertical CMap takes its horizontal parent's codes",
         "<< /Subtype /Type0 /Encoding /90ms-RKSJ-V /DescendantFonts [<< >>] >>", {}, "\x82\xA0", "\u3042", {}},
        {"Identity-H over Adobe-Japan1 CIDs named by CIDSystemInfo",
         "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType0 " + japan1 + " >>] >>",
         {}, std::string("\x03\x4B\x00\x22", 4), "\u3042|A", {}},
        {"Adobe-Japan1 CIDs with a ToUnicode keep to the ToUnicode",
         "<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode 11 0 R /DescendantFonts [<< " + japan1 + " >>] >>",
         {{11, stream_body("", cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <0022> <0042> endbfchar"))}},
         std::string("\x03\x4B\x00\x22", 4), "?|B", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Obj> objs = {{10, c.font}};
        objs.insert(objs.end(), c.extra.begin(), c.extra.end());
        Loaded l(objs);
        // No row of this table lists advances, so the text alone is compared.
        EXPECT_EQ(text_of(l.font(10), c.shown), c.text);
    }
}

TEST(Font, WidthsAreGuessedOnlyWithoutEveryMetricsSource) {
    // Only the first row has nothing to measure with. Each later row adds or changes one thing
    // that ends the guessing: a standard font name, /Widths, /MissingWidth, an embedded program,
    // or being a Type0 font, whose widths have a default.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"<< /Type /Font /Subtype /TrueType /BaseFont /Monaco >>", true},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>", false},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /Monaco /FirstChar 32 /Widths [600] >>", false},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /Monaco /FontDescriptor << /MissingWidth 600 >> >>", false},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /Monaco /FontDescriptor << /FontFile2 11 0 R >> >>", false},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /Monaco /Encoding /Identity-H >>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        // Object 11 is a single byte and no real font program, so the /FontFile2 row shows that
        // naming a program is enough for widths not to count as guessed.
        Loaded l({{10, c.first}, {11, stream_body("", "x")}});
        EXPECT_EQ(inkveil::font_widths_guessed(l.font(10)), c.second);
    }
}

TEST(Font, SingleByteVerticalAndDefaults) {
    // /W2 appears in both its forms: "5 [-900 200 800]" lists values for CID 5, and "7 9 -500 100
    // 700" gives one set to CIDs 7 to 9. Each set holds the vertical advance, then the x and y of
    // the origin, in thousandths of an em.
    Loaded l({{10, "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [11 0 R] >>"},
              {11, "<< /Subtype /CIDFontType0 /W [5 [400]] /W2 [5 [-900 200 800] 7 9 -500 100 700] >>"},
              {12, "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< /DW2 [900 -1100] >>] >>"},
              {13, "<< /Subtype /Type1 /BaseFont /Helvetica >>"},
              {14, "<< /Type /Catalog >>"},
              {15, "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [<< >>] >>"}});
    const Font *v = l.font(10);
    EXPECT_TRUE(inkveil::font_is_vertical(v));
    EXPECT_FALSE(inkveil::font_single_byte(v));
    double w1, vx, vy;
    inkveil::font_vertical(v, 5, &w1, &vx, &vy);
    EXPECT_DOUBLE_EQ(w1, -0.9);
    EXPECT_NEAR(vx, 0.2, 1e-6);
    EXPECT_NEAR(vy, 0.8, 1e-6);
    // CID 8 lies inside the range 7 to 9, so a lookup that matched only a range's first CID would
    // miss it.
    inkveil::font_vertical(v, 8, &w1, &vx, &vy);
    EXPECT_DOUBLE_EQ(w1, -0.5);
    inkveil::font_vertical(v, 6, &w1, &vx, &vy);  // the defaults, vx half the advance
    // The advance of CID 6 is the default 1.0, half of which is 0.5 for vx.
    EXPECT_DOUBLE_EQ(w1, -1.0);
    EXPECT_DOUBLE_EQ(vx, 0.5);
    EXPECT_DOUBLE_EQ(vy, 0.88);
    // /DW2 puts the origin's y first and the advance second, the reverse of /W2, so [900 -1100]
    // must read as vy 0.9 and w1 -1.1.
    inkveil::font_vertical(l.font(12), 6, &w1, &vx, &vy);
    EXPECT_DOUBLE_EQ(w1, -1.1);
    EXPECT_DOUBLE_EQ(vy, 0.9);

    const Font *h = l.font(13);
    EXPECT_FALSE(inkveil::font_is_vertical(h));
    EXPECT_TRUE(inkveil::font_single_byte(h));
    // Word spacing depends on both the code and its length: it applies to code 32 only when that
    // code was a single byte. The mixed Shift-JIS font below shows both outcomes for the same
    // code.
    EXPECT_TRUE(inkveil::font_word_space(h, 32, 1));
    EXPECT_FALSE(inkveil::font_word_space(h, 33, 1));
    EXPECT_FALSE(inkveil::font_word_space(v, 32, 2));
    EXPECT_FALSE(inkveil::font_word_space(v, 32, 1));  // Identity has no one-byte codes
    const Font *mixed = l.font(15);
    EXPECT_FALSE(inkveil::font_single_byte(mixed));
    EXPECT_TRUE(inkveil::font_word_space(mixed, 32, 1));
    EXPECT_FALSE(inkveil::font_word_space(mixed, 32, 2));
    // Type3 queries on another kind of font answer null and 0 instead of failing, so callers can
    // ask without checking the kind first.
    EXPECT_EQ(inkveil::font_type3_matrix(h), nullptr);
    EXPECT_EQ(inkveil::font_type3_proc(h, 65), 0);

    // A number that names no font, or nothing: the default font.
    for (int64_t num : {14, 99}) {
        const Font *d = l.font(num);
        int oom = 0;
        // Compared by pointer: both numbers must lead to the cache's one default font, not to a
        // font built for each bad number.
        EXPECT_EQ(d, inkveil::font_default(&l.cache, &oom));
        EXPECT_EQ(text_of(d, "A\xE9"), "A|\u00E9");
        EXPECT_DOUBLE_EQ(inkveil::font_advance(d, 'A'), 0.5);
        EXPECT_FALSE(inkveil::font_metrics_known(d));
    }
    // Read once: the same font comes back.
    EXPECT_EQ(l.font(13), h);
}

TEST(Font, ExtentsFromDescriptorBoxOrStandardMetrics) {
    // known tells measured extents from the fallback pair 0.75 and -0.25, which the numbers alone
    // could not.
    struct Ext {
        std::string font;
        double ascent, descent;
        bool known;
    };
    // The rows cover the order of sources and the repairs. Two zeros in the descriptor give way to
    // its /FontBBox; 4000 and -3000 are limited to 1.5 and -1.0; a positive /Descent of 200 is
    // read as -0.2; a negative /Ascent is not accepted. With a Type3 matrix that flips y, the box
    // edges -200 and 700 become 0.2 and -0.7, so top and bottom must be swapped.
    const std::vector<Ext> cases = {
        {"<< /Subtype /TrueType /FontDescriptor << /Ascent 905 /Descent -212 >> >>", 0.905, -0.212, true},
        {"<< /Subtype /TrueType /FontDescriptor << /Ascent 0 /Descent 0 /FontBBox [-100 -300 1000 950] >> >>",
         0.95, -0.3, true},
        {"<< /Subtype /TrueType /FontDescriptor << /Ascent 4000 /Descent -3000 >> >>", 1.5, -1.0, true},
        {"<< /Subtype /TrueType /FontDescriptor << /Ascent 800 /Descent 200 >> >>", 0.8, -0.2, true},
        {"<< /Subtype /TrueType /FontDescriptor << /Ascent -5 >> >>", 0.75, -0.25, false},
        {"<< /Subtype /Type1 /BaseFont /Helvetica >>", 0.729, -0.218, true},
        {"<< /Subtype /Type1 /BaseFont /SomethingElse >>", 0.75, -0.25, false},
        {"<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -200 500 700] >>", 0.7, -0.2, true},
        {"<< /Subtype /Type3 /FontMatrix [0.001 0 0 -0.001 0 0] /FontBBox [0 -200 500 700] >>", 0.2, -0.7, true},
        {"<< /Subtype /Type3 /FontBBox [0 0 0 0] >>", 0.75, -0.25, false},
    };
    for (const Ext &c : cases) {
        SCOPED_TRACE(c.font);
        Loaded l({{10, c.font}});
        const Font *f = l.font(10);
        EXPECT_NEAR(inkveil::font_ascent(f), c.ascent, 1e-9);
        EXPECT_NEAR(inkveil::font_descent(f), c.descent, 1e-9);
        EXPECT_EQ(inkveil::font_metrics_known(f), c.known);
    }
}

TEST(Font, Type3GlyphProceduresMatrixAndResources) {
    // /Differences in object 11 names codes 0 to 3 as x, y, x and none. The /junk entry is a
    // string where a reference to a stream belongs, and must not disturb its neighbours x and y.
    Loaded l({{10, "<< /Subtype /Type3 /FontMatrix [0.5 0 0 0.5 0 0] /Resources 14 0 R "
                   "/CharProcs << /x 12 0 R /junk (s) /y 13 0 R >> /Encoding 11 0 R /FirstChar 0 /Widths [1 2] >>"},
              {11, "<< /Differences [0 /x /y /x /none] >>"},
              {12, stream_body("", "1 0 d0")},
              {13, stream_body("", "2 0 d0")},
              {14, "<< /Font << >> >>"},
              {15, "<< /Subtype /Type3 /Resources << /Font << >> >> /CharProcs << >> >>"}});
    const Font *f = l.font(10);
    const double *m = inkveil::font_type3_matrix(f);
    // An ASSERT, because the next line reads through the pointer.
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m[0], 0.5);
    // A procedure is returned as an object number. Codes 0 and 2 share the name x and so share
    // object 12; code 3 has a name without a procedure and gives 0.
    EXPECT_EQ(inkveil::font_type3_proc(f, 0), 12);
    EXPECT_EQ(inkveil::font_type3_proc(f, 1), 13);
    EXPECT_EQ(inkveil::font_type3_proc(f, 2), 12);
    EXPECT_EQ(inkveil::font_type3_proc(f, 3), 0);
    // A code beyond the 256 of a single-byte font must give 0 as well, not an index past the end
    // of a table.
    EXPECT_EQ(inkveil::font_type3_proc(f, 300), 0);
    EXPECT_EQ(inkveil::font_type3_resources(f), 14);
    // Code 1 has width 2, scaled by the matrix: 2 * 0.5 = 1.0.
    EXPECT_DOUBLE_EQ(inkveil::font_advance(f, 1), 1.0);
    const Font *g = l.font(15);
    // The result is an object number, so a dictionary written inside the font has none to return.
    // A caller cannot take 0 to mean that the font has no resources.
    EXPECT_EQ(inkveil::font_type3_resources(g), 0);  // inline
    const double *gm = inkveil::font_type3_matrix(g);
    ASSERT_NE(gm, nullptr);
    EXPECT_DOUBLE_EQ(gm[0], 0.001);  // the default matrix
}

TEST(Font, InlineDictionariesAreReadAndCachedByPosition) {
    // Both fonts sit inside object 10, so neither has an object number and the cache must tell
    // them apart by where they start in the buffer.
    Loaded l({{10, "<< /Font << /F1 << /Subtype /Type1 /BaseFont /Courier >> "
                   "/F2 << /Subtype /Type1 /BaseFont /Times-Roman >> >> >>"}});
    // Only confirms that object 10 was found in the document; the fonts themselves are located by
    // searching the raw bytes.
    const inkveil::ObjectEntry *e = inkveil::doc_find(&l.doc, 10);
    ASSERT_NE(e, nullptr);
    const uint8_t *buf = l.doc.data;
    // The string copies the buffer from its first byte, so a position found in it is also a valid
    // offset into buf.
    std::string all(reinterpret_cast<const char *>(buf), static_cast<size_t>(l.doc.len));
    // The search text starts at "<<", so the offset points at the opening of the dictionary, which
    // is where reading has to begin.
    int64_t f1 = static_cast<int64_t>(all.find("<< /Subtype /Type1 /BaseFont /Courier"));
    int64_t f2 = static_cast<int64_t>(all.find("<< /Subtype /Type1 /BaseFont /Times"));
    int oom = 0;
    const Font *a = inkveil::font_get_inline(&l.doc, &l.cache, buf, f1, l.doc.len, &oom);
    const Font *b = inkveil::font_get_inline(&l.doc, &l.cache, buf, f2, l.doc.len, &oom);
    EXPECT_EQ(oom, 0);
    EXPECT_NE(a, b);
    // The same buffer and offset must give the same pointer, which shows that the second lookup
    // came from the cache.
    EXPECT_EQ(a, inkveil::font_get_inline(&l.doc, &l.cache, buf, f1, l.doc.len, &oom));
    // The letter i is 600 wide in Courier and 278 in Times-Roman, so a mix-up of the two entries
    // would show here.
    EXPECT_DOUBLE_EQ(inkveil::font_advance(a, 'i'), 0.6);
    EXPECT_DOUBLE_EQ(inkveil::font_advance(b, 'i'), 0.278);
}

// Hostile fonts: each must be read in bounded time, without a crash, and
// give sound answers.
TEST(Font, HostileFontsStayBounded) {
    std::string long_name(10000, 'x');
    // Entry i gives CID 3 * i the width 5, leaving two CIDs without an entry after each one. The
    // last is CID 999999 * 3 = 2999997.
    std::string million_w = "[";
    for (int i = 0; i < 1000000; i++) million_w += std::to_string(i * 3) + " [5] ";
    million_w += "]";
    // Numbering starts at code 0, so /a0 lands on code 0, and the names run on far beyond code
    // 255, the last one a single byte can hold.
    std::string big_diff = "[0";
    for (int i = 0; i < 100000; i++) big_diff += " /a" + std::to_string(i);
    big_diff += "]";
    std::vector<Obj> objs = {
        // Refers to itself as its descendant, descriptor, encoding and ToUnicode.
        {10, "<< /Subtype /Type0 /Encoding 10 0 R /DescendantFonts [10 0 R] /FontDescriptor 10 0 R "
             "/ToUnicode 10 0 R /W 10 0 R >>"},
        // A reference chain that loops.
        {11, "12 0 R"},
        {12, "11 0 R"},
        {13, "<< /Subtype /Type1 /FontDescriptor 11 0 R /Widths 12 0 R /Encoding 11 0 R >>"},
        // A ToUnicode range over every four-byte code, and a usecmap loop.
        {14, "<< /Subtype /Type0 /Encoding 15 0 R /DescendantFonts [<< /W [0 4294967295 250] >>] /ToUnicode 16 0 R >>"},
        {15, stream_body("/UseCMap 15 0 R", cmap("/Identity-H usecmap "
                                                 "1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange"))},
        {16, stream_body("", cmap("1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange "
                                  "1 beginbfrange <00000000> <FFFFFFFF> [<0042> <0043>] endbfrange"))},
        // A glyph name of 10,000 bytes, and garbage everywhere.
        {17, "<< /Subtype /Type1 /BaseFont /" + long_name + " /Encoding << /Differences [65 /" + long_name +
                 " /B] >> /Widths [1 2 3 (x) << >> ] ] /FirstChar -5 >>"},
        // A /W array of a million entries.
        {18, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W " + million_w + " >>] >>"},
        // A Type3 font whose glyph procedure is the font itself, and 100,000 /Differences names.
        {19, "<< /Subtype /Type3 /CharProcs << /a0 19 0 R >> /Encoding << /Differences " + big_diff +
                 " >> /Resources 19 0 R >>"},
        // Unclosed and truncated values.
        {20, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [1 [2 3 "},
    };
    // All these fonts share one document and one cache, so a font that spoiled shared state would
    // also upset the checks after it.
    Loaded l(objs);
    const Font *self = l.font(10);
    // With nothing usable behind the self-references the font still reads two-byte codes: both
    // bytes form one code without text, and its advance is the default of one em.
    EXPECT_EQ(text_of(self, std::string("\x00\x41", 2)), "?");
    EXPECT_DOUBLE_EQ(inkveil::font_advance(self, 0x41), 1.0);
    const Font *loop = l.font(13);
    // The looping references count as absent, so the letter keeps its ordinary text.
    EXPECT_EQ(text_of(loop, "A"), "A");
    const Font *big = l.font(14);
    // Code 5 counts up from <0041>: 0x41 + 5 = 0x46, which is F. The later range lists just two
    // targets, so it replaces codes 0 and 1 only, and code 1 becomes C.
    EXPECT_EQ(text_of(big, std::string("\x00\x00\x00\x05", 4)), "F");
    EXPECT_EQ(text_of(big, std::string("\x00\x00\x00\x01", 4)), "C");
    // 0x41 plus this code is far beyond the last Unicode character, and would wrap round in 32
    // bits, so the answer must be no text and not some small character.
    EXPECT_EQ(text_of(big, "\xFF\xFF\xFF\xFF"), "?");
    // The /W range reaches the largest 32-bit CID, so its upper end must be included without
    // overflowing.
    EXPECT_DOUBLE_EQ(inkveil::font_advance(big, 0xFFFFFFFFu), 0.25);
    const Font *garbage = l.font(17);
    // The overlong name gives A no text, but the name after it in the array still reaches code 66.
    EXPECT_EQ(text_of(garbage, "AB"), "?|B");
    const Font *wide = l.font(18);
    // The last entry of the array must still be found, and the CID just after it must take the
    // default width, so the list is neither cut short nor stretched over its gaps.
    EXPECT_DOUBLE_EQ(inkveil::font_advance(wide, 2999997), 0.005);
    EXPECT_DOUBLE_EQ(inkveil::font_advance(wide, 2999998), 1.0);
    const Font *t3 = l.font(19);
    // The procedure and the resources are handed back as the number 19 without being followed, so
    // a font that names itself causes no recursion here.
    EXPECT_EQ(inkveil::font_type3_proc(t3, 0), 19);
    EXPECT_EQ(inkveil::font_type3_resources(t3), 19);
    EXPECT_EQ(text_of(t3, "\x01"), "?");
    const Font *cut = l.font(20);
    // The unclosed /W would give CID 1 a width of 2, or 0.002. The default of 1.0 shows that the
    // cut-off array is not used.
    EXPECT_DOUBLE_EQ(inkveil::font_advance(cut, 1), 1.0);
}

}  // namespace
