// The value parser of pdf_value.h: a recursive descent over the
// tokenizer's tokens of one value with a depth bound, building the flat
// node tree.
#include "image/pdf_value.h"

#include <cmath>
#include <cstring>

#include "pdf/lexer.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

// What every step needs, with no cursor in it: positions are passed in and handed back through
// after. Looking ahead therefore needs no undoing, and the same token can be read twice.
struct Parser {
    const uint8_t *b;
    int64_t end;
    PvTree *t;
};

// The token at or after pos (comments stepped over); false at the end.
bool token_at(const Parser &p, int64_t pos, Token *tok) {
    Lexer lx{p.b, p.end, pos};
    return lex_next(&lx, tok);
}

// Returns an index, not a reference, because a later emplace_back may move the nodes. Callers must
// look the node up again after parsing anything else.
int new_node(Parser &p, PvKind k, const Token &tok) {
    p.t->nodes.emplace_back();
    PvNode &n = p.t->nodes.back();
    n.kind = k;
    n.start = tok.start;
    n.end = tok.end;
    return static_cast<int>(p.t->nodes.size() - 1);
}

// True when the whole token reads as a number (a malformed one such as
// "1.2.3" or "12abc" is no value here).
bool whole_number(const Parser &p, const Token &tok) {
    int64_t q = tok.start;
    parse_double_at(p.b, tok.end, &q);
    return q == tok.end;
}

// The end of "g R" after the object number that ends at pos, or -1.
int64_t read_ref_tail(const Parser &p, int64_t pos, int64_t *gen) {
    // Pure lookahead: a failure leaves the caller at the end of the first number. Testing for a
    // digit refuses a signed generation, and one longer than 6 characters is refused too.
    Token g, r;
    int64_t v = 0;
    if (!token_at(p, pos, &g) || !is_digit(p.b[g.start]) || g.end - g.start > 6 || !tok_int(p.b, g, &v))
        return -1;
    if (!token_at(p, g.end, &r) || !tok_is(p.b, r, "R")) return -1;
    *gen = v;
    return r.end;
}

int parse_value(Parser &p, int64_t pos, int depth, int64_t *after, bool in_container);

// Children are gathered in a local list, since nested containers append theirs to t->kids
// meanwhile and each list must be contiguous. For [1 [2 3] 4] the inner list (nodes 3, 4) goes in
// first, then the outer (nodes 1, 2, 5) with first = 2 and count = 3.
int parse_container(Parser &p, const Token &open, int depth, int64_t *after) {
    const bool dict = open.kind == kTokDictOpen;
    const int idx = new_node(p, dict ? PvKind::dict : PvKind::array, open);
    int64_t i = open.end;
    std::vector<int32_t> kids;
    Token tok;
    for (;;) {
        // Running out of tokens before the closing one fails the whole value; no partial container
        // is returned.
        if (!token_at(p, i, &tok)) return -1;
        if (tok.kind == (dict ? kTokDictClose : kTokArrayClose)) {
            i = tok.end;
            break;
        }
        // A key must be a name, so << 1 2 >> fails. The token was only looked at; parse_value
        // reads it again to make the key's node.
        if (dict && tok.kind != kTokName) return -1;
        int64_t next = 0;
        int k = parse_value(p, i, depth + 1, &next, true);
        if (k < 0) return -1;
        kids.push_back(k);
        i = next;
        if (dict) {
            if (token_at(p, i, &tok) && tok.kind == kTokDictClose) {
                // A key without a value: treat it as null, as readers do.
                int n = new_node(p, PvKind::null, tok);
                // The null gets an empty span before the closing token, which is not consumed: the
                // next turn of the loop reads it again and ends the dictionary. << /A >> thus has
                // one pair.
                p.t->nodes[n].end = tok.start;
                kids.push_back(n);
                continue;
            }
            int v = parse_value(p, i, depth + 1, &next, true);
            if (v < 0) return -1;
            kids.push_back(v);
            i = next;
        }
    }
    // Looked up only now, as the children's nodes may have moved the vector.
    PvNode &n = p.t->nodes[idx];
    n.first = static_cast<int32_t>(p.t->kids.size());
    // A dictionary counts pairs: << /A 1 /B 2 >> stores 4 kids with count 2, which is why pv_get
    // steps by two.
    n.count = static_cast<int32_t>(dict ? kids.size() / 2 : kids.size());
    n.end = i;
    p.t->kids.insert(p.t->kids.end(), kids.begin(), kids.end());
    *after = i;
    return idx;
}

