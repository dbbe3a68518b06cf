// The readers of embedded font programs: a TrueType program's 'cmap' and
// 'post' tables and a CFF program's charset and encoding, on programs built
// byte by byte, whole and damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/cff.h"
#include "text/font_program_tables.h"
#include "text/font_programs.h"
#include "text/truetype.h"

namespace {

using namespace fontprog;

// The pointer borrows the string's buffer, so the string must outlive every use of it. A temporary
// passed inside a call lasts until that full expression ends.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }
int64_t size(const std::string &s) { return static_cast<int64_t>(s.size()); }

// Asks for at most eight code points and keeps the n that were written, so a glyph with no text
// compares equal to an empty string.
std::u32string glyph_text(const inkveil::TrueTypeInfo &t, uint32_t gid) {
    char32_t out[8];
    int n = inkveil::truetype_glyph_text(t, gid, out, 8);
    return std::u32string(out, out + n);
}

// A string's position in the standard table is its SID, the number that charsets store.
// ADD_FAILURE is used because a fatal assertion cannot stand in a function that returns a value;
// the test then goes on with SID 0.
uint32_t sid_of(const char *name) {
    for (int i = 0; i < inkveil::kCffStdStringCount; i++)
        if (std::strcmp(inkveil::kCffStdStrings[i], name) == 0) return static_cast<uint32_t>(i);
    ADD_FAILURE() << name;
    return 0;
}

// Format 4 deltas work modulo 65536, which is why negative ones are cast to unsigned and cut to 16
// bits by cmap4. For code 0x43, 1 - 0x41 is stored as 0xFFC0, and 0x43 + 0xFFC0 = 0x10003 keeps
// the low bits 3, so C is glyph 3.
TEST(TrueType, UnicodeSymbolAndMacSubtablesAndPostNames) {
    // Glyphs 1-3: A B C by (3,1); glyph 1 also from U+0391 (the lowest code
    // stands); glyph 4 has only a 'post' name, glyph 5 a standard one.
    const std::string font = sfnt({
        {"maxp", maxp(8)},
        {"cmap", cmap({{3, 1, cmap4({{0x41, 0x43, static_cast<uint32_t>(1 - 0x41)}, {0x391, 0x391, static_cast<uint32_t>(1 - 0x391)}})},
                       {3, 0, cmap4({{0xF041, 0xF042, static_cast<uint32_t>(2 - 0xF041)}})},
                       {1, 0, cmap0({{0x61, 3}, {0x62, 6}})}})},
        {"post", post2({"#0", "Alpha", "Beta", "Gamma", "f_i", "#3", "uni263A", "#9999"})},
    });
    inkveil::TrueTypeInfo t;
    ASSERT_TRUE(inkveil::truetype_read(bytes(font), size(font), &t));
    EXPECT_EQ(t.num_glyphs, 8);
    EXPECT_EQ(glyph_text(t, 1), U"A");
    EXPECT_EQ(glyph_text(t, 3), U"C");
    // The name f_i is split at its underscore into components, each giving its own letter.
    EXPECT_EQ(glyph_text(t, 4), U"fi");
    EXPECT_EQ(glyph_text(t, 5), U" ");
    // A uniXXXX name spells its code point in hexadecimal, so this glyph needs no cmap entry.
    EXPECT_EQ(glyph_text(t, 6), U"\u263A");
    EXPECT_EQ(glyph_text(t, 7), U"");  // an index past the names
    EXPECT_EQ(glyph_text(t, 0), U"");
    EXPECT_TRUE(t.has_symbol);
    // Symbol fonts place their codes at 0xF000 and up; the array is indexed by the low byte. Code
    // 0xF041 gives glyph 2 at 0x41, and 0xF042 gives glyph 3 at 0x42.
    EXPECT_EQ(t.symbol_gid[0x41], 2);
    EXPECT_EQ(t.symbol_gid[0x42], 3);
    EXPECT_TRUE(t.has_mac);
    EXPECT_EQ(t.mac_gid[0x62], 6);
}

TEST(TrueType, Format12GroupsStopAtTheGlyphCount) {
    const std::string font = sfnt({
        {"maxp", maxp(10)},
        {"cmap", cmap({{3, 10, cmap12({{0x1F600, 0x1F6FF, 5}, {0x20, 0x30, 1}})}})},
    });
    inkveil::TrueTypeInfo t;
    ASSERT_TRUE(inkveil::truetype_read(bytes(font), size(font), &t));
    EXPECT_EQ(glyph_text(t, 5), U"\U0001F600");
    // The first group has 256 codes starting at glyph 5, but only glyphs 5 to 9 exist out of 10,
    // so U+1F604 is the last code that lands on one.
    EXPECT_EQ(glyph_text(t, 9), U"\U0001F604");
    // The second group runs backwards from the first: it is skipped.
    EXPECT_EQ(glyph_text(t, 1), U"");
}

TEST(TrueType, DamagedProgramsFindLessAndStayBounded) {
    const std::string good_cmap = cmap({{3, 1, cmap4({{0x41, 0x41, static_cast<uint32_t>(1 - 0x41)}})}});
    struct Case {
        const char *what;
        std::string font;
        bool is_font;
    };
    std::string past = sfnt({{"maxp", maxp(4)}, {"cmap", good_cmap}});
    // The cmap is 44 bytes long and gets no padding, so the cut removes both idRangeOffset values
    // and the closing segment's delta, while the directory still claims all 44 bytes.
    past.resize(past.size() - 6);  // the cmap's last bytes cut off
    // The subtable offset counts from the start of the cmap, which lies at byte 52. The sum
    // 0x7FFFFFF0 + 52 no longer fits a signed 32-bit integer, so the bounds check has to survive
    // that as well.
    std::string sub_past = sfnt({{"maxp", maxp(4)}, {"cmap", be16(0) + be16(1) + be16(3) + be16(1) + be32(0x7FFFFFF0)}});
    // The flag is the expected result of truetype_read: a damaged table still counts as a font,
    // and only data without a table directory does not. In the post case the length byte 5 is
    // followed by two letters; its literal is split so that the hexadecimal escape does not take
    // in the a and b.
    const std::vector<Case> cases = {
        {"no table directory", "hello", false},
        {"a directory claiming 65535 tables", be32(0x00010000) + be16(0xFFFF) + std::string(6, '\0'), true},
        {"a table offset past the data", be32(0x00010000) + be16(1) + std::string(6, '\0') + "cmap" + be32(0) +
                                              be32(0xFFFFFF00) + be32(100), true},
        {"a cmap cut short", past, true},
        {"a subtable offset past the table", sub_past, true},
        {"a format 12 table claiming 2^32 - 1 groups",
         sfnt({{"maxp", maxp(65535)}, {"cmap", cmap({{3, 10, cmap12({{0, 0x10FFFF, 0}}, 0xFFFFFFFF)}})}}), true},
        {"overlapping format 4 segments",
         sfnt({{"maxp", maxp(65535)},
               {"cmap", cmap({{3, 1, cmap4({{0, 0xFFFE, 1}, {0, 0xFFFE, 1}, {0, 0xFFFE, 1}, {5, 6, 1}})}})}}), true},
        {"post names running past the table",
         sfnt({{"maxp", maxp(3)}, {"post", be32(0x00020000) + std::string(28, '\0') + be16(3) + be16(258) + be16(259) +
                                               be16(260) + "\x05" "ab"}}), true},
        {"a glyph count of 0 in maxp", sfnt({{"maxp", maxp(0)}, {"cmap", good_cmap}}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        inkveil::TrueTypeInfo t;
        EXPECT_EQ(inkveil::truetype_read(bytes(c.font), size(c.font), &t), c.is_font);
        if (!c.is_font) continue;
        EXPECT_LE(t.num_glyphs, 65536);
        // The vector is indexed by glyph, so its size has to match the count even when that count
        // is 0.
        EXPECT_EQ(t.gid_unicode.size(), static_cast<size_t>(t.num_glyphs));
        EXPECT_LE(t.names.size(), static_cast<size_t>(t.num_glyphs));
        // The wide format 4 and format 12 cases run through the surrogate codes 0xD800 to 0xDFFF,
        // which must not be stored as text. A glyph without text may hold 0.
        for (char32_t u : t.gid_unicode) EXPECT_TRUE(u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF));
        // A post name has a one-byte length in front of it, hence the limit of 255.
        for (const std::string &n : t.names) EXPECT_LE(n.size(), 255u);
    }
}

TEST(Cff, CustomEncodingsAndCharsetsGiveGlyphNames) {
    // Glyphs: .notdef, fi, Custom (string 391), A. Code 12 draws fi.
    const std::string charset0 = std::string(1, '\0') + be16(sid_of("fi")) + be16(391) + be16(sid_of("A"));
    // Format 0 with three codes, assigned to glyphs 1, 2 and 3 in turn. The explicit length is
    // needed because the data begins with a zero byte, where a plain literal would end.
    const std::string enc0 = std::string("\x00\x03\x0c\x41\x42", 5);
    const std::string prog = cff(4, charset0, enc0, {"Custom"});
    inkveil::CffInfo c;
    ASSERT_TRUE(inkveil::cff_read(bytes(prog), size(prog), &c));
    EXPECT_FALSE(c.cid_keyed);
    EXPECT_EQ(c.num_glyphs, 4);
    EXPECT_EQ(c.encoding, inkveil::CffEncoding::custom);
    // Names are reached in steps: code 12 gives glyph 1, the charset gives that glyph's SID, and
    // the SID gives the string. SIDs 0 to 390 are standard, so 391 is the program's first own
    // string.
    EXPECT_EQ(inkveil::cff_glyph_name(c, c.code_gid[12]), "fi");
    EXPECT_EQ(inkveil::cff_glyph_name(c, c.code_gid[0x41]), "Custom");
    EXPECT_EQ(inkveil::cff_glyph_name(c, c.code_gid[0x42]), "A");

    // Format 1 ranges in both, with a supplement giving code 0x61 to A too.
    const std::string charset1 = std::string(1, '\x01') + be16(sid_of("fi")) + '\x01' + be16(sid_of("A")) + '\0';
    // The high bit of 0x81 announces supplements after the ranges. The single range starts at 0x20
    // with two more codes, covering glyphs 1 to 3; the charset's first range likewise holds fi and
    // one more, fl. A supplement names its glyph by SID, not by glyph number.
    const std::string enc1 = std::string("\x81\x01\x20\x02", 4) + "\x01" + std::string(1, '\x61') + be16(sid_of("A"));
    const std::string prog1 = cff(4, charset1, enc1);
    inkveil::CffInfo d;
    ASSERT_TRUE(inkveil::cff_read(bytes(prog1), size(prog1), &d));
    EXPECT_EQ(inkveil::cff_glyph_name(d, d.code_gid[0x20]), "fi");
    EXPECT_EQ(inkveil::cff_glyph_name(d, d.code_gid[0x21]), "fl");
    EXPECT_EQ(inkveil::cff_glyph_name(d, d.code_gid[0x22]), "A");
    EXPECT_EQ(inkveil::cff_glyph_name(d, d.code_gid[0x61]), "A");

    // The predefined standard encoding and ISOAdobe charset; a CID-keyed
    // program has no names.
    const std::string std_prog = cff(3, "", "");
    // For empty data the builder writes offset 0, which selects the predefined tables. ISOAdobe
    // numbers glyphs by SID, so glyph 1 is space.
    inkveil::CffInfo e;
    ASSERT_TRUE(inkveil::cff_read(bytes(std_prog), size(std_prog), &e));
    EXPECT_EQ(e.encoding, inkveil::CffEncoding::standard);
    EXPECT_EQ(inkveil::cff_glyph_name(e, 1), "space");
    // A format 2 charset has two-byte counts: starting at 1 with one more, glyphs 1 and 2 get CIDs
    // 1 and 2. These are not SIDs, so they lead to no name.
    const std::string cid_prog = cff(3, std::string(1, '\x02') + be16(1) + be16(1), "", {}, true);
    inkveil::CffInfo f;
    ASSERT_TRUE(inkveil::cff_read(bytes(cid_prog), size(cid_prog), &f));
    EXPECT_TRUE(f.cid_keyed);
    EXPECT_EQ(f.charset[2], 2);
    EXPECT_EQ(inkveil::cff_glyph_name(f, 1), "");
}

TEST(Cff, DamagedProgramsFindLessAndStayBounded) {
    const std::string good = cff(4, std::string(1, '\0') + be16(1) + be16(2) + be16(3), std::string("\x00\x01\x41", 3));
    std::string cut = good;
    // The encoding is written last and is three bytes long, so its offset now points exactly at
    // the end of the data.
    cut.resize(cut.size() - 3);
    std::string bad_index = good;
    // The header takes bytes 0 to 3 and the INDEX count bytes 4 and 5, which puts the offset size
    // at 6. Valid sizes are 1 to 4.
    bad_index[6] = '\x09';  // the Name INDEX's offset size
    // In the last case each 0x8b is a complete one-byte operand, so 200 of them far exceed the 48
    // that the format allows before an operator.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"the encoding and charset cut short", cut},
        {"an INDEX offset size of 9", bad_index},
        {"a charset of 65535-glyph ranges",
         cff(65535, std::string(1, '\x02') + be16(1) + be16(0xFFFF) + be16(1) + be16(0xFFFF), "")},
        {"an encoding claiming 255 ranges it lacks", cff(3, "", std::string("\x01\xff\x00\xff", 4))},
        {"an encoding with 255 supplements it lacks", cff(3, "", std::string("\x80\x00\xff", 3))},
        {"offsets past the data", std::string("\x01\x00\x04\x01", 4) + cff_index({"x"}) +
                                      cff_index({cff_int(0x7FFFFFFF) + "\x0f" + cff_int(0x7FFFFFFF) + "\x10" +
                                                 cff_int(0x7FFFFFFF) + "\x11"})},
        {"a top DICT of 200 operands", std::string("\x01\x00\x04\x01", 4) + cff_index({"x"}) +
                                           cff_index({std::string(200, '\x8b') + "\x11"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        inkveil::CffInfo info;
        // The result is left unchecked: whether a program is rejected or partly read, the limits
        // below must hold for what info contains.
        inkveil::cff_read(bytes(c.second), size(c.second), &info);
        EXPECT_LE(info.num_glyphs, 65536);
        EXPECT_EQ(info.charset.size(), static_cast<size_t>(info.num_glyphs));
        // With no glyphs at all, the maximum still lets a code map to glyph 0, but to nothing
        // else.
        for (int code = 0; code < 256; code++) EXPECT_LT(info.code_gid[code], std::max(1, info.num_glyphs));
    }
    inkveil::CffInfo none;
    // These four bytes are a bare header with major version 2, where the builder writes 1.
    EXPECT_FALSE(inkveil::cff_read(bytes(std::string("\x02\x00\x04\x01", 4)), 4, &none));
}

}  // namespace
