// References in PDF text, read as tokens (see the header).
#include "pdf/references.h"

#include "pdf/scan.h"

namespace inkveil {

namespace {

inline bool is_regular(uint8_t c) {
    return !is_pdf_ws(c) && !is_delim(c) && c != '%' && c != '{' && c != '}';
}

// The value of a decimal token, or -1 (a point, other bytes, or more digits
// than a reference can have). A sign in front is stepped over alone, as the
// rest of the library reads reference lists: "-6 0 R" names object 6.
int64_t token_int(const uint8_t *t, int64_t from, int64_t to) {
    if (to - from >= 2 && (t[from] == '-' || t[from] == '+')) from++;
    if (to - from < 1 || to - from > 18) return -1;
    int64_t v = 0;
    for (int64_t i = from; i < to; i++) {
        if (!is_digit(t[i])) return -1;
        v = v * 10 + (t[i] - '0');
    }
    return v;
}

}  // namespace

void reference_scan(const uint8_t *t, int64_t n, void (*cb)(void *, int64_t, int64_t), void *ctx) {
    int64_t a = -1, b = -1;  // the last two tokens when both were integers
    for (int64_t i = 0; i < n;) {
        const uint8_t c = t[i];
        if (is_pdf_ws(c)) {
            i++;
            continue;
        }
        if (c == '(') {
            i = skip_literal_string(t, n, i);
            a = b = -1;
            continue;
        }
        if (c == '%') {
            while (i < n && t[i] != '\n' && t[i] != '\r') i++;
            continue;  // a comment separates tokens and is none itself
        }
        if (c == '<' && !(i + 1 < n && t[i + 1] == '<')) {
            while (i < n && t[i] != '>') i++;
            i++;
            a = b = -1;
            continue;
        }
        if (c == '/') {
            i++;
            while (i < n && is_regular(t[i])) i++;
            a = b = -1;
            continue;
        }
        if (!is_regular(c)) {
            i += (c == '<' || c == '>') && i + 1 < n && t[i + 1] == c ? 2 : 1;
            a = b = -1;
            continue;
        }
        int64_t e = i;
        while (e < n && is_regular(t[e])) e++;
        if (e - i == 1 && c == 'R' && a >= 0 && b >= 0) {
            cb(ctx, a, b);
            a = b = -1;
        } else {
            a = b;
            b = token_int(t, i, e);
            if (b < 0) a = -1;
        }
        i = e;
    }
}

}  // namespace inkveil
