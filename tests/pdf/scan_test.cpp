// Lexical primitives, checked against small byte strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pdf/objquery.h"
#include "pdf/scan.h"

using namespace inkveil;

namespace {
// Checks the scanning functions in two ways: tables of short texts with the expected offsets, and
// random texts on which the faster searches must agree with plain loops written out below. Those
// loops are the reference, so a change to a scanning rule has to be made in them as well as in the
// tables. The functions take a pointer and a length, which the two one-letter helpers draw from a
// string without copying it. Searches answer with an offset, or -1 for nothing found, while the
// parsers and next_ref also move a position that the tests check.
const uint8_t *B(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }
int64_t L(const std::string &s) { return static_cast<int64_t>(s.size()); }
}  // namespace

// A keyword counts only when no letter or digit touches it on either side, and the ends of the
// text count as boundaries. In "xobj obj" the match at 1 is refused for the x before it, so the
// answer is 5; the start of -5 there is taken as 0.
TEST(Scan, KeywordBoundaries) {
    struct Case {
        std::string text;
        const char *kw;
        int64_t start;
        int64_t want;
    } cases[] = {
        {"12 0 obj", "obj", 0, 5},  {"endobj", "obj", 0, -1},   {"obj2", "obj", 0, -1},
        {"1 0 obj<<", "obj", 0, 4}, {"obj", "obj", 0, 0},       {"xobj obj", "obj", -5, 5},
        {"ob", "obj", 0, -1},       {"a obj", "obj", 3, -1},    {"trailer<<", "trailer", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find_kw(B(c.text), L(c.text), c.start, c.kw), c.want) << c.text;
    std::string s = "1 0 obj\n";
    // kw_at tests one position instead of searching, and has to refuse positions before the text
    // or too near its end without reading there.
    EXPECT_EQ(kw_at(B(s), 4, L(s), "obj"), 1);
    EXPECT_EQ(kw_at(B(s), -1, L(s), "obj"), 0);
    EXPECT_EQ(kw_at(B(s), 6, L(s), "obj"), 0);  // does not fit
}

// Keywords are found by their two ends first: against a plain scan, over
// random texts made of keyword pieces, at every length and start.
TEST(Scan, KeywordSearchAgreesWithAPlainScan) {
    // The fixed seed draws the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    // The pieces join without separators, so "end" forms, split keywords and keywords glued to a
    // letter or digit turn up often, next to properly bounded ones.
    const char *pieces[] = {"obj", "endobj", "ob", "j", "o", "e", "x", "1", " ", "\n", "stream",
                            "endstream", "R", "m", "s", "trailer", "tr"};
    const char *keywords[] = {"obj", "endobj", "stream", "endstream", "R", "trailer", "xref"};
    auto plain = [](const std::string &t, int64_t start, const std::string &kw) -> int64_t {
        const int64_t k = static_cast<int64_t>(kw.size());
        const int64_t n = static_cast<int64_t>(t.size());
        for (int64_t p = start < 0 ? 0 : start; p + k <= n; p++) {
            if (t.compare(static_cast<size_t>(p), static_cast<size_t>(k), kw) != 0) continue;
            // The cast matters because isalnum is undefined for a negative char.
            auto alnum = [&](int64_t i) { return std::isalnum(static_cast<unsigned char>(t[i])) != 0; };
            // The edge tests come first in each pair, which keeps alnum from reading before the
            // text or past its end.
            if ((p == 0 || !alnum(p - 1)) && (p + k == n || !alnum(p + k))) return p;
        }
        return -1;
    };
    for (int iter = 0; iter < 20000; iter++) {
        std::string t;
        const int parts = static_cast<int>(rng() % 30);
        for (int i = 0; i < parts; i++) t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        const char *kw = keywords[rng() % (sizeof keywords / sizeof *keywords)];
        // Runs from -1 to the text's size, so a start before the text and one with nothing left to
        // search are both tried.
        const int64_t start = static_cast<int64_t>(rng() % (t.size() + 2)) - 1;
        ASSERT_EQ(find_kw(B(t), L(t), start, kw), plain(t, start, kw)) << "[" << t << "] " << kw;
    }
}

// The slash must stand directly before the name and the name must end there: "/Subtype" holds no
// /Type, and in "/Types /Type/P" the first candidate is refused, giving 7. A "#" does not end a
// name, so "/Kids#20" is a different one.
TEST(Scan, FindName) {
    struct Case {
        std::string text;
        const char *name;
        // Exclusive end of the search. A limit of 100 lies beyond these texts, so the length must
        // cap it.
        int64_t limit;
        int64_t want;
    } cases[] = {
        {"/Kids[", "Kids", 100, 0},       {"x /Kids", "Kids", 100, 2},
        {"/KidsX", "Kids", 100, -1},      {"/Kids#20", "Kids", 100, -1},
        {"/Type /Page", "Type", 100, 0},  {"/Types /Type/P", "Type", 100, 7},
        {"/Subtype", "Type", 100, -1},    {"/Names /N 5", "N", 100, 7},
        {"/KidsX", "Kids", 5, 0},  // the range ends right after the name
        {"/Kid", "Kids", 100, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find_name(B(c.text), L(c.text), 0, c.limit, c.name), c.want) << c.text;
}

// Names are found by the slash and their first byte first: against a
// plain scan, over random texts of name pieces, with every start and limit.
TEST(Scan, NameSearchAgreesWithAPlainScan) {
    std::mt19937 rng(6);
    const char *pieces[] = {"/", "/T", "/Type", "Type", "/Types", " ", "(", "<", "[", "/N", "N",
                            "x", "//", "/Ty", "\n"};
    // The empty name matches a slash followed at once by an ending byte or by the end of the
    // range, so the first slash of "//" is a match.
    const char *names[] = {"Type", "N", "T", "Ty", "", "Types"};
    // strchr also finds the string's terminator, so a zero byte would count as an ending here; the
    // pieces contain none.
    auto ends = [](unsigned char c) {
        return c == ' ' || (c >= 9 && c <= 13) || std::strchr("()/<>[]", c) != nullptr;
    };
    for (int iter = 0; iter < 20000; iter++) {
        std::string t;
        const int parts = static_cast<int>(rng() % 30);
        for (int i = 0; i < parts; i++) t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        const std::string name = names[rng() % (sizeof names / sizeof *names)];
        const int64_t start = static_cast<int64_t>(rng() % (t.size() + 2)) - 1;
        // Can exceed the text by up to two bytes; the expected answer then uses the text's own
        // end.
        const int64_t limit = static_cast<int64_t>(rng() % (t.size() + 3));
        const int64_t end = std::min(limit, L(t));
        int64_t want = -1;
        const int64_t k = static_cast<int64_t>(name.size());
        for (int64_t p = start < 0 ? 0 : start; p < end && want < 0; p++) {
            // The name must fit whole before the end of the range. Testing this before the compare
            // keeps bytes beyond the limit from completing a match.
            if (t[static_cast<size_t>(p)] != '/' || k > end - p - 1) continue;
            if (t.compare(static_cast<size_t>(p + 1), static_cast<size_t>(k), name) != 0) continue;
            // The end of the range ends a name even if the text goes on, as with "/KidsX" and a
            // limit of 5 in the table above.
            if (p + 1 + k == end || ends(static_cast<unsigned char>(t[static_cast<size_t>(p + 1 + k)])))
                want = p;
        }
        ASSERT_EQ(find_name(B(t), L(t), start, limit, name.c_str()), want)
            << "[" << t << "] " << name << " " << start << " " << limit;
    }
}

// find_name_top looks for /Type alone, outside any dictionary or directly in the outermost one.
// Strings, comments and hexadecimal strings are passed over, so in "<< (a /Type b) /Type /P >>"
// the answer is 15, not 6. When one of them is never closed the search gives up with -1 and does
// not go back to look inside it.
TEST(Scan, FindNameTop) {
    struct Case {
        std::string text;
        int64_t want;
    } cases[] = {
        {"<< /A << /Type /X >> >>", -1},
        {"<< /Type /Page >>", 3},
        {"<< (a /Type b) /Type /P >>", 15},
        {"<< % /Type\n/Type /P >>", 11},
        {"<< /Type_2 /Type >>", 11},
        {"<< <2F54797065> /Type >>", 16},
        {"<< (unterminated /Type", -1},
        {"<< % comment to the end /Type", -1},
        {"<< <no close /Type", -1},
        {">> >> /Type", 6},  // depth never goes below 0
        {"/Type", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find_name_top(B(c.text), L(c.text), 0, L(c.text)), c.want) << c.text;
}

// The scans that pass over ordinary bytes sixteen at a time give what a
// byte-by-byte walk gives: random texts of the bytes that matter between
// runs of ordinary ones (long enough to take the fast path, and cut at
// every distance from a special byte), at random starts and ends.
namespace {
// Expects pos on the opening parenthesis, which it takes as read by starting at depth 1. Returns
// the offset after the matching ")", or end if there is none. For "(a\)b) x" the backslash at 2
// moves the walk to 4, and the ")" at 5 gives 6.
int64_t plain_string_end(const std::string &t, int64_t end, int64_t pos) {
    int64_t depth = 1;
    for (int64_t i = pos + 1; i < end;) {
        const char c = t[static_cast<size_t>(i)];
        if (c == '\\') {
            // Steps over the escaped byte too, so an escaped parenthesis changes no depth. A
            // backslash as the last byte takes i past end, which the loop condition catches.
            i += 2;
            continue;
        }
        if (c == '(') depth++;
        if (c == ')' && --depth == 0) return i + 1;
        i++;
    }
    return end;
}

// Returns the offset of the ">>" that closes the first "<<", or -1. In the -1 case the place where
// the walk stopped goes to reached.
int64_t plain_dict_close(const std::string &t, int64_t end, int64_t pos, int64_t stop, int64_t *reached) {
    const uint8_t *b = B(t);
    // Leaves room for the two-byte tests below, which read i + 1. With an end of 0, stop becomes
    // -1 and the loop does not run.
    if (stop > end - 1) stop = end - 1;
    int64_t depth = 0;
    int64_t i = pos;
    while (i < stop) {
        const char c = t[static_cast<size_t>(i)];
        if (c == '<' && t[static_cast<size_t>(i + 1)] == '<') {
            depth++;
            i += 2;
        } else if (c == '<') {
            // Hexadecimal strings and comments go through the library's own functions, so this
            // walk is no independent check of where those end.
            i = hex_string_end(b, end, i);
        } else if (c == '>' && t[static_cast<size_t>(i + 1)] == '>') {
            // Only a pair met at depth 1 is the close. A stray ">>" earlier takes the depth below
            // 0, so ">> << >>" has no close; plain_name_top, in contrast, stops at 0.
            if (depth == 1) return i;
            depth--;
            i += 2;
        } else if (c == '(') {
            i = plain_string_end(t, end, i);
        } else if (c == '%') {
            i = comment_end(b, end, i);
        } else {
            i++;
        }
    }
    *reached = i;
    // Only this way out sets reached, and the value can lie beyond stop, since a string, comment
    // or pair is stepped over whole even when it crosses it.
    return -1;
}

// The first /Type at depth 0 or 1, by the rules of FindNameTop above.
int64_t plain_name_top(const std::string &t, int64_t end, int64_t start) {
    auto at = [&](int64_t i) { return t[static_cast<size_t>(i)]; };
    int64_t depth = 0;
    for (int64_t i = start; i < end;) {
        const char c = at(i);
        if (c == '%') {
            int64_t j = i + 1;
            while (j < end && at(j) != '\r' && at(j) != '\n') j++;
            // A comment with no line end takes up the rest of the range, so no name can follow.
            // Otherwise i is left on the line end, which the next turn steps over as an ordinary
            // byte.
            if (j >= end) return -1;
            i = j;
        } else if (c == '(') {
            if (i + 1 >= end) return -1;
            int64_t nest = 1, j = i + 1;
            while (j < end) {
                const char s = at(j);
                if (s == '\\') {
                    // A backslash with nothing after it inside the range ends the whole search, so
                    // j + 2 is at most end below.
                    if (j + 1 >= end) return -1;
                    j += 2;
                    continue;
                }
                // Moving on before the tests leaves j just after the closing parenthesis when the
                // loop breaks.
                j++;
                if (s == '(') nest++;
                if (s == ')' && --nest == 0) break;
            }
            // For an unclosed string j equals end here, so the outer loop stops and the result is
            // -1 with no separate test.
            i = j;
        } else if (c == '<' && i + 1 < end && at(i + 1) == '<') {
            depth++;
            i += 2;
        } else if (c == '<') {
            int64_t j = i + 1;
            while (j < end && at(j) != '>') j++;
            if (j >= end) return -1;
            i = j + 1;
        } else if (c == '>' && i + 1 < end && at(i + 1) == '>') {
            // Held at 0 so that stray closers cannot admit a deeper /Type later: in ">> >> /Type"
            // the depth stays 0 and the name at 6 is found.
            if (depth > 0) depth--;
            i += 2;
        } else if (c == '/' && depth < 2 && end - i >= 5 && t.compare(static_cast<size_t>(i + 1), 4, "Type") == 0) {
            if (i + 5 == end) return i;
            const unsigned char n = static_cast<unsigned char>(at(i + 5));
            // Only letters, digits, "+", "-" and "_" carry the name on, so "/Type_2" is passed by.
            // This rule is looser than the one for find_name, where a "#" also makes another name.
            if (!(std::isalnum(n) || n == '+' || n == '-' || n == '_')) return i;
            i++;
        } else {
            i++;
        }
    }
    return -1;
}
}  // namespace

TEST(Scan, FastScansAgreeWithAByteByByteWalk) {
    // Every distance of a special byte from the start of a run, inside a
    // string and outside one.
    for (int n = 0; n < 48; n++) {
        // Lengths 0 to 47 give each remainder modulo sixteen with none, one and two full blocks
        // before the special byte.
        const std::string run(static_cast<size_t>(n), 'a');
        // The second text puts an escaped ")" right after the run, so a scan that stops at the
        // parenthesis but misses the backslash before it would close the string one byte early.
        for (const std::string &t : {"<< (" + run + ") /Type /P >>", "<< (" + run + "\\)) /Type /P >>",
                                     "<< /K " + run + "<< /Type /P >> >>", "<< /K " + run + "(x) >> /Type"}) {
            int64_t reached = 0, want_reached = 0;
            ASSERT_EQ(dict_close_walk(B(t), L(t), 0, L(t), &reached), plain_dict_close(t, L(t), 0, L(t), &want_reached)) << t;
            // Offset 3 is the "(" in the first two texts. In the others it is the slash of /K; the
            // reference does not look at that byte and starts at depth 1 regardless, so it runs to
            // the end of the text.
            ASSERT_EQ(skip_literal_string(B(t), L(t), 3), plain_string_end(t, L(t), 3)) << t;
            ASSERT_EQ(find_name_top(B(t), L(t), 0, L(t)), plain_name_top(t, L(t), 0)) << t;
        }
    }
    std::mt19937 rng(23);
    const char *pieces[] = {"<<", ">>", "<", ">", "(", ")", "\\", "%", "\n", "/Type", "/Type ", "/T", " "};
    for (int iter = 0; iter < 20000; iter++) {
        std::string t;
        const int parts = static_cast<int>(rng() % 24);
        for (int i = 0; i < parts; i++) {
            t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
            // Up to 39 ordinary bytes after each piece, enough for two blocks of sixteen, while
            // short or empty runs put special bytes next to each other.
            t += std::string(rng() % 40, rng() % 2 ? 'a' : '0');
        }
        const int64_t n = L(t);
        // The range can end anywhere in the text, even between the two bytes of a "<<" or after a
        // backslash. The bytes beyond it remain readable, so a scan that overruns its end shows up
        // as a different answer.
        const int64_t end = n == 0 ? 0 : static_cast<int64_t>(rng() % (n + 1));
        const int64_t pos = end == 0 ? 0 : static_cast<int64_t>(rng() % end);
        // Can lie past end, to exercise the capping of stop.
        const int64_t stop = static_cast<int64_t>(rng() % (n + 2));
        // The reference leaves an offset of 0 or more whenever it finds no close, so a walk that
        // forgot to set its own value would still show -7 and fail the comparison.
        int64_t reached = -7, want_reached = -7;
        const int64_t got = dict_close_walk(B(t), end, pos, stop, &reached);
        ASSERT_EQ(got, plain_dict_close(t, end, pos, stop, &want_reached)) << t << " " << pos << " " << end;
        // After a close is found, reached has no defined value to compare.
        if (got < 0) {
            ASSERT_EQ(reached, want_reached) << t;
        }
        // skip_literal_string is given only positions that hold an opening parenthesis here.
        if (pos < end && t[static_cast<size_t>(pos)] == '(') {
            ASSERT_EQ(skip_literal_string(B(t), end, pos), plain_string_end(t, end, pos)) << t;
        }
        // Text length and limit are separate arguments here, unlike in the calls above, so the
        // limit alone must stop the search.
        ASSERT_EQ(find_name_top(B(t), n, pos, end), plain_name_top(t, end, pos)) << t << " " << pos;
    }
}

// The answer is the offset of the closing ">>" itself, not the one after it. In the first text the
// ">>" at 7 lies in a string, so the close is the one at 11.
TEST(Scan, DictionaryClose) {
    std::string s = "<< /S (>>) >>";
    EXPECT_EQ(rd_dict_close(B(s), L(s), 0, L(s)), 11);
    std::string nested = "<< /A << /B 1 >> >> rest";
    EXPECT_EQ(rd_dict_close(B(nested), L(nested), 0, L(nested)), 17);
    // The outer close begins at 17 and the limit is exclusive, so the inner pair at 14 is seen but
    // ends only the nested dictionary.
    EXPECT_EQ(rd_dict_close(B(nested), L(nested), 0, 17), -1);  // limit cuts it
    // dict_stream_kw gives the offset of the "stream" keyword after a dictionary. Only white space
    // may come between them, and the keyword must be a whole word, so "streams" is refused.
    struct Case {
        std::string text;
        int64_t want;
    } streams[] = {
        {"<< /L 1 >>stream", 10},
        {"<< /L 1 >>\r\nstream", 12},
        {"<< /L 1 >> stream", 11},
        {"<< /L 1 >> streams", -1},
        {"<< /L 1 >> 5 stream", -1},
        {"<< /L 1 stream", -1},
        {"< /L 1 >> stream", -1},
    };
    for (const Case &c : streams) EXPECT_EQ(dict_stream_kw(B(c.text), L(c.text), 0), c.want) << c.text;
}

// On failure the result is -1 and the position stays where it was. Negative numbers are valid
// results, so the position is what tells a failure apart. A sign must touch its digits, a vertical
// tab is not skipped as white space, and a value above INT64_MAX is refused, not clamped.
TEST(Scan, ParseInt) {
    struct Case {
        std::string text;
        int64_t want;
        int64_t end;  // position afterwards
    } cases[] = {
        {"  -17 0 R", -17, 5},
        {"- 5", -1, 0},
        {"x", -1, 0},
        {"+42", 42, 3},
        {"-", -1, 0},
        {"\x0b" "5", -1, 0},
        {"9223372036854775807", INT64_MAX, 19},
        {"9223372036854775808", -1, 0},  // too long to be a number
        {"99999999999999999999999 0 obj", -1, 0},
        {"007", 7, 3},
    };
    for (const Case &c : cases) {
        int64_t pos = 0;
        EXPECT_EQ(parse_int_at(B(c.text), L(c.text), &pos), c.want) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
    std::string s = "5";
    // The position already equals the length, so there is nothing to read and the call must fail
    // without touching the byte there.
    int64_t pos = 1;
    EXPECT_EQ(parse_int_at(B(s), 1, &pos), -1);
}

// Failure gives 0.0 with the position unmoved, so "." and "x" differ from a real zero only by
// their end. A digit on either side of the point is enough. Exponents are not read: "1e5" yields 1
// and stops on the "e".
TEST(Scan, ParseDouble) {
    struct Case {
        std::string text;
        double want;
        int64_t end;
    } cases[] = {
        {"-.5", -0.5, 3}, {".", 0.0, 0},  {"7.", 7.0, 2},   {".5", 0.5, 2},
        {"+3", 3.0, 2},   {"2.50", 2.5, 4}, {"-.25", -0.25, 4}, {"x", 0.0, 0},
        {" 12 ", 12.0, 3}, {"1e5", 1.0, 1},
    };
    for (const Case &c : cases) {
        int64_t pos = 0;
        EXPECT_DOUBLE_EQ(parse_double_at(B(c.text), L(c.text), &pos), c.want) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
    std::string z = "-0";
    int64_t pos = 0;
    // EXPECT_DOUBLE_EQ takes 0.0 and -0.0 as equal, so the sign needs its own test.
    EXPECT_TRUE(std::signbit(parse_double_at(B(z), L(z), &pos)));
}

// The one reader of reference lists: what each kind of list yields, and the
// stray-token rule (everything that is not a reference is stepped over as
// one token, so no digit inside it is taken for an object number).
TEST(Scan, NextRefReadsEveryKindOfList) {
    const Flags<RefList> array = RefList::array;
    // With loose, bare numbers count as references too, but a number directly after another is
    // taken as its generation: "3 4 5]" yields 3 and 5.
    const Flags<RefList> loose = RefList::array | RefList::loose;
    // With no flags a "]" does not end the walk, so a reference inside a nested array is found and
    // the scan goes on to the values after it.
    const Flags<RefList> dict{};
    struct Case {
        const char *what;
        std::string items;  // what follows the "[" (or the "<<")
        Flags<RefList> how;
        std::vector<int64_t> want;
    } cases[] = {
        {"plain references", "3 0 R 4 0 R]", array, {3, 4}},
        {"the array ends the walk", "3 0 R] 4 0 R", array, {3}},
        {"a bare word goes whole", "x5 0 R 6 0 R]", array, {6}},
        {"a bare word goes whole, loose", "x5 0 R 6 0 R]", loose, {6}},
        {"a name goes whole", "/F5 0 R 6 0 R]", array, {6}},
        {"a string goes whole", "(7 0 R) 8 0 R]", array, {8}},
        {"a string holding a bracket", "(]) 8 0 R]", array, {8}},
        {"a hex string goes whole", "<35> 9 0 R]", array, {9}},
        {"a nested dictionary goes whole", "<< /P 2 0 R >> 9 0 R]", array, {9}},
        {"an unclosed dictionary is entered", "<< /P 2 0 R", array, {2}},
        {"a sign goes alone", "+5 0 R -6 0 R]", array, {5, 6}},
        {"a number that is no reference", "1 5 0 R]", array, {5}},
        {"object 0 is none", "0 0 R 5 0 R]", array, {5}},
        {"no generation", "5 R 6 0 R]", array, {5, 6}},
        {"an overlong number goes whole", "99999999999999999999 0 R 5 0 R]", array, {5}},
        {"loose: numbers alone", "3 4 5]", loose, {3, 5}},
        {"loose: a number and R", "3 R 4]", loose, {3, 4}},
        {"strict: numbers alone are none", "3 4 5]", array, {}},
        {"a dictionary's values", "/A 3 0 R /B [4 0 R] /C (5 0 R) >>", dict, {3, 4}},
        {"nothing at all", "", array, {}},
        {"a lone R", "R R]", array, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int64_t> got;
        int64_t pos = 0;
        // Object numbers are positive, so any result of 0 or less ends the loop. The position
        // carries the walk from one call to the next.
        for (int64_t n; (n = next_ref(B(c.items), L(c.items), &pos, c.how)) > 0;) got.push_back(n);
        EXPECT_EQ(got, c.want);
        EXPECT_LE(pos, L(c.items));
    }
    // The page tree's rule: an inline dictionary ends the walk, and says so.
    const std::string kids = "3 0 R << /Type /Page >> 4 0 R]";
    // Starts at 0 because the text begins after the opening bracket, which next_ref expects its
    // caller to have passed.
    int64_t pos = 0;
    const Flags<RefList> tree = RefList::array | RefList::loose | RefList::inline_dict;
    EXPECT_EQ(next_ref(B(kids), L(kids), &pos, tree), 3);
    EXPECT_EQ(next_ref(B(kids), L(kids), &pos, tree), kRefInline);
    // The position is left on the "<<", not after it, so the caller can still read the inline
    // dictionary.
    EXPECT_EQ(kids.compare(static_cast<size_t>(pos), 2, "<<"), 0);
    // At the end of an array the position stands on its "]".
    const std::string list = "3 0 R ] 4 0 R";
    pos = 0;
    EXPECT_EQ(next_ref(B(list), L(list), &pos, RefList::array), 3);
    EXPECT_EQ(next_ref(B(list), L(list), &pos, RefList::array), kRefEnd);
    EXPECT_EQ(pos, 6);
}

TEST(Scan, KeyValueAndCaseRules) {
    const std::string d = "<< /Resources 5 0 R /Res 6 /Resources2 1 >>";
    // after_key returns the offset just after the name, where its value is to be read: the slash
    // is at 3 and "/Resources" has ten bytes, hence 13.
    EXPECT_EQ(after_key(B(d), L(d), 0, L(d), "Resources"), 13);
    EXPECT_EQ(after_key(B(d), L(d), 13, L(d), "Resources"), -1);  // /Resources2 is another name
    EXPECT_EQ(after_key(B(d), L(d), 0, L(d), "Res"), 24);
    // The limit of 10 falls inside the name, which covers 3 to 12, so there is no match.
    EXPECT_EQ(after_key(B(d), L(d), 0, 10, "Resources"), -1);
    // Goes through every byte value, so bytes above 127 are shown to be left unchanged and to be
    // no hexadecimal digit.
    for (int c = 0; c < 256; c++) {
        const uint8_t b = static_cast<uint8_t>(c);
        EXPECT_EQ(ascii_lower(b), c >= 'A' && c <= 'Z' ? c + 32 : c);
        const char *digits = "0123456789abcdef";
        // Lowering first lets "F" match "f" at index 15. For 0, strchr would find the terminator
        // of the digit string, so that byte is kept out.
        const char *at = c != 0 ? std::strchr(digits, std::tolower(c)) : nullptr;
        EXPECT_EQ(hex_value(b), at != nullptr && std::isxdigit(c) ? at - digits : -1) << c;
    }
}

// Comments are white space wherever PDF syntax is read: between tokens,
// inside dictionaries and arrays (a ">>", "]" or "(" in a comment changes
// nothing), and a name in a comment is no key.
TEST(Scan, CommentsAreWhiteSpace) {
    const std::string a = " % one\r\n%two\n  5";
    // Two comments and the white space around them are skipped in one call, leaving the position
    // on the "5".
    EXPECT_EQ(skip_ws(B(a), L(a), 0), L(a) - 1);
    const std::string open = "% to the end";
    // A comment that is never ended runs to the end of the text, and that end is the result.
    EXPECT_EQ(skip_ws(B(open), L(open), 0), L(open));
    int64_t pos = 0;
    const std::string num = "% x\n42";
    EXPECT_EQ(parse_int_at(B(num), L(num), &pos), 42);

    const std::string d = "<< /A 1 % >> ( ]\n /B [ 2 % ]\n 3 ] >> tail";
    // The text after the real close is " tail", five bytes, so the ">>" begins 7 bytes before the
    // end and the value ends 5 before it. The ">>" in the comment would give a much earlier
    // answer.
    EXPECT_EQ(rd_dict_close(B(d), L(d), 0, L(d)), L(d) - 7);
    EXPECT_EQ(pdf_value_end(B(d), L(d), 0), L(d) - 5);
    const std::string arr = "[ 1 % ]\n 2 ] x";
    EXPECT_EQ(pdf_value_end(B(arr), L(arr), 0), L(arr) - 2);

    // A lone "<" opens a hexadecimal string, whose ">" is no half of a ">>".
    // (The first string takes one ">" of its ">>"; the other is a stray.)
    const std::string hex = "<< /Font <D8 /F1 5 0 R >> /X << /A <41>>> >> tail";
    // In "<41>>>" the first ">" ends the hexadecimal string and the next two close the inner
    // dictionary, so the last ">>" is the outer close.
    EXPECT_EQ(rd_dict_close(B(hex), L(hex), 0, L(hex)), L(hex) - 7);
    EXPECT_EQ(pdf_value_end(B(hex), L(hex), 0), L(hex) - 5);

    const std::string keys = "<< % /Contents 9 0 R\n /Contents 5 0 R >>";
    EXPECT_EQ(find_name(B(keys), L(keys), 0, L(keys), "Contents"), 22);
    // A "%" that may lie in a string leaves the name alone.
    const std::string str = "<< /T (100%) /Contents 5 0 R >>";
    EXPECT_EQ(find_name(B(str), L(str), 0, L(str), "Contents"), 13);
    const std::string refs = "[ 3 0 R % 4 0 R\n 5 0 R ]";
    std::vector<int64_t> got;
    // Starts past the "[", as next_ref expects. Object 4 appears only inside the comment and must
    // not be reported.
    pos = 1;
    for (int64_t n; (n = next_ref(B(refs), L(refs), &pos, RefList::array)) > 0;) got.push_back(n);
    EXPECT_EQ(got, (std::vector<int64_t>{3, 5}));
}
