// The decoded-strings check: a table of string spellings that must match
// (or must not), where a hit is reported (object, key, trailer, context),
// what is never read (stream data, names, comments), and hostile shapes
// (deep nesting, a huge string, a stream keyword in the wrong place).
#include <gtest/gtest.h>

#include <string>

#include "api/verify_strings.h"

using namespace inkveil;

namespace {

const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

int hit_in(const std::string &pdf, const char *search, StringHit *hit) {
    TextPattern p;
    EXPECT_EQ(text_pattern_init(&p, search), 0);
    return find_string_hit(bytes(pdf), static_cast<int64_t>(pdf.size()), p, hit);
}

std::string in_object(const std::string &value) {
    return "%PDF-1.4\n7 0 obj\n<< /Type /Annot /Key " + value + " >>\nendobj\n";
}

struct Case {
    const char *what;
    const char *search;
    std::string value;  // the PDF spelling of the string
    bool match;
};

std::string u16be(const std::string &ascii, bool bom) {
    std::string s = bom ? "<FEFF" : "<";
    char b[8];
    for (unsigned char c : ascii) {
        std::snprintf(b, sizeof b, "00%02X", c);
        s += b;
    }
    return s + ">";
}

TEST(VerifyStrings, EveryEncodingOfTheWord) {
    const Case cases[] = {
        {"literal", "Zanzibar", "(Zanzibar)", true},
        {"other case", "zanzibar", "(ZANZIBAR island)", true},
        {"octal escapes", "Zanzibar", "(\\132\\141nzibar)", true},
        {"short octal then digit", "Za1", "(\\132\\1411)", true},
        {"octal past eight bits", "Z", "(\\532)", true},
        {"needless escapes", "Zanzibar", "(\\Z\\a\\n\\zibar)", false},  // "\n" is a newline
        {"needless escapes kept", "Zanzibar", "(\\Za\\nzibar)", false},
        {"unknown escape is the byte", "Zanzibar", "(\\Z\\anzibar)", true},
        {"line continuation LF", "Zanzibar", "(Zan\\\nzibar)", true},
        {"line continuation CR LF", "Zanzibar", "(Zan\\\r\nzibar)", true},
        {"line continuation CR", "Zanzibar", "(Zan\\\rzibar)", true},
        {"CR LF reads as LF", "a\nb", "(a\r\nb)", true},
        {"nested parentheses", "(Zan)", "(x (Zan) y)", true},
        {"escaped parentheses", "Zan)zi", "(Zan\\)zi)", true},
        {"hex", "Zanzibar", "<5A616E7A69626172>", true},
        {"hex lower case and blanks", "Zanzibar", "<5a 61 6e\n7a69 6261 72>", true},
        {"hex odd last digit", "Zanzibar", "<5A616E7A696261727>", true},
        {"hex odd digit ends the word", "p", "<7>", true},  // 0x70 is "p"
        {"UTF-16BE with mark", "Zanzibar", u16be("Zanzibar", true), true},
        {"UTF-16BE without mark", "Zanzibar", u16be("Zanzibar", false), true},
        {"UTF-16BE at an odd byte", "Zanzibar", "<41" + u16be("Zanzibar", false).substr(1), true},
        {"UTF-16LE, another word", "Zanzibar", "<FFFE5A00610041006E007A006900620061007200>", false},
        {"UTF-16LE with mark, word", "Zanzibar", "<FFFE5A0061006E007A006900620061007200>", true},
        {"UTF-8 with mark", "M\xC3\xBCller", "<EFBBBF4DC3BC6C6C6572>", true},
        {"PDFDocEncoding Latin-1", "M\xC3\xBCller", "(M\\374ller)", true},
        {"PDFDocEncoding upper half", "\xE2\x80\x9Cquote\xE2\x80\x9D", "(\\215quote\\216)", true},
        {"UTF-16BE beyond ASCII", "M\xC3\xBCller", "<FEFF004D00FC006C006C00650072>", true},
        {"UTF-16 surrogate pair", "\xF0\x9F\x98\x80", "<FEFFD83DDE00>", true},
        {"non-UTF-8 search is bytes", "M\xFCller", "(M\\374ller)", true},
        {"case folds as the text layer folds", "M\xC3\xBCller", "(M\\334ller)", true},  // Ü
        {"the bytes fold ASCII only", "M\xC3\xBCller", "(M\303\234ller)", false},  // UTF-8 Ü
        {"split across strings", "Zanzibar", "[(Zan) (zibar)]", false},
        {"a name is not a string", "Zanzibar", "/Zanzibar", false},
        {"a name in hex escapes", "Zanzibar", "/Z#61nzibar", false},
    };
    for (const Case &c : cases) {
        StringHit hit;
        EXPECT_EQ(hit_in(in_object(c.value), c.search, &hit), c.match ? 1 : 0) << c.what;
    }
}

TEST(VerifyStrings, NamesWhereTheStringSits) {
    StringHit hit;
    ASSERT_EQ(hit_in("%PDF-1.4\n12 0 obj\n<< /Type /StructElem /K [1 2] /A << /O /Layout >> "
                     "/Alt (a Zanzibar map) >>\nendobj\n",
                     "zanzibar", &hit),
              1);
    EXPECT_EQ(hit.object, 12);
    EXPECT_STREQ(hit.key, "/Alt");
    EXPECT_FALSE(hit.in_trailer);
    EXPECT_STREQ(hit.context, "a Zanzibar map");

    // In an array under a key, the key is the array's.
    ASSERT_EQ(hit_in("1 0 obj\n<< /Opt [(Paris) [(x) (Zanzibar)]] >>\nendobj\n", "Zanzibar", &hit), 1);
    EXPECT_EQ(hit.object, 1);
    EXPECT_STREQ(hit.key, "/Opt");

    // An indirect string object has no key.
    ASSERT_EQ(hit_in("3 0 obj\n<FEFF005A0061006E007A0069006200610072>\nendobj\n", "Zanzibar", &hit), 1);
    EXPECT_EQ(hit.object, 3);
    EXPECT_STREQ(hit.key, "");
    EXPECT_STREQ(hit.context, "Zanzibar");

    // References and numbers before it do not confuse the key.
    ASSERT_EQ(hit_in("4 0 obj\n<< /P 3 0 R /N 5 /T (Zanzibar) >>\nendobj\n", "Zanzibar", &hit), 1);
    EXPECT_STREQ(hit.key, "/T");

    ASSERT_EQ(hit_in("xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /ZZ (Zanzibar) >>\n",
                     "Zanzibar", &hit),
              1);
    EXPECT_TRUE(hit.in_trailer);
    EXPECT_EQ(hit.object, -1);
    EXPECT_STREQ(hit.key, "/ZZ");
}

TEST(VerifyStrings, ContextIsCutAroundALongString) {
    StringHit hit;
    std::string s = "1 0 obj\n(" + std::string(500, 'x') + "Zanzibar" + std::string(500, 'y') +
                    ")\nendobj\n";
    ASSERT_EQ(hit_in(s, "Zanzibar", &hit), 1);
    EXPECT_STREQ(hit.context, "xxxxxxxxxxxxZanzibaryyyyyyyyyyyy");
    // A control byte shows as a dot, UTF-16 as its characters.
    ASSERT_EQ(hit_in("1 0 obj\n<FEFF00410009005A0061006E007A0069006200610072>\nendobj\n", "Zanzibar",
                     &hit),
              1);
    EXPECT_STREQ(hit.context, "A.Zanzibar");
}

TEST(VerifyStrings, StreamDataCommentsAndNamesAreNotRead) {
    StringHit hit;
    const std::string streams =
        "5 0 obj\n<< /Length 20 >>\nstream\n(Zanzibar) Tj\nendstream\nendobj\n"
        "% (Zanzibar) in a comment\n"
        "6 0 obj\n<< /Type /Font /BaseFont /Zanzibar >>\nendobj\n";
    EXPECT_EQ(hit_in(streams, "Zanzibar", &hit), 0);
    // A wrong /Length hides nothing: the data ends at the first endstream.
    const std::string wrong = "5 0 obj\n<< /Length 9999 >>\nstream\nxx\nendstream\nendobj\n"
                              "6 0 obj\n(Zanzibar)\nendobj\n";
    ASSERT_EQ(hit_in(wrong, "Zanzibar", &hit), 1);
    EXPECT_EQ(hit.object, 6);
    // Nor a stream without "endstream": its data ends with its object.
    const std::string open = "5 0 obj\n<< >>\nstream\nxx\nendobj\n6 0 obj\n(Zanzibar)\nendobj\n";
    ASSERT_EQ(hit_in(open, "Zanzibar", &hit), 1);
    EXPECT_EQ(hit.object, 6);
    // "stream" inside a dictionary is no stream.
    const std::string bogus = "5 0 obj\n<< /A stream (Zanzibar) >>\nendobj\n"
                              "9 0 obj\n<< >>\nstream\nendstream\nendobj\n";
    ASSERT_EQ(hit_in(bogus, "Zanzibar", &hit), 1);
    EXPECT_EQ(hit.object, 5);
}

TEST(VerifyStrings, HostileShapesStayBounded) {
    StringHit hit;
    // Nesting far deeper than the keys are remembered.
    std::string deep = "1 0 obj\n<< /Deep ";
    for (int i = 0; i < 200000; i++) deep += "[<< /K ";
    deep += "(Zanzibar)";
    ASSERT_EQ(hit_in(deep, "Zanzibar", &hit), 1);
    EXPECT_EQ(hit.object, 1);
    EXPECT_STREQ(hit.key, "/K");

    // A huge string, its end cut off by the end of the data, searched as it
    // is decoded.
    std::string huge = "1 0 obj\n(" + std::string(16 << 20, '\\');
    huge += "Zanzibar";
    EXPECT_EQ(hit_in(huge, "anzibar", &hit), 1);
    // A search text whose prefix repeats needs the matcher's fall-back.
    EXPECT_EQ(hit_in("1 0 obj (aaaab) endobj", "aaab", &hit), 1);
    EXPECT_EQ(hit_in("1 0 obj (abababx) endobj", "ababx", &hit), 1);
    // Unclosed hex and literal strings end with the data.
    EXPECT_EQ(hit_in("1 0 obj <5A616E7A696261", "Zanziba", &hit), 1);
    EXPECT_EQ(hit_in("1 0 obj (Zanzib\\", "Zanzib", &hit), 1);
    EXPECT_EQ(hit_in("", "Zanzibar", &hit), 0);
}

}  // namespace
