// The tokenizer: tokens with and without comments, the one string decoder,
// names and integers, and the inline-image rule every reader of content
// shares.
#include "pdf/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace inkveil;

namespace {

std::vector<Token> tokens(const std::string &s, bool comments = false) {
    Lexer lx{reinterpret_cast<const uint8_t *>(s.data()), static_cast<int64_t>(s.size()), 0, comments};
    std::vector<Token> out;
    Token t;
    while (lex_next(&lx, &t)) out.push_back(t);
    return out;
}

std::string decoded(const std::string &s) {
    const uint8_t *d = reinterpret_cast<const uint8_t *>(s.data());
    std::vector<Token> t = tokens(s);
    EXPECT_EQ(t.size(), 1u) << s;
    std::vector<uint8_t> out(s.size() + 1);
    std::vector<int64_t> src(s.size() + 2);
    const int64_t n = string_decode(d, t[0], out.data(), src.data());
    return std::string(out.begin(), out.begin() + n);
}


}  // namespace

TEST(Lexer, TokensCommentsAndStrings) {
    const std::string s = "q 1 0 0 1 -2.5 .5 cm % a (comment\n/F1 12 Tf (a%b(c)\\)) <41 4> [1(x)] << /K true >> ) T* '";
    std::vector<Token> t = tokens(s);
    std::vector<TokKind> kinds;
    for (const Token &k : t) kinds.push_back(k.kind);
    const std::vector<TokKind> want = {
        kTokKeyword, kTokNumber, kTokNumber, kTokNumber, kTokNumber, kTokNumber, kTokNumber, kTokKeyword,
        kTokName, kTokNumber, kTokKeyword, kTokString, kTokHexString, kTokArrayOpen, kTokNumber,
        kTokString, kTokArrayClose, kTokDictOpen, kTokName, kTokKeyword, kTokDictClose, kTokJunk,
        kTokKeyword, kTokKeyword};
    EXPECT_EQ(kinds, want);
    EXPECT_DOUBLE_EQ(t[5].num, -2.5);
    EXPECT_DOUBLE_EQ(t[6].num, 0.5);
    // A "%" inside a string is a byte of the string.
    EXPECT_EQ(s.substr(t[11].start, t[11].end - t[11].start), "(a%b(c)\\))");
    EXPECT_EQ(t[11].plain, 0);
}

