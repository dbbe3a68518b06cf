// Clearing a search text out of the strings of a PDF text: what is left of
// each string (in every encoding it may be written in), what is never
// touched, and strings built so that removing a match makes another.
#include <gtest/gtest.h>

#include <string>

#include "text/text_string.h"

using namespace inkveil;

namespace {

// The text after scrubbing, or "unchanged".
std::string scrubbed(const std::string &text, const char *search = "Zanzibar") {
    TextPattern p;
    EXPECT_EQ(text_pattern_init(&p, search), 0);
    GrowBuf out;
    const auto *t = reinterpret_cast<const uint8_t *>(text.data());
    int r = scrub_text_strings(t, static_cast<int64_t>(text.size()), p, &out);
    EXPECT_EQ(r == 1, text_strings_hold(t, static_cast<int64_t>(text.size()), p)) << text;
    if (r == 0) return "unchanged";
    EXPECT_EQ(r, 1);
    return std::string(reinterpret_cast<char *>(out.data), static_cast<size_t>(out.length));
}

TEST(TextString, MatchesLeaveTheirStrings) {
    struct Case {
        const char *what;
        std::string text, want;
    };
    const Case cases[] = {
        {"field name keeps the rest", "<< /T (Zanzibar_name) /FT /Tx >>", "<< /T <5F6E616D65> /FT /Tx >>"},
        {"every match, any case", "[(zanzibar ZANZIBAR!)]", "[<2021>]"},
        {"octal spelling", "<< /P (\\132anzibar-) >>", "<< /P <2D> >>"},
        {"hex spelling", "<< /Alt <5A616E7A69626172> >>", "<< /Alt <> >>"},
        {"UTF-16BE keeps its mark", "<< /T <FEFF005A0061006E007A00690062006100720021> >>",
         "<< /T <FEFF0021> >>"},
        {"UTF-16LE keeps its mark", "<< /T <FFFE5A0061006E007A0069006200610072002100> >>",
         "<< /T <FFFE2100> >>"},
        {"a removal that makes a new match", "(ZanZanzibarzibar.)", "<2E>"},
        {"other strings and names untouched", "<< /Zanzibar (keep) /A [(x) (Zanzibar)] >>",
         "<< /Zanzibar (keep) /A [(x) <>] >>"},
        {"a comment that holds it goes", "<< /A 1 % Zanzibar\n/B 2 % other\n>>",
         "<< /A 1  \n/B 2 % other\n>>"},
        {"a parenthesis in a comment opens nothing", "<< % (\n/A (Zanzibar) >>", "<< % (\n/A <> >>"},
        {"no match", "<< /T (Zanziba r) /U <5A61> >>", "unchanged"},
        {"a string split by a dictionary is two", "[(Zan) << >> (zibar)]", "unchanged"},
    };
    for (const Case &c : cases) EXPECT_EQ(scrubbed(c.text), c.want) << c.what;
}

TEST(TextString, BeyondAscii) {
    // The UTF-8 search text matches the Latin-1 byte, UTF-8 and UTF-16.
    EXPECT_EQ(scrubbed("[(M\\374ller) <EFBBBF4DC3BC6C6C6572> <FEFF004D00FC006C006C00650072>]",
                       "M\xC3\xBCller"),
              "[<> <EFBBBF> <FEFF>]");
}

TEST(TextString, HostileNestingOfMatchesIsEmptied) {
    // Each pass removes the innermost match and joins a new one around it:
    // far more passes than are allowed, so the string is emptied.
    std::string s = "(";
    for (int i = 0; i < 200; i++) s += "Zan";
    s += "Zanzibar";
    for (int i = 0; i < 200; i++) s += "zibar";
    s += ")";
    EXPECT_EQ(scrubbed(s), "<>");
}

TEST(TextString, ReaderDecodesStrings) {
    const std::string s = "(a\\101\\\nb\\)c\r\nd) <41 4>";
    uint8_t out[16];
    int64_t n = 0;
    const auto *d = reinterpret_cast<const uint8_t *>(s.data());
    const int64_t end = decode_pdf_string(d, static_cast<int64_t>(s.size()), 0, out, 16, &n);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n)), "aAb)c\nd");
    EXPECT_EQ(end, 16);
    EXPECT_EQ(decode_pdf_string(d, static_cast<int64_t>(s.size()), 17, out, 1, &n), 23);
    EXPECT_EQ(n, 2);  // only the first byte fits
    EXPECT_EQ(out[0], 'A');
}

}  // namespace