// On success *after is just past the value. On failure, nodes already made stay in the tree until
// pv_parse clears them.
int parse_value(Parser &p, int64_t pos, int depth, int64_t *after, bool in_container) {
    // The root has depth 0 and each container adds one; this bounds the recursion, and so the
    // stack, on deeply nested input.
    if (depth > kPvMaxDepth) return -1;
    Token tok;
    if (!token_at(p, pos, &tok)) return -1;
    int idx = -1;
    switch (tok.kind) {
        case kTokDictOpen:
        case kTokArrayOpen:
            return parse_container(p, tok, depth, after);
        case kTokName:
            idx = new_node(p, PvKind::name, tok);
            p.t->nodes[idx].bytes = name_value(p.b, tok);
            break;
        case kTokString:
        case kTokHexString: {
            // A string the range ends inside is no value, nor a hexadecimal
            // one with a byte that is no digit: an image's palette or key
            // is not guessed at.
            const uint8_t close = tok.kind == kTokString ? ')' : '>';
            if (tok.end >= p.end && (tok.end == tok.start + 1 || p.b[tok.end - 1] != close)) return -1;
            // White space between digits is allowed: <4 1> passes, <4G> fails.
            if (tok.kind == kTokHexString)
                for (int64_t j = tok.start + 1; j + 1 < tok.end; j++)
                    if (hex_value(p.b[j]) < 0 && !is_pdf_ws(p.b[j])) return -1;
            idx = new_node(p, PvKind::string, tok);
            p.t->nodes[idx].bytes = string_value(p.b, tok);
            break;
        }
        case kTokNumber: {
            if (!whole_number(p, tok)) return -1;
            int64_t iv = 0;
            // A point makes a number real even when its value is whole, and so does a number
            // tok_int does not take. pv_integer still accepts 5.0.
            const bool is_int = std::memchr(p.b + tok.start, '.', static_cast<size_t>(tok.end - tok.start)) ==
                                    nullptr &&
                                tok_int(p.b, tok, &iv);
            int64_t gen = 0;
            // In [1 2 3] the tail after 1 is 2 then 3, not R, so 1 stays an integer; [1 0 R] holds
            // a single reference. A root value is not looked past: 5 0 R at the top gives just 5.
            const int64_t r = in_container && is_int && iv >= 0 ? read_ref_tail(p, tok.end, &gen) : -1;
            idx = new_node(p, r >= 0 ? PvKind::ref : is_int ? PvKind::integer : PvKind::real, tok);
            PvNode &n = p.t->nodes[idx];
            n.real = tok.num;
            n.num = is_int ? iv : static_cast<int64_t>(0);
            n.gen = gen;
            // Without this the generation and R would be read as the next values, and R would fail
            // as an unknown keyword.
            if (r >= 0) n.end = r;
            break;
        }
        case kTokKeyword:
            if (tok_is(p.b, tok, "true") || tok_is(p.b, tok, "false")) {
                idx = new_node(p, PvKind::boolean, tok);
                p.t->nodes[idx].num = tok_is(p.b, tok, "true") ? 1 : 0;
            } else if (tok_is(p.b, tok, "null")) {
                idx = new_node(p, PvKind::null, tok);
            } else {
                return -1;
            }
            break;
        default:
            return -1;
    }
    *after = p.t->nodes[idx].end;
    return idx;
}

}  // namespace

// Empties t first, so a tree can be used again. The nodes' start and end are offsets into buf,
// which src only points to. On success the root is node 0, since a container's node is made before
// its children's.
int pv_parse(const uint8_t *buf, int64_t end, int64_t pos, PvTree *t, int64_t *after) {
    t->nodes.clear();
    t->kids.clear();
    t->src = buf;
    if (buf == nullptr || pos < 0 || pos >= end) return -1;
    Parser p{buf, end, t};
    int64_t a = 0;
    int root = parse_value(p, pos, 0, &a, false);
    if (root < 0) {
        t->nodes.clear();
        t->kids.clear();
        return -1;
    }
    if (after != nullptr) *after = a;
    return root;
}

// A linear search in which the first of duplicate keys wins. A key whose value is null still
// returns that node, so -1 means absent or not a dictionary.
int pv_get(const PvTree &t, int d, const char *key) {
    if (!pv_is(t, d, PvKind::dict)) return -1;
    const PvNode &n = t.nodes[d];
    for (int32_t i = 0; i < n.count; i++) {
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

// References are not followed, and a value that is not finite is refused; v is then left
// unchanged.
bool pv_number(const PvTree &t, int n, double *v) {
    if (!pv_is(t, n, PvKind::integer) && !pv_is(t, n, PvKind::real)) return false;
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
        // 8.0 gives 8, and 8.5 is refused. Below 9e15, just under 2^53, a double holds every
        // integer exactly and the cast is defined. NaN fails the first test and infinity the
        // second.
        if (r == std::floor(r) && std::fabs(r) < 9e15) {
            *v = static_cast<int64_t>(r);
            return true;
        }
    }
    return false;
}

}  // namespace inkveil
