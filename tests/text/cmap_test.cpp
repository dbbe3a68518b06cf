// The CMap parser on its own: code spaces, bfchar and bfrange in their forms,
// cidchar and cidrange, usecmap and /WMode, overlapping definitions, and
// hostile CMaps that must stay bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "text/cmap.h"

namespace {

using inkveil::CMapData;
using inkveil::CodeRange;

CMapData parse(const std::string &text) {
    CMapData d;
    inkveil::cmap_parse(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int64_t>(text.size()), &d);
    return d;
}

// The text of code as UTF-32, empty when unmapped.
std::u32string text(const CMapData &d, uint32_t code) {
    const CodeRange *r = inkveil::code_ranges_find(d.unicode, code);
    if (r == nullptr) return U"";
    std::u32string s(d.pool.begin() + r->value, d.pool.begin() + r->value + r->len);
    s.back() += code - r->base;
    return s;
}

int64_t cid(const CMapData &d, uint32_t code) {
    const CodeRange *r = inkveil::code_ranges_find(d.cids, code);
    return r == nullptr ? -1 : static_cast<int64_t>(r->value + (code - r->base));
}

TEST(CMap, CodeSpaceSplitsStringsByByteRanges) {
    CMapData d = parse("3 begincodespacerange <00> <80> <8140> <9FFC> <A0> <DF> endcodespacerange "
                       "1 begincodespacerange <E040E040> <FCFCFCFC> endcodespacerange");
    ASSERT_EQ(d.space.count, 4);
    struct Split {
        std::string bytes;
        int len;
        uint32_t code;
    };
    for (const Split &s : std::initializer_list<Split>{
             {"A", 1, 0x41},
             {"\x81\x40", 2, 0x8140},
             {"\xA5", 1, 0xA5},
             {"\xE0\x40\xE0\x40", 4, 0xE040E040},
             {"\x81\x30", 1, 0x81},     // second byte outside: the shortest length
             {"\xE0\x40", 1, 0xE0},     // too short for its range
             {"\xFF\xFF\xFF\xFF", 1, 0xFF}}) {
        uint32_t code = 0;
        EXPECT_EQ(inkveil::codespace_next(&d.space, reinterpret_cast<const uint8_t *>(s.bytes.data()),
                                          static_cast<int64_t>(s.bytes.size()), &code),
                  s.len)
            << s.bytes;
        EXPECT_EQ(code, s.code);
    }
    inkveil::CodeSpace none;
    uint32_t code = 0;
    EXPECT_EQ(inkveil::codespace_next(&none, reinterpret_cast<const uint8_t *>("AB"), 2, &code), 1);
}

TEST(CMap, BfcharAndBothBfrangeForms) {
    CMapData d = parse(
        "%!PS comment <41> <0058>\n"
        "4 beginbfchar <01> <0041> <0102> <D835DC00> <03> <00660066006C> <04> /space endbfchar\n"
        "3 beginbfrange <10> <12> <0061> <20> <23> [<0031> <00320032> (3)] <D7FE> <D801> <D7FE> endbfrange\n"
        "1 beginbfrange <00FE> <0101> <D83DDDFF> endbfrange\n"
        "1 beginbfchar (5) <0035> endbfchar");
    EXPECT_EQ(text(d, 0x01), U"A");
    EXPECT_EQ(text(d, 0x0102), U"\U0001D400");
    EXPECT_EQ(text(d, 0x03), U"ffl");
    EXPECT_EQ(text(d, 0x04), U" ");
    EXPECT_EQ(text(d, 0x11), U"b");
    EXPECT_EQ(text(d, 0x12), U"c");
    EXPECT_EQ(text(d, 0x20), U"1");
    EXPECT_EQ(text(d, 0x21), U"22");
    EXPECT_EQ(text(d, 0x22), std::u32string(1, U'\x33'));  // a literal-string destination, one byte
    EXPECT_EQ(text(d, 0x23), U"");                         // the array ran out
    EXPECT_EQ(text(d, 0xFF), U"\U0001F600");               // the increment crosses the surrogate pair
    EXPECT_EQ(text(d, '5'), U"5");
    EXPECT_EQ(text(d, 0x41), U"");                         // inside the comment
    EXPECT_EQ(text(d, 0x13), U"");
}

TEST(CMap, LaterDefinitionsWinAndRangesStayRanges) {
    CMapData d = parse("1 beginbfrange <0000> <FFFF> <0041> endbfrange "
                       "2 beginbfchar <0005> <005A> <FFFF> <0030> endbfchar "
                       "1 beginbfrange <0100> <0102> <0061> endbfrange");
    EXPECT_EQ(text(d, 0x0004), U"E");
    EXPECT_EQ(text(d, 0x0005), U"Z");
    EXPECT_EQ(text(d, 0x0006), U"G");  // the range cut in two keeps counting from its start
    EXPECT_EQ(text(d, 0x0101), U"b");
    EXPECT_EQ(text(d, 0x0103), std::u32string(1, U'\x41' + 0x103));
    EXPECT_EQ(text(d, 0xFFFF), U"0");
    EXPECT_LE(d.unicode.size(), 7u);
    for (size_t i = 1; i < d.unicode.size(); i++) EXPECT_LT(d.unicode[i - 1].hi, d.unicode[i].lo);
}

TEST(CMap, CidMappingsUsecmapAndWritingMode) {
    CMapData d = parse("/CMapName /Test-V def /WMode 1 def /Identity-V usecmap "
                       "2 begincidrange <0000> <00FF> 10 <8140> <817E> 633 endcidrange "
                       "1 begincidchar <8180> 5000 endcidchar "
                       "1 beginnotdefrange <0000> <0010> 1 endnotdefrange");
    EXPECT_EQ(d.usecmap, "Identity-V");
    EXPECT_EQ(d.wmode, 1);
    EXPECT_EQ(cid(d, 0x00), 10);
    EXPECT_EQ(cid(d, 0xFF), 265);
    EXPECT_EQ(cid(d, 0x8141), 634);
    EXPECT_EQ(cid(d, 0x8180), 5000);
    EXPECT_EQ(cid(d, 0x8181), -1);
    EXPECT_EQ(parse("/WMode 0 def").wmode, 0);
}

TEST(CMap, HostileCMapsStayBounded) {
    // Every four-byte code in one range, a range running backwards, codes of
    // five bytes, unterminated sections, stray brackets and a long
    // destination.
    std::string long_dst = "<" + std::string(4000, '0') + "41>";
    CMapData d = parse("1 beginbfrange <00000000> <FFFFFFFF> <0041> <0010> <0001> <0041> "
                       "<0000000000> <0000000001> <0041> endbfrange "
                       "1 beginbfchar <07> " + long_dst + " endbfchar "
                       "beginbfchar <08> ] ] [ [ <0042> endbfchar beginbfrange <09> "
                       "1 begincidrange <00> <FF> 99999999999999999 <00> <01> -5 endcidrange "
                       "begincodespacerange <00> endcodespacerange begincidchar");
    EXPECT_EQ(text(d, 0x00000001), U"B");
    EXPECT_EQ(text(d, 0x00000007).size(), static_cast<size_t>(inkveil::kMaxUnicodePerCode));
    EXPECT_TRUE(d.cids.empty());
    EXPECT_EQ(d.space.count, 0);

    // A bfrange array with more entries than the parser keeps.
    std::string many = "1 beginbfrange <000000> <FFFFFF> [";
    for (int i = 0; i < 300000; i++) many += "<0041>";
    many += "] endbfrange";
    CMapData m = parse(many);
    EXPECT_EQ(static_cast<int64_t>(m.unicode.size()), inkveil::kMaxCMapEntries);
    EXPECT_EQ(text(m, 5), U"A");
    EXPECT_EQ(text(m, 300000 - 1), U"");

    // 100,000 ranges, each overlapping the one defined before it.
    std::string overl = "1 beginbfrange ";
    for (int i = 200000; i > 0; i -= 2) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "<%06X> <%06X> <0042> ", i, i + 3);
        overl += buf;
    }
    CMapData o = parse(overl + " endbfrange");
    for (size_t i = 1; i < o.unicode.size(); i++) ASSERT_LT(o.unicode[i - 1].hi, o.unicode[i].lo);
    EXPECT_EQ(text(o, 2), U"B");
    EXPECT_EQ(text(o, 5), U"E");
    EXPECT_EQ(text(o, 6), U"D");
    EXPECT_EQ(text(o, 200003), U"E");
}

TEST(CMap, Utf16DecodingDropsUnpairedSurrogates) {
    const uint8_t s[] = {0xD8, 0x3D, 0xDE, 0x00, 0xDC, 0x00, 0x00, 0x41, 0xD8, 0x00, 0x42};
    char32_t out[8];
    int n = inkveil::utf16_decode(s, sizeof s, out, 8);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[0], U'\U0001F600');
    EXPECT_EQ(out[1], U'A');
    EXPECT_EQ(out[2], U'\x42');  // an odd last byte is a unit of its own
    EXPECT_EQ(inkveil::utf16_decode(s, sizeof s, out, 1), 1);
}

}  // namespace
