// References in PDF text, read as tokens (see the header).
#include "pdf/references.h"

#include "pdf/lexer.h"

namespace inkveil {

namespace {

// The value of a decimal number token, or -1 (a point, other bytes, or more
// digits than a reference can have). A sign in front is stepped over, as
// the rest of the library reads reference lists: "-6 0 R" names object 6.
int64_t ref_int(const uint8_t *t, const Token &tok) {
    int64_t v = 0;
    if (!tok_int(t, tok, &v)) return -1;
    if (v < 0) v = -v;
    return v < 1000000000000000000 ? v : -1;
}

}  // namespace

void reference_scan(const uint8_t *t, int64_t n, void (*cb)(void *, int64_t, int64_t), void *ctx) {
    int64_t a = -1, b = -1;  // the last two tokens when both were integers
    Lexer lx{t, n, 0};
    Token tok;
    while (lex_next(&lx, &tok)) {
        if (tok.kind == kTokKeyword && tok_is(t, tok, "R") && a >= 0 && b >= 0) {
            cb(ctx, a, b);
            a = b = -1;
        } else if (tok.kind == kTokNumber || tok.kind == kTokKeyword) {
            a = b;
            b = ref_int(t, tok);
            if (b < 0) a = -1;
        } else {
            a = b = -1;
        }
    }
}

}  // namespace inkveil
