// Patterns: compiled once per job, matched over a text object's characters
// written out as UTF-8 with a map from each byte back to its character.
#include "text/patterns.h"

#include <arpa/inet.h>

#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <new>

#include "base/utf8.h"
#include "text/search.h"

namespace inkveil {

struct CompiledPattern {
    std::unique_ptr<RE2> re;
    PatternCheck check = PatternCheck::none;
};

namespace {

struct Named {
    const char *name;
    const char *expr;
    PatternCheck check;
};

// The expressions find candidates; the checks below decide. Each starts and
// ends where a word does (checked on the characters around it).
const Named kNamed[] = {
    {"email", R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})", PatternCheck::email},
    {"phone", R"((?:\+\d{1,3}[ .\-]?)?(?:\(\d{1,4}\)[ .\-]?)?\d{2,4}(?:[ .\-]?\d{2,4}){1,4})", PatternCheck::phone},
    {"ssn", R"(\d{3}[\- ]\d{2}[\- ]\d{4})", PatternCheck::ssn},
    {"card", R"(\d(?:[ \-]?\d){12,18})", PatternCheck::card},
    {"iban", R"([A-Z]{2}\d{2}(?: ?[A-Z0-9]){11,30})", PatternCheck::iban},
    {"ipv4", R"(\d{1,3}(?:\.\d{1,3}){3})", PatternCheck::ipv4},
    {"ipv6", R"([0-9A-Fa-f]{0,4}(?::[0-9A-Fa-f]{0,4}){2,7}(?:\.\d{1,3}){0,3})", PatternCheck::ipv6},
};

std::string digits_of(const std::string &s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d.push_back(c);
    return d;
}

bool luhn(const std::string &d) {
    int sum = 0;
    for (size_t i = 0; i < d.size(); i++) {
        int v = d[d.size() - 1 - i] - '0';
        if (i % 2 == 1) v = v * 2 > 9 ? v * 2 - 9 : v * 2;
        sum += v;
    }
    return sum % 10 == 0;
}

bool iban_ok(const std::string &s) {
    std::string t;
    for (char c : s)
        if (c != ' ') t.push_back(c);
    if (t.size() < 15 || t.size() > 34) return false;
    const std::string r = t.substr(4) + t.substr(0, 4);
    int rem = 0;
    for (char c : r) {
        if (c >= '0' && c <= '9') rem = (rem * 10 + (c - '0')) % 97;
        else if (c >= 'A' && c <= 'Z') rem = (rem * 100 + (c - 'A' + 10)) % 97;
        else return false;
    }
    return rem == 1;
}

bool check(PatternCheck k, const std::string &m) {
    switch (k) {
        case PatternCheck::none: return true;
        case PatternCheck::email: return m.find("..") == std::string::npos && m.front() != '.';
        case PatternCheck::phone: {
            // International: a leading +, 8 to 15 digits; North American:
            // ten digits, or eleven starting with 1, with an area code and
            // an exchange that do not start with 0 or 1.
            const std::string d = digits_of(m);
            if (m[0] == '+') return d.size() >= 8 && d.size() <= 15;
            std::string n = d.size() == 11 && d[0] == '1' ? d.substr(1) : d;
            if (n.size() != 10 || n[0] < '2' || n[3] < '2') return false;
            // Some separator or parentheses: a bare run of ten digits is
            // left to other patterns (an account number, say).
            return m.size() > d.size();
        }
        case PatternCheck::ssn: {
            const std::string d = digits_of(m);
            const int area = std::stoi(d.substr(0, 3));
            return area != 0 && area != 666 && area < 900 && d.substr(3, 2) != "00" && d.substr(5) != "0000" &&
                   m[3] == m[6];
        }
        case PatternCheck::card: {
            const std::string d = digits_of(m);
            return d.size() >= 13 && d.size() <= 19 && luhn(d);
        }
        case PatternCheck::iban: return iban_ok(m);
        case PatternCheck::ipv4: {
            in_addr a;
            return inet_pton(AF_INET, m.c_str(), &a) == 1;
        }
        case PatternCheck::ipv6: {
            in6_addr a;
            return m.find(':') != std::string::npos && inet_pton(AF_INET6, m.c_str(), &a) == 1;
        }
    }
    return false;
}

std::shared_ptr<CompiledPattern> compile(const std::string &expr, std::string *why) {
    RE2::Options o;
    o.set_log_errors(false);
    o.set_max_mem(kPatternMemory);
    auto p = std::make_shared<CompiledPattern>();
    p->re = std::make_unique<RE2>(expr, o);
    if (!p->re->ok()) {
        *why = p->re->error_code() == RE2::ErrorPatternTooLarge ? "it needs more memory than allowed"
                                                                 : p->re->error();
        return nullptr;
    }
    return p;
}

bool word_at(const std::string &u, size_t i) {
    // The ASCII letters and digits are what the named patterns' edges are
    // made of; a byte past ASCII is part of some other character.
    const unsigned char c = static_cast<unsigned char>(u[i]);
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The matches in UTF-8 text, as byte ranges; fn(start, end) for each that
// passes the check (and, for a named pattern, stands apart from the
// letters and digits around it).
template <typename F>
void each_match(const CompiledPattern &p, const std::string &u, F fn) {
    re2::StringPiece in(u), m;
    size_t pos = 0;
    while (pos <= u.size()) {
        if (!p.re->Match(in, pos, u.size(), RE2::UNANCHORED, &m, 1)) return;
        const size_t a = static_cast<size_t>(m.data() - u.data()), b = a + m.size();
        if (b == a) {  // refused when compiled; a guard all the same
            pos = a + 1;
            continue;
        }
        const bool apart = p.check == PatternCheck::none ||
                           ((a == 0 || !word_at(u, a - 1) || !word_at(u, a)) &&
                            (b == u.size() || !word_at(u, b) || !word_at(u, b - 1)));
        if (apart && check(p.check, std::string(m.data(), m.size()))) fn(a, b);
        pos = b;
    }
}

}  // namespace

const char *pattern_names() { return "email, phone, ssn, card, iban, ipv4, ipv6"; }

std::shared_ptr<const CompiledPattern> pattern_named(const std::string &name) {
    for (const Named &n : kNamed) {
        if (name != n.name) continue;
        std::string why;
        auto p = compile(n.expr, &why);
        if (p != nullptr) p->check = n.check;
        return p;
    }
    return nullptr;
}

std::shared_ptr<const CompiledPattern> pattern_compile(const std::string &expr, std::string *why) {
    if (expr.size() > kMaxPatternBytes) {
        *why = "it is longer than " + std::to_string(kMaxPatternBytes) + " bytes";
        return nullptr;
    }
    auto p = compile(expr, why);
    if (p == nullptr) return nullptr;
    if (RE2::FullMatch("", *p->re)) {
        *why = "it matches the empty text";
        return nullptr;
    }
    return p;
}

bool pattern_in_utf8(const CompiledPattern &p, const std::string &text) {
    bool found = false;
    each_match(p, text, [&](size_t, size_t) { found = true; });
    return found;
}

void pattern_text(const char32_t *text, int64_t n, PatternText *out) {
    out->utf8.clear();
    out->char_of.clear();
    out->ats = out->colons = out->dots = out->digit_run = 0;
    out->iban_start = false;
    out->utf8.resize(static_cast<size_t>(n));
    char *w = out->utf8.data();
    int64_t i = 0;
    for (; i < n && text[i] < 0x80; i++) w[i] = static_cast<char>(text[i]);
    out->utf8.resize(static_cast<size_t>(i));
    if (i < n) {
        // Past ASCII: each byte's character is written down.
        out->char_of.resize(out->utf8.size());
        std::iota(out->char_of.begin(), out->char_of.end(), int64_t{0});
        for (; i < n; i++) {
            const size_t before = out->utf8.size();
            utf8_append(&out->utf8, text[i]);
            out->char_of.insert(out->char_of.end(), out->utf8.size() - before, i);
        }
    }
    int64_t run = 0, gap = 0;
    const std::string &u = out->utf8;
    for (size_t k = 0; k < u.size(); k++) {
        const char c = u[k];
        out->ats += c == '@';
        out->colons += c == ':';
        out->dots += c == '.';
        if (c >= '0' && c <= '9') {
            run = gap <= 2 ? run + 1 : 1;
            gap = 0;
            out->digit_run = std::max(out->digit_run, run);
            if (k >= 3 && c <= '9' && u[k - 1] >= '0' && u[k - 1] <= '9' && u[k - 2] >= 'A' && u[k - 2] <= 'Z' &&
                u[k - 3] >= 'A' && u[k - 3] <= 'Z')
                out->iban_start = true;
        } else if (c == ' ' || c == '.' || c == '-' || c == '(' || c == ')') {
            gap++;
        } else {
            gap = 3;
        }
    }
}

void pattern_find(const CompiledPattern &p, const PatternText &t, std::vector<PatternHit> *out) {
    // What each named pattern cannot do without (its check's least): text
    // short of it is passed over without running the expression.
    switch (p.check) {
        case PatternCheck::none: break;
        case PatternCheck::email: if (t.ats == 0 || t.dots == 0) return; break;
        case PatternCheck::ipv6: if (t.colons < 2) return; break;
        case PatternCheck::phone: if (t.digit_run < 8) return; break;
        case PatternCheck::ssn: if (t.digit_run < 9) return; break;
        case PatternCheck::card: if (t.digit_run < 13) return; break;
        case PatternCheck::iban: if (!t.iban_start) return; break;
        case PatternCheck::ipv4: if (t.digit_run < 4 || t.dots < 3) return; break;
    }
    auto char_at = [&](size_t b) { return t.char_of.empty() ? static_cast<int64_t>(b) : t.char_of[b]; };
    each_match(p, t.utf8, [&](size_t a, size_t b) { out->push_back(PatternHit{char_at(a), char_at(b - 1) + 1}); });
}

}  // namespace inkveil