TEST(Lexer, StringDecoding) {
    struct Case {
        const char *in;
        std::string out;
    } cases[] = {
        {"(plain)", "plain"},
        {"(a\\(b\\)c\\\\)", "a(b)c\\"},
        {"(\\101\\0612\\7)", std::string("A12\x07", 4)},
        {"(\\n\\r\\t\\b\\f\\q)", "\n\r\t\b\fq"},
        {"(line\\\ncontinued)", "linecontinued"},
        {"(cr\rlf\r\nend)", "cr\nlf\nend"},
        {"(nested (paren) kept)", "nested (paren) kept"},
        {"(unclosed", "unclosed"},
        {"<48 65 6c6C6>", "Hell\x60"},
        {"<4>", "@"},
        {"<>", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;

    // Source offsets of decoded bytes: an escape's backslash, a hex pair's
    // first digit, and the end after the last.
    const std::string s = "(a\\101b)";
    std::vector<Token> t = tokens(s);
    std::vector<uint8_t> out(16);
    std::vector<int64_t> src(16);
    ASSERT_EQ(string_decode(reinterpret_cast<const uint8_t *>(s.data()), t[0], out.data(), src.data()), 3);
    EXPECT_EQ(src[0], 1);
    EXPECT_EQ(src[1], 2);
    EXPECT_EQ(src[2], 6);
    EXPECT_EQ(src[3], 7);
}

TEST(Lexer, CommentsAsTokensAndBraces) {
    const std::string s = "1 %a (b\n{x} /N{ % c\r";
    std::vector<TokKind> kinds;
    for (const Token &t : tokens(s, true)) kinds.push_back(t.kind);
    EXPECT_EQ(kinds, (std::vector<TokKind>{kTokNumber, kTokComment, kTokJunk, kTokKeyword, kTokJunk, kTokName,
                                           kTokJunk, kTokComment}));
    std::vector<Token> t = tokens(s, true);
    EXPECT_EQ(s.substr(t[1].start, t[1].end - t[1].start), "%a (b");
    EXPECT_EQ(s.substr(t[5].start, t[5].end - t[5].start), "/N");
    EXPECT_EQ(tokens(s).size(), 6u);  // without them, comments only separate
}

TEST(Lexer, NamesIntegersAndStringValues) {
    const std::string s = "/A#42#zz -12 +7 1.5 12x 99999999999999999999 (a\\051) <41>";
    const uint8_t *d = reinterpret_cast<const uint8_t *>(s.data());
    std::vector<Token> t = tokens(s);
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(name_value(d, t[0]), "AB#zz");
    int64_t v = 0;
    EXPECT_TRUE(tok_int(d, t[1], &v));
    EXPECT_EQ(v, -12);
    EXPECT_TRUE(tok_int(d, t[2], &v));
    EXPECT_EQ(v, 7);
    for (int i : {3, 4, 5}) EXPECT_FALSE(tok_int(d, t[i], &v)) << i;
    EXPECT_EQ(string_value(d, t[6]), "a)");
    EXPECT_EQ(string_value(d, t[7]), "A");
    EXPECT_EQ(string_value(d, t[0]), "");
}

// After BI, everything up to ID is the dictionary, keywords included; the
// data runs to the first EI between white space (or a delimiter after it).
TEST(Lexer, InlineImagesAreDelimitedAsReadersDo) {
    struct Case {
        const char *in;  // starts with "BI"
        bool image, closed;
        const char *data;  // the data between ID and EI
        const char *after; // what the walk reads next
    } cases[] = {
        {"BI /W 1 ID abc EI Q", true, true, "abc ", " Q"},
        {"BI q ID %secret EI x", true, true, "%secret ", " x"},
        {"BI Q ID< EI %>(Secret", true, true, "< ", " %>(Secret"},
        {"BI /W (ID) %ID\n ID\nx EI>", true, true, "x ", ">"},
        {"BI /W 1 ID xEI EI", true, true, "xEI ", ""},
        {"BI /W 1 ID x EIx", true, false, "", " x EIx"},
        {"BI /W 1 q Q", false, false, "", " /W 1 q Q"},
    };
    for (const Case &c : cases) {
        const std::string s = c.in;
        const uint8_t *d = reinterpret_cast<const uint8_t *>(s.data());
        Lexer lx{d, static_cast<int64_t>(s.size()), 2};
        InlineImage img;
        ASSERT_EQ(lex_inline_image(&lx, &img), c.image) << c.in;
        EXPECT_EQ(lx.pos, 2) << c.in;
        if (!c.image) continue;
        EXPECT_EQ(img.closed, c.closed) << c.in;
        EXPECT_EQ(s.substr(img.data_start, img.data_end - img.data_start), c.data) << c.in;
        EXPECT_EQ(s.substr(img.end), c.after) << c.in;
    }
}

// The walk over content that the side readers share: the dictionary's
// tokens and comments are handed out, the data is passed over, and a
// stream of images without ID or EI costs one search each way.
TEST(Lexer, ContentWalkPassesOverImageData) {
    const std::string s = "BI q %c\nID (x) %d EI %e\nBI /W 1 ID (y)";
    ContentLexer cl = content_lexer(reinterpret_cast<const uint8_t *>(s.data()), static_cast<int64_t>(s.size()));
    std::vector<std::string> seen;
    Token t;
    while (lex_content_next(&cl, &t)) seen.push_back(s.substr(t.start, t.end - t.start));
    EXPECT_EQ(seen, (std::vector<std::string>{"BI", "q", "%c", "ID", "EI", "%e", "BI", "/W", "1", "ID", "(y)"}));

    // Each image is searched for once: without ID, without EI, and with
    // one ID after a run of BI (all of them in its dictionary).
    auto repeat = [](const std::string &unit, int n) {
        std::string r;
        for (int i = 0; i < n; i++) r += unit;
        return r;
    };
    const struct {
        std::string content;
        int64_t tokens;
    } many[] = {
        {repeat("BI ", 200000), 200000},
        {repeat("BI ID ", 200000), 400000},
        {repeat("BI ", 200000) + "ID x EI", 200002},
    };
    for (const auto &m : many) {
        ContentLexer big = content_lexer(reinterpret_cast<const uint8_t *>(m.content.data()),
                                         static_cast<int64_t>(m.content.size()));
        int64_t n = 0;
        while (lex_content_next(&big, &t)) n++;
        EXPECT_EQ(n, m.tokens) << m.content.substr(m.content.size() - 10);
    }
}
