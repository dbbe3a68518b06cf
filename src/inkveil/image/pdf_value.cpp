// The value parser of pdf_value.h: a recursive descent over one value with a
// depth bound, building the flat node tree.
#include "image/pdf_value.h"

#include <cmath>
#include <cstring>

#include "pdf/scan.h"

namespace inkveil {

namespace {

// Turns the text of one PDF value into nodes that refer to each other by index, and answers
// lookups on the result. pv_parse clears the tree and calls parse_value, which reads simple values
// itself and hands arrays and dictionaries to parse_container; that calls parse_value back for
// each child, one level deeper. The text readers share a Parser and pass positions along, and a
// failure travels up as -1 until pv_parse empties the tree. The lookups check index and kind
// first, so a -1 from one can be passed straight to the next.
struct Parser {
    const uint8_t *b;
    int64_t end;
    PvTree *t;
};

// A comment is skipped up to its line end, which the next turn of the loop takes as white space.
// The result may be p.end, so callers must check before reading a byte.
int64_t skip_space(const Parser &p, int64_t pos) {
    while (pos < p.end) {
        uint8_t c = p.b[pos];
        if (is_pdf_ws(c)) {
            pos++;
        } else if (c == '%') {
            while (pos < p.end && p.b[pos] != '\n' && p.b[pos] != '\r') pos++;
        } else {
            break;
        }
    }
    return pos;
}

bool is_regular(uint8_t c) { return !is_pdf_ws(c) && !is_delim(c) && c != '%' && c != '{' && c != '}'; }

int hex_val(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns an index because a reference into nodes is invalidated when a later node makes the
// vector grow. The caller still has to set end.
int new_node(Parser &p, PvKind k, int64_t start) {
    p.t->nodes.emplace_back();
    PvNode &n = p.t->nodes.back();
    n.kind = k;
    n.start = start;
    return static_cast<int>(p.t->nodes.size() - 1);
}

// A number token at pos: digits with optional sign and one point. Returns the
// end, or -1 when the token is not a number.
int64_t read_number(const Parser &p, int64_t pos, bool *is_int, double *value, int64_t *ivalue) {
    int64_t i = pos;
    bool neg = false;
    if (i < p.end && (p.b[i] == '+' || p.b[i] == '-')) {
        neg = p.b[i] == '-';
        i++;
    }
    int64_t digits = 0;
    bool point = false;
    double v = 0;
    double scale = 1;
    int64_t iv = 0;
    bool iv_ok = true;
    for (; i < p.end; i++) {
        uint8_t c = p.b[i];
        if (is_digit(c)) {
            digits++;
            if (point) {
                // Each fraction digit counts a tenth of the one before: 1.25 builds up as 1, then
                // 1.2, then 1.25.
                scale /= 10;
                v += (c - '0') * scale;
            } else {
                v = v * 10 + (c - '0');
                // Stops before the multiplication could overflow; the token then counts as a real
                // and keeps its approximate value in v. The test is slightly strict: INT64_MAX
                // itself has 922337203685477580 ahead of its last digit, just over the limit, and
                // is read as a real.
                if (iv > (INT64_MAX - 9) / 10) iv_ok = false;
                else iv = iv * 10 + (c - '0');
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Refuses a lone sign or point, while "5." and ".5" pass.
    if (digits == 0) return -1;
    // The number must fill the whole token, so "12abc" and "1.2.3" fail instead of yielding a
    // prefix.
    if (i < p.end && is_regular(p.b[i])) return -1;
    *is_int = !point && iv_ok;
    *value = neg ? -v : v;
    *ivalue = neg ? -iv : iv;
    return i;
}

int parse_value(Parser &p, int64_t pos, int depth, int64_t *after, bool in_container);

// "n g R" at pos, after an integer n was read ending at pos. Returns the end of
// the R, or -1.
int64_t read_ref_tail(const Parser &p, int64_t pos, int64_t *gen) {
    int64_t i = skip_space(p, pos);
    int64_t g = 0;
    int64_t s = i;
    while (i < p.end && is_digit(p.b[i]) && i - s < 6) g = g * 10 + (p.b[i++] - '0');
    // At most six generation digits are read; a seventh is not white space and ends the attempt
    // here.
    if (i == s || i >= p.end || !is_pdf_ws(p.b[i])) return -1;
    i = skip_space(p, i);
    if (i >= p.end || p.b[i] != 'R') return -1;
    // The R must stand alone, so "1 0 RG" is no reference.
    if (i + 1 < p.end && is_regular(p.b[i + 1])) return -1;
    *gen = g;
    return i + 1;
}

// Children are gathered in a local list and appended to the shared kids only at the close, because
// nested containers append theirs in the meantime and each container needs one unbroken run. In
// <</A 1 /B [2 3]>> the array takes kids 0 and 1, then the dictionary takes 2 to 5 with first 2
// and count 2.
int parse_container(Parser &p, int64_t pos, int depth, int64_t *after, bool dict) {
    // Created before its children, so a container has a lower index than anything inside it.
    const int idx = new_node(p, dict ? PvKind::dict : PvKind::array, pos);
    int64_t i = pos + (dict ? 2 : 1);
    std::vector<int32_t> kids;
    for (;;) {
        i = skip_space(p, i);
        if (i >= p.end) return -1;
        if (dict && p.b[i] == '>') {
            if (i + 1 >= p.end || p.b[i + 1] != '>') return -1;
            i += 2;
            break;
        }
        if (!dict && p.b[i] == ']') {
            i++;
            break;
        }
        if (dict && p.b[i] != '/') return -1;
        int64_t next = 0;
        int k = parse_value(p, i, depth + 1, &next, true);
        if (k < 0) return -1;
        kids.push_back(k);
        i = next;
        if (dict) {
            i = skip_space(p, i);
            // One '>' is enough to see that the value is missing, since no value starts with it;
            // the top of the loop then insists on the second.
            if (i < p.end && p.b[i] == '>') {
                // A key without a value: treat it as null, as readers do.
                int n = new_node(p, PvKind::null, i);
                p.t->nodes[n].end = i;
                kids.push_back(n);
                continue;
            }
            int v = parse_value(p, i, depth + 1, &next, true);
            if (v < 0) return -1;
            kids.push_back(v);
            i = next;
        }
    }
    // Looked up only now, because parsing the children may have moved the nodes. first must be
    // taken before the insert below, while the size of kids is still the start of this run.
    PvNode &n = p.t->nodes[idx];
    n.first = static_cast<int32_t>(p.t->kids.size());
    n.count = static_cast<int32_t>(dict ? kids.size() / 2 : kids.size());
    n.end = i;
    p.t->kids.insert(p.t->kids.end(), kids.begin(), kids.end());
    *after = i;
    return idx;
}

// The first byte decides the kind, and "<<" has to be tested before the single '<' of a hex
// string. in_container allows "n g R"; at the top level "12 0 R" yields the integer 12, with
// *after just behind it.
int parse_value(Parser &p, int64_t pos, int depth, int64_t *after, bool in_container) {
    // Bounds the recursion, and so the stack used by hostile nesting. The root has depth 0, so a
    // value inside kPvMaxDepth containers still passes.
    if (depth > kPvMaxDepth) return -1;
    int64_t i = skip_space(p, pos);
    if (i >= p.end) return -1;
    const uint8_t c = p.b[i];
    if (c == '<' && i + 1 < p.end && p.b[i + 1] == '<') return parse_container(p, i, depth, after, true);
    if (c == '[') return parse_container(p, i, depth, after, false);
    if (c == '/') {
        int idx = new_node(p, PvKind::name, i);
        int64_t j = i + 1;
        std::string s;
        while (j < p.end && is_regular(p.b[j])) {
            // Undone here so that lookups compare plain names: /Wi#64th is found as Width. A '#'
            // without two hex digits after it is kept as an ordinary character.
            if (p.b[j] == '#' && j + 2 < p.end && hex_val(p.b[j + 1]) >= 0 && hex_val(p.b[j + 2]) >= 0) {
                s.push_back(static_cast<char>(hex_val(p.b[j + 1]) * 16 + hex_val(p.b[j + 2])));
                j += 3;
            } else {
                s.push_back(static_cast<char>(p.b[j++]));
            }
        }
        p.t->nodes[idx].bytes = std::move(s);
        p.t->nodes[idx].end = j;
        *after = j;
        return idx;
    }
    if (c == '(') {
        int idx = new_node(p, PvKind::string, i);
        int64_t close = skip_literal_string(p.b, p.end, i);
        if (close >= p.end && (close == i || p.b[close - 1] != ')')) return -1;
        std::string s;
        // Stops before the closing parenthesis. Inner unescaped parentheses are copied like other
        // bytes.
        for (int64_t j = i + 1; j < close - 1; j++) {
            uint8_t ch = p.b[j];
            if (ch != '\\') {
                if (ch == '\r') {  // an end of line in a string reads as LF
                    if (j + 1 < close - 1 && p.b[j + 1] == '\n') j++;
                    ch = '\n';
                }
                s.push_back(static_cast<char>(ch));
                continue;
            }
            if (++j >= close - 1) break;
            ch = p.b[j];
            switch (ch) {
            case 'n': s.push_back('\n'); break;
            case 'r': s.push_back('\r'); break;
            case 't': s.push_back('\t'); break;
            case 'b': s.push_back('\b'); break;
            case 'f': s.push_back('\f'); break;
            // A backslash before a line end joins the lines and adds nothing; CR LF counts as one
            // line end.
            case '\r':
                if (j + 1 < close - 1 && p.b[j + 1] == '\n') j++;
                break;
            case '\n': break;
            default:
                // One to three octal digits form a byte, and higher bits are dropped: \053 gives
                // 43, and \777 is 511, which gives 255.
                if (ch >= '0' && ch <= '7') {
                    int v = 0;
                    int k = 0;
                    while (k < 3 && j < close - 1 && p.b[j] >= '0' && p.b[j] <= '7') {
                        v = v * 8 + (p.b[j] - '0');
                        j++;
                        k++;
                    }
                    // The digit loop stops one past the last digit, and the for loop advances
                    // again.
                    j--;
                    s.push_back(static_cast<char>(v & 0xFF));
                } else {
                    // Other escaped characters stand for themselves, which covers both parentheses
                    // and the backslash.
                    s.push_back(static_cast<char>(ch));
                }
            }
        }
        p.t->nodes[idx].bytes = std::move(s);
        p.t->nodes[idx].end = close;
        *after = close;
        return idx;
    }
    if (c == '<') {
        int idx = new_node(p, PvKind::string, i);
        std::string s;
        int64_t j = i + 1;
        // Holds the first digit of a pair, or -1 when none is waiting, so white space may split a
        // pair.
        int hi = -1;
        for (; j < p.end && p.b[j] != '>'; j++) {
            if (is_pdf_ws(p.b[j])) continue;
            int v = hex_val(p.b[j]);
            if (v < 0) return -1;
            if (hi < 0) {
                hi = v;
            } else {
                s.push_back(static_cast<char>(hi * 16 + v));
                hi = -1;
            }
        }
        if (j >= p.end) return -1;
        // An odd last digit is completed with 0: <4 1 5> gives the bytes 0x41 and 0x50.
        if (hi >= 0) s.push_back(static_cast<char>(hi * 16));
        p.t->nodes[idx].bytes = std::move(s);
        p.t->nodes[idx].end = j + 1;
        *after = j + 1;
        return idx;
    }
    if (is_digit(c) || c == '+' || c == '-' || c == '.') {
        bool is_int = false;
        double v = 0;
        int64_t iv = 0;
        int64_t j = read_number(p, i, &is_int, &v, &iv);
        if (j < 0) return -1;
        int64_t gen = 0;
        // Looks ahead for the rest of a reference. In [1 2 3] the attempt after 1 meets 3 where R
        // should be and fails, and parsing goes on from j, so nothing is lost.
        int64_t r = in_container && is_int && iv >= 0 ? read_ref_tail(p, j, &gen) : -1;
        int idx = new_node(p, r >= 0 ? PvKind::ref : is_int ? PvKind::integer : PvKind::real, i);
        PvNode &n = p.t->nodes[idx];
        n.real = v;
        // For a reference this is the object number. A real leaves it 0, so its value has to come
        // from the real field.
        n.num = is_int ? iv : static_cast<int64_t>(0);
        n.gen = gen;
        n.end = r >= 0 ? r : j;
        *after = n.end;
        return idx;
    }
    // Keywords.
    int64_t j = i;
    while (j < p.end && is_regular(p.b[j])) j++;
    const int64_t n = j - i;
    // Compares the whole token, so "trueish" does not match. A stray delimiter gives an empty
    // token, which matches no keyword and fails.
    auto is_kw = [&](const char *kw) {
        return static_cast<int64_t>(std::strlen(kw)) == n && std::memcmp(p.b + i, kw, static_cast<size_t>(n)) == 0;
    };
    PvKind k;
    int64_t num = 0;
    if (is_kw("true")) {
        k = PvKind::boolean;
        num = 1;
    } else if (is_kw("false")) {
        k = PvKind::boolean;
    } else if (is_kw("null")) {
        k = PvKind::null;
    } else {
        return -1;
    }
    int idx = new_node(p, k, i);
    p.t->nodes[idx].num = num;
    p.t->nodes[idx].end = j;
    *after = j;
    return idx;
}

}  // namespace

// On success the root is node 0. Names and strings are copied into the nodes, but src and the
// source ranges refer to buf, which must outlive any use of them.
int pv_parse(const uint8_t *buf, int64_t end, int64_t pos, PvTree *t, int64_t *after) {
    t->nodes.clear();
    t->kids.clear();
    t->src = buf;
    if (buf == nullptr || pos < 0 || pos >= end) return -1;
    Parser p{buf, end, t};
    int64_t a = 0;
    int root = parse_value(p, pos, 0, &a, false);
    // Drops the nodes built before the failure, so no half-read tree remains.
    if (root < 0) {
        t->nodes.clear();
        t->kids.clear();
        return -1;
    }
    if (after != nullptr) *after = a;
    return root;
}

int pv_get(const PvTree &t, int d, const char *key) {
    if (!pv_is(t, d, PvKind::dict)) return -1;
    const PvNode &n = t.nodes[d];
    for (int32_t i = 0; i < n.count; i++) {
        // Keys and values alternate, so pair i sits at first + 2 * i and the slot after it. A key
        // whose value is null returns that node's index, not -1.
        int k = t.kids[n.first + 2 * i];
        if (t.nodes[k].bytes == key) return t.kids[n.first + 2 * i + 1];
    }
    return -1;
}

int pv_elem(const PvTree &t, int a, int i) {
    if (!pv_is(t, a, PvKind::array) || i < 0 || i >= t.nodes[a].count) return -1;
    return t.kids[t.nodes[a].first + i];
}

bool pv_name_is(const PvTree &t, int n, const char *s) {
    return pv_is(t, n, PvKind::name) && t.nodes[n].bytes == s;
}

bool pv_number(const PvTree &t, int n, double *v) {
    if (!pv_is(t, n, PvKind::integer) && !pv_is(t, n, PvKind::real)) return false;
    // A very long run of digits overflows the double to infinity, which is refused here.
    if (!std::isfinite(t.nodes[n].real)) return false;
    *v = t.nodes[n].real;
    return true;
}

bool pv_integer(const PvTree &t, int n, int64_t *v) {
    if (pv_is(t, n, PvKind::integer)) {
        *v = t.nodes[n].num;
        return true;
    }
    if (pv_is(t, n, PvKind::real)) {
        double r = t.nodes[n].real;
        // 3.0 passes as 3 and 3.5 does not. Below 9e15 a double holds every whole number exactly,
        // so the cast loses nothing; larger reals are refused.
        if (r == std::floor(r) && std::fabs(r) < 9e15) {
            *v = static_cast<int64_t>(r);
            return true;
        }
    }
    return false;
}

}  // namespace inkveil
