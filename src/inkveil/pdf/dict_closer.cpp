// DictCloser: see dict_closer.h.
//
// The walk of rd_dict_close is a path through the file: from position i it
// goes to i + 2 at "<<" (depth + 1) and at ">>" (depth - 1), past the whole
// literal string at "(", past the comment at "%", past the hexadecimal
// string at any other "<", and to i + 1 otherwise;
// it stops when i + 1 reaches
// the end. The path does not depend on the depth, only the answer does: the
// walk from pos returns at the first ">>" taken at depth 1. Two quantities,
// memoised at the positions where they start, give every answer:
//   close_from(j): the first ">>" that takes the depth below where it was
//                  at j (the end of a dictionary opened just before j);
//   climb_from(j): the first "<<" taken at the depth the walk had at j.
// rd_dict_close(pos) is then close_from(climb_from(pos) + 2). Literal
// strings are handled the same way one level down: the end of the string
// opened at "(" is memoised per "(" position; a comment simply ends at its
// line's end.
#include "pdf/dict_closer.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "pdf/scan.h"

namespace inkveil {

namespace {
constexpr int64_t kEnd = -1;  // the walk ran off the end without an answer
}

struct DictCloseEngine {
    const uint8_t *data;
    int64_t len;
    std::vector<int64_t> dict_events;    // "<", ">>", "(" or "%" at i, with i + 1 < len
    std::vector<int64_t> string_events;  // "(", ")" or "\\"
    std::unordered_map<int64_t, int64_t> string_end;   // "(" -> offset past its string (len if open)
    std::unordered_map<int64_t, int64_t> after_string; // "(" -> first "<<"/">>" after its string
    std::unordered_map<int64_t, int64_t> close_memo;   // "<<" -> its closing ">>"
    std::unordered_map<int64_t, int64_t> climb_memo;   // ">>" -> first "<<" back at its depth

    DictCloseEngine(const uint8_t *d, int64_t n) : data(d), len(n) {
        for (int64_t i = 0; i + 1 < len; i++) {
            uint8_t c = data[i];
            if (c == '(' || c == '%' || c == '<' || (c == '>' && data[i + 1] == '>'))
                dict_events.push_back(i);
        }
        for (int64_t i = 0; i < len; i++) {
            uint8_t c = data[i];
            if (c == '(' || c == ')' || c == '\\') string_events.push_back(i);
        }
    }

    static int64_t first_at_or_after(const std::vector<int64_t> &v, int64_t j) {
        auto it = std::lower_bound(v.begin(), v.end(), j);
        return it == v.end() ? kEnd : *it;
    }

    bool is_pair(int64_t i) const { return data[i] == '>' || (data[i] == '<' && data[i + 1] == '<'); }

    // Offset past the string or comment that the event at i opens.
    int64_t end_of_skip(int64_t i) {
        if (data[i] == '%') return comment_end(data, len, i);
        if (data[i] == '<') return hex_string_end(data, len, i);
        return end_of_string(i);
    }

    // Offset just past the literal string opened at i, or len when it does
    // not close: exactly skip_literal_string(data, len, i).
    int64_t end_of_string(int64_t i) {
        auto hit = string_end.find(i);
        if (hit != string_end.end()) return hit->second;
        std::vector<int64_t> open{i};
        int64_t j = i + 1;
        for (;;) {
            int64_t c = first_at_or_after(string_events, j);
            if (c == kEnd) break;
            uint8_t b = data[c];
            if (b == '\\') {
                j = c + 2;
            } else if (b == ')') {
                string_end[open.back()] = c + 1;
                open.pop_back();
                if (open.empty()) return c + 1;
                j = c + 1;
            } else {
                auto m = string_end.find(c);
                if (m == string_end.end()) {
                    open.push_back(c);
                    j = c + 1;
                } else if (m->second == len) {
                    break;
                } else {
                    j = m->second;
                }
            }
        }
        for (int64_t o : open) string_end[o] = len;
        return len;
    }

    // The first "<<" or ">>" the walk meets from j, passing over strings and comments.
    int64_t depth_event(int64_t j) {
        int64_t c = first_at_or_after(dict_events, j);
        if (c == kEnd || is_pair(c)) return c;
        std::vector<int64_t> chain;
        int64_t v;
        for (;;) {
            auto m = after_string.find(c);
            if (m != after_string.end()) {
                v = m->second;
                break;
            }
            chain.push_back(c);
            int64_t next = first_at_or_after(dict_events, end_of_skip(c));
            if (next == kEnd || is_pair(next)) {
                v = next;
                break;
            }
            c = next;
        }
        for (int64_t x : chain) after_string[x] = v;
        return v;
    }

    // close_from and climb_from share one shape: walk the events of one
    // level, skip nested levels through their memo, and resolve the pending
    // levels on an explicit stack (nesting may be as deep as the file).
    int64_t level_walk(int64_t j, bool closing) {
        auto &memo = closing ? close_memo : climb_memo;
        const uint8_t leave = closing ? '>' : '<';  // the event that ends a level
        std::vector<int64_t> pending;
        for (;;) {
            int64_t e = depth_event(j);
            if (e == kEnd) break;
            if (data[e] == leave) {
                if (pending.empty()) return e;
                memo[pending.back()] = e;
                pending.pop_back();
                j = e + 2;
                continue;
            }
            auto m = memo.find(e);
            if (m == memo.end()) {
                pending.push_back(e);
                j = e + 2;
            } else if (m->second == kEnd) {
                break;
            } else {
                j = m->second + 2;
            }
        }
        for (int64_t p : pending) memo[p] = kEnd;
        return kEnd;
    }

    int64_t close(int64_t pos) {
        int64_t open = level_walk(pos, false);
        if (open == kEnd) return -1;
        auto m = close_memo.find(open);
        if (m != close_memo.end()) return m->second;
        int64_t r = level_walk(open + 2, true);
        close_memo[open] = r;
        return r;
    }
};

DictCloser::DictCloser(const uint8_t *d, int64_t n) : data(d), len(n), budget(4 * n + (1 << 20)) {}

DictCloser::~DictCloser() = default;

int64_t DictCloser::close(int64_t pos, int64_t limit) {
    if (pos < 0) pos = 0;
    int64_t end = limit < len ? limit : len;
    if (!engine) {
        // Direct walk, as rd_dict_close does it, while the budget lasts.
        int64_t i = pos;
        const int64_t found = dict_close_walk(data, end, pos, pos + budget, &i);
        if (found >= 0) {
            budget -= found - pos;
            return found;
        }
        budget -= i - pos;
        if (i + 1 >= end) return -1;  // the range ended: no close
        engine = std::make_unique<DictCloseEngine>(data, len);
    }
    int64_t r = engine->close(pos);
    return (r >= 0 && r + 1 < end) ? r : -1;
}

}  // namespace inkveil
