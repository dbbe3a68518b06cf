// libFuzzer target for the tokenizer: the input is any PDF syntax, read as
// tokens with and without comments, decoded, stepped over value by value,
// looked up as a dictionary and walked as content.
//
// Besides memory safety it holds the tokenizer to the promises its readers
// build on: tokens are in order, inside the data and never empty; a walk
// with comments is the walk without them plus the comments; a decoded
// string is no longer than its token, and its source offsets run forward
// inside it; a value end lies past its start; the content walk ends after
// at most one token per byte and never hands out a token inside an inline
// image's data.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pdf/lexer.h"
#include "pdf/objquery.h"

namespace {

using inkveil::Token;

std::vector<Token> tokens(const uint8_t *d, int64_t n, bool comments) {
    inkveil::Lexer lx{d, n, 0, comments};
    std::vector<Token> out;
    Token t;
    int64_t last = 0;
    while (inkveil::lex_next(&lx, &t)) {
        fuzz::check(t.start >= last && t.end > t.start && t.end <= n, "a token out of order or out of the data");
        last = t.end;
        out.push_back(t);
    }
    return out;
}

void check_strings(const uint8_t *d, const std::vector<Token> &toks) {
    std::vector<uint8_t> out;
    std::vector<int64_t> src;
    for (const Token &t : toks) {
        if (t.kind != inkveil::kTokString && t.kind != inkveil::kTokHexString) continue;
        const size_t room = static_cast<size_t>(t.end - t.start);
        out.assign(room + 1, 0);
        src.assign(room + 2, -1);
        const int64_t n = inkveil::string_decode(d, t, out.data(), src.data());
        fuzz::check(n >= 0 && n <= t.end - t.start, "a decoded string longer than its token");
        for (int64_t k = 0; k < n; k++)
            fuzz::check(src[k] > t.start && src[k] < t.end && src[k] < src[k + 1],
                        "a decoded byte's source outside its token or out of order");
        fuzz::check(src[n] <= t.end, "a string's content ends past its token");
        fuzz::check(inkveil::string_value(d, t) == std::string(out.begin(), out.begin() + n),
                    "two decodings of one string disagree");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int64_t n = static_cast<int64_t>(size);
    const std::vector<Token> plain = tokens(data, n, false);
    const std::vector<Token> all = tokens(data, n, true);
    size_t k = 0;
    for (const Token &t : all) {
        if (t.kind == inkveil::kTokComment) continue;
        fuzz::check(k < plain.size() && plain[k].start == t.start && plain[k].end == t.end &&
                        plain[k].kind == t.kind,
                    "comments changed the other tokens");
        k++;
    }
    fuzz::check(k == plain.size(), "comments changed the number of tokens");
    check_strings(data, plain);

    // Every value start steps forward, and the own-level lookup of a key
    // lands inside the data.
    for (size_t i = 0; i < plain.size() && i < 4096; i++) {
        const int64_t e = inkveil::pdf_value_end(data, n, plain[i].start);
        fuzz::check(e < 0 || (e > plain[i].start && e <= n), "a value end before its start");
        if (plain[i].kind != inkveil::kTokDictOpen) continue;
        int64_t vs = -1, ve = -1;
        const int r = inkveil::dict_find_key(data, n, plain[i].start, reinterpret_cast<const uint8_t *>("K"), 1,
                                             &vs, &ve);
        fuzz::check(r != 1 || (plain[i].start < vs && vs < ve && ve <= n), "a key's value outside the data");
    }

    // The content walk: no token inside an image's data.
    inkveil::ContentLexer cl = inkveil::content_lexer(data, n);
    Token t;
    int64_t steps = 0, data_from = -1, data_to = -1;
    while (inkveil::lex_content_next(&cl, &t)) {
        fuzz::check(++steps <= n, "the content walk does not end");
        fuzz::check(t.start >= data_to || t.end <= data_from, "a token inside an inline image's data");
        if (t.kind == inkveil::kTokKeyword && cl.id_at >= 0 && t.start < cl.id_at) {
            // Just past a BI: where its data will lie.
            inkveil::Lexer peek{data, n, t.end};
            inkveil::InlineImage img;
            if (std::memcmp(data + t.start, "BI", 2) == 0 && t.end - t.start == 2 &&
                inkveil::lex_inline_image(&peek, &img) && img.closed) {
                data_from = img.data_start;
                data_to = img.data_end;
            }
        }
    }
    return 0;
}
