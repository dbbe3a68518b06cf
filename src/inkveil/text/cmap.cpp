// CMap parsing: the tokens of the PostScript-like text of a CMap stream, as
// the library's one tokenizer reads them, and the handful of sections the
// font reader needs (codespacerange, bfchar, bfrange, cidchar, cidrange,
// usecmap, /WMode).
#include "text/cmap.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "pdf/lexer.h"
#include "pdf/scan.h"
#include "text/glyph_names.h"

namespace inkveil {

// Turns the text of a CMap into lookup tables: the byte ranges that split a string into codes, and
// the ranges that give a code its CID or Unicode text. cmap_parse pulls tokens from CMapLexer and
// hands each section to its parser, which stores entries through Builder and pushes back a token
// it cannot use. Once the text is read, code_ranges_make_disjoint sorts the entries and settles
// overlaps, which the binary search in code_ranges_find relies on. With the tables built,
// codespace_next cuts a code off a string and code_ranges_find looks it up.
void codespace_add(CodeSpace *cs, int len, uint32_t lo, uint32_t hi) {
    // A range of an impossible length, or one past the table's capacity, is dropped silently.
    if (len < 1 || len > 4 || cs->count >= kMaxCodeSpaceRanges) return;
    CodeSpaceRange &r = cs->r[cs->count++];
    r.len = static_cast<uint8_t>(len);
    // Splits the bounds into bytes, highest first: with len 2, lo 0x8140 is shifted by 8 and then
    // 0 to give 0x81 and 0x40.
    for (int i = 0; i < len; i++) {
        int shift = 8 * (len - 1 - i);
        r.lo[i] = static_cast<uint8_t>(lo >> shift);
        r.hi[i] = static_cast<uint8_t>(hi >> shift);
    }
}

// Returns how many bytes the next code takes, trying shorter codes before longer ones. With n at 0
// it returns 0, so a caller's loop has to stop at the end of the string by itself.
int codespace_next(const CodeSpace *cs, const uint8_t *s, int64_t n, uint32_t *code) {
    int shortest = 0;
    for (int len = 1; len <= 4; len++) {
        if (len > n) break;
        for (int k = 0; k < cs->count; k++) {
            const CodeSpaceRange &r = cs->r[k];
            if (r.len != len) continue;
            bool in = true;
            // Each byte is tested against its own bounds, not the code as one number. In the range
            // 8140 to 9FFC, the bytes 82 50 match, but 82 20 do not, although 0x8220 lies between
            // the two numbers.
            for (int i = 0; i < len && in; i++) in = s[i] >= r.lo[i] && s[i] <= r.hi[i];
            if (in) {
                uint32_t v = 0;
                for (int i = 0; i < len; i++) v = v << 8 | s[i];
                *code = v;
                return len;
            }
        }
    }
    // No range matches: the length of the shortest range is consumed (one byte if there are no
    // ranges), cut to what is left, so that reading still moves forward.
    for (int k = 0; k < cs->count; k++)
        if (shortest == 0 || cs->r[k].len < shortest) shortest = cs->r[k].len;
    if (shortest == 0) shortest = 1;
    if (shortest > n) shortest = static_cast<int>(n);
    uint32_t v = 0;
    for (int i = 0; i < shortest; i++) v = v << 8 | s[i];
    *code = v;
    return shortest;
}

// Needs ranges sorted and disjoint. For 10 to 20 and 30 to 40, code 25 ends the search with lo at
// 1; the candidate is the first range, whose end 20 is too low, so the result is null. The pointer
// leads into the vector and lasts only until that changes.
const CodeRange *code_ranges_find(const std::vector<CodeRange> &ranges, uint32_t code) {
    // The last range starting at or before code.
    size_t lo = 0;
    size_t hi = ranges.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (ranges[mid].lo <= code) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return nullptr;
    const CodeRange &r = ranges[lo - 1];
    return code <= r.hi ? &r : nullptr;
}

int utf16_decode(const uint8_t *s, int64_t n, char32_t *out, int cap) {
    int k = 0;
    int64_t i = 0;
    while (i < n && k < cap) {
        uint32_t u;
        if (i + 1 < n) {
            u = static_cast<uint32_t>(s[i]) << 8 | s[i + 1];
            i += 2;
        } else {
            // A last odd byte counts as a whole unit, so the one-byte string 41 gives U+0041.
            u = s[i];
            i += 1;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n) {
                uint32_t low = static_cast<uint32_t>(s[i]) << 8 | s[i + 1];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    out[k++] = static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                }
            }
            // A high surrogate without its partner is dropped. The unit after it was only looked
            // at, so the next round reads it in its own right.
            continue;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) continue;
        out[k++] = static_cast<char32_t>(u);
    }
    return k;
}

namespace {

enum class Tok { end, string, name, number, keyword, open, close, other };

// Longest string kept; longer ones keep their first bytes and are marked.
constexpr int kStrCap = 4 * kMaxUnicodePerCode;

// The tokens of a CMap program as the library's one tokenizer reads them,
// with what the parser needs of each: a string's decoded bytes (the first
// kStrCap of them), a name's or keyword's bytes, an integer's value.
struct CMapLexer {
    const uint8_t *t = nullptr;
    int64_t n = 0;
    Lexer lx;
    Tok type = Tok::end;
    // Four bytes for each of kMaxUnicodePerCode characters, enough even if each one is a surrogate
    // pair.
    uint8_t str[kStrCap];
    int str_len = 0;
    bool str_long = false;
    int64_t word = 0;  // name or keyword: [word, word + word_len)
    int64_t word_len = 0;
    int64_t number = 0;
    // Room for a single token: next() then returns type again and leaves the string, word and
    // number fields as they were.
    bool pushed = false;

    CMapLexer(const uint8_t *text, int64_t len) : t(text), n(len), lx{text, len, 0} {}

    void push_back() { pushed = true; }

    Tok next() {
        if (pushed) {
            pushed = false;
            return type;
        }
        Token k;
        if (!lex_next(&lx, &k)) return type = Tok::end;
        str_len = 0;
        str_long = false;
        switch (k.kind) {
            case kTokString:
            case kTokHexString: {
                StringReader r(t, k.end, k.start);
                uint8_t c;
                // Reading goes on past the cap only to set str_long. code_of refuses such a
                // string, while dest_of uses the bytes that were kept.
                while (r.next(&c)) {
                    if (str_len < kStrCap) str[str_len++] = c;
                    else str_long = true;
                }
                return type = Tok::string;
            }
            case kTokArrayOpen: return type = Tok::open;
            case kTokArrayClose: return type = Tok::close;
            case kTokJunk:
                // Procedures' braces nest like arrays here.
                if (t[k.start] == '{') return type = Tok::open;
                if (t[k.start] == '}') return type = Tok::close;
                return type = Tok::other;
            case kTokDictOpen:
            case kTokDictClose: return type = Tok::other;
            case kTokName:
                // Skips the slash. The bytes stay as written in the text, and is_name compares
                // them in that form.
                word = k.start + 1;
                word_len = k.end - word;
                return type = Tok::name;
            default:
                break;
        }
        word = k.start;
        word_len = k.end - k.start;
        // An integer (a CID, a count): optional sign, digits, nothing else;
        // a value past 2^40 stops growing, as no CMap holds one.
        int64_t i = word;
        bool neg = false;
        // So -12 is a number, while 1.5 or a lone sign falls through and becomes a keyword.
        if (i < k.end && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        if (i < k.end) {
            int64_t v = 0;
            bool digits = true;
            for (int64_t j = i; j < k.end; j++) {
                if (!is_digit(t[j])) {
                    digits = false;
                    break;
                }
                if (v < (int64_t{1} << 40)) v = v * 10 + (t[j] - '0');
            }
            if (digits) {
                number = neg ? -v : v;
                return type = Tok::number;
            }
        }
        return type = Tok::keyword;
    }

    bool is_kw(const char *kw) const {
        int64_t len = static_cast<int64_t>(std::strlen(kw));
        return type == Tok::keyword && word_len == len &&
               std::memcmp(t + word, kw, static_cast<size_t>(len)) == 0;
    }
    bool is_name(const char *nm) const {
        int64_t len = static_cast<int64_t>(std::strlen(nm));
        return type == Tok::name && word_len == len &&
               std::memcmp(t + word, nm, static_cast<size_t>(len)) == 0;
    }
};

// The code a source string spells (1 to 4 bytes), or false.
bool code_of(const CMapLexer &lx, uint32_t *code, int *len) {
    if (lx.type != Tok::string || lx.str_long || lx.str_len < 1 || lx.str_len > 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < lx.str_len; i++) v = v << 8 | lx.str[i];
    *code = v;
    *len = lx.str_len;
    return true;
}

// Adds entries to out and counts both tables against one limit. Entries past the limit are ignored
// without an error.
struct Builder {
    CMapData *out;
    int64_t entries = 0;

    bool room() const { return entries < kMaxCMapEntries; }

    void add_cid(uint32_t lo, uint32_t hi, int64_t cid) {
        if (!room() || lo > hi || cid < 0 || cid > 0xFFFFFFFFll) return;
        // lo is stored twice. Cutting in code_ranges_make_disjoint may raise the first, while the
        // second keeps the original start: if 10 to 20 begins at CID 100 and only 16 to 20
        // survives, code 16 can still be worked out as 100 + 6.
        out->cids.push_back({lo, hi, lo, static_cast<uint32_t>(cid), 0});
        entries++;
    }

    void add_unicode(uint32_t lo, uint32_t hi, const char32_t *dst, int len) {
        if (!room() || lo > hi || len <= 0) return;
        // An entry whose text would overflow the pool is dropped whole, so a stored offset and
        // length stay inside the pool.
        if (static_cast<int64_t>(out->pool.size()) + len > kMaxCMapPool) return;
        uint32_t off = static_cast<uint32_t>(out->pool.size());
        out->pool.insert(out->pool.end(), dst, dst + len);
        out->unicode.push_back({lo, hi, lo, off, static_cast<uint32_t>(len)});
        entries++;
    }

    // The destination of a bfchar or bfrange: a UTF-16 string, or a glyph
    // name (some producers write /space).
    int dest_of(const CMapLexer &lx, char32_t *dst) {
        if (lx.type == Tok::string) return utf16_decode(lx.str, lx.str_len, dst, kMaxUnicodePerCode);
        if (lx.type == Tok::name)
            return glyph_name_unicode(reinterpret_cast<const char *>(lx.t + lx.word), lx.word_len,
                                      dst, kMaxUnicodePerCode);
        return 0;
    }
};

// Painting in definition order: each range replaces what earlier ranges
// said about its codes.
}  // namespace

// Leaves the ranges sorted by start with no code in two of them; where definitions overlap, the
// later one wins. Each range must have lo <= hi, which Builder checks. The two cheap tests come
// first, and the map is built only for real overlaps.
void code_ranges_make_disjoint(std::vector<CodeRange> *v) {
    if (v->empty()) return;
    bool sorted = true;
    // The comparison is strict, since ranges that share even one end code overlap.
    for (size_t i = 1; i < v->size() && sorted; i++) sorted = (*v)[i - 1].hi < (*v)[i].lo;
    if (sorted) return;
    // Most CMaps only list their sections out of order (bfchar entries,
    // then bfranges among them): sorted, they do not overlap.
    std::vector<CodeRange> by_lo(*v);
    // Works on a copy, because the painting below needs the order of definition that v still has.
    std::stable_sort(by_lo.begin(), by_lo.end(),
                     [](const CodeRange &a, const CodeRange &b) { return a.lo < b.lo; });
    bool disjoint = true;
    for (size_t i = 1; i < by_lo.size() && disjoint; i++) disjoint = by_lo[i - 1].hi < by_lo[i].lo;
    if (disjoint) {
        v->swap(by_lo);
        return;
    }
    by_lo.clear();
    by_lo.shrink_to_fit();
    // Keyed by the start of each segment; the segments in it stay disjoint after each round.
    std::map<uint32_t, CodeRange> painted;
    std::vector<CodeRange> cut;
    for (const CodeRange &r : *v) {
        // Finds the first segment starting after r.lo. The one before it may still reach into r,
        // and as segments are disjoint, no earlier one can.
        auto it = painted.upper_bound(r.lo);
        if (it != painted.begin()) {
            auto prev = std::prev(it);
            if (prev->second.hi >= r.lo) it = prev;
        }
        cut.clear();
        while (it != painted.end() && it->second.lo <= r.hi) {
            CodeRange seg = it->second;
            it = painted.erase(it);
            // With 10 to 20 painted and r at 13 to 15, the segment leaves 10 to 12 and 16 to 20.
            // Neither r.lo - 1 nor r.hi + 1 can wrap, as the segment extends beyond r on that
            // side.
            if (seg.lo < r.lo) {
                CodeRange left = seg;
                left.hi = r.lo - 1;
                cut.push_back(left);
            }
            if (seg.hi > r.hi) {
                CodeRange right = seg;
                right.lo = r.hi + 1;
                cut.push_back(right);
            }
        }
        for (const CodeRange &c : cut) painted.emplace(c.lo, c);
        // emplace would not replace an existing key, but whatever started at r.lo was erased in
        // the loop above.
        painted.emplace(r.lo, r);
    }
    v->clear();
    v->reserve(painted.size());
    for (const auto &kv : painted) v->push_back(kv.second);
}

namespace {

// Reads pairs of strings up to the end keyword; the count written before the section is not used.
// Other tokens go back to cmap_parse, so a section without its end keyword does not swallow the
// start of the next.
void parse_codespace(CMapLexer &lx, CMapData *out) {
    for (;;) {
        Tok a = lx.next();
        if (a != Tok::string) {
            if (!lx.is_kw("endcodespacerange")) lx.push_back();
            return;
        }
        uint32_t lo = 0;
        int llen = 0;
        bool ok = code_of(lx, &lo, &llen);
        if (lx.next() != Tok::string) {
            // A low bound without a high one is skipped; the token goes back so that the top of
            // the loop can see an end keyword.
            lx.push_back();
            continue;
        }
        uint32_t hi = 0;
        int hlen = 0;
        // Both bounds must have the same number of bytes, as codespace_add stores one length for
        // the two.
        if (ok && code_of(lx, &hi, &hlen) && llen == hlen) codespace_add(&out->space, llen, lo, hi);
    }
}

void parse_bfchar(CMapLexer &lx, Builder &b) {
    char32_t dst[kMaxUnicodePerCode];
    for (;;) {
        if (lx.next() != Tok::string) {
            if (!lx.is_kw("endbfchar")) lx.push_back();
            return;
        }
        uint32_t code = 0;
        int len = 0;
        bool ok = code_of(lx, &code, &len);
        Tok d = lx.next();
        if (d != Tok::string && d != Tok::name) {
            lx.push_back();
            continue;
        }
        // dest_of fills dst while the arguments are evaluated, before add_unicode reads it. When
        // it finds no text it returns 0 and no entry is made, so an earlier definition of the code
        // stays.
        if (ok) b.add_unicode(code, code, dst, b.dest_of(lx, dst));
    }
}

void parse_bfrange(CMapLexer &lx, Builder &b) {
    char32_t dst[kMaxUnicodePerCode];
    for (;;) {
        if (lx.next() != Tok::string) {
            if (!lx.is_kw("endbfrange")) lx.push_back();
            return;
        }
        uint32_t lo = 0, hi = 0;
        int l1 = 0, l2 = 0;
        bool ok = code_of(lx, &lo, &l1);
        if (lx.next() != Tok::string) {
            lx.push_back();
            continue;
        }
        // Only the values are kept, not the byte lengths, so 41 and 0041 name the same code in the
        // tables.
        ok = ok && code_of(lx, &hi, &l2) && lo <= hi;
        Tok d = lx.next();
        if (d == Tok::open) {
            // One destination per code, in order; extra ones are ignored.
            uint64_t code = lo;
            for (;;) {
                Tok e = lx.next();
                if (e == Tok::close) break;
                if (e != Tok::string && e != Tok::name) {
                    lx.push_back();
                    break;
                }
                // With bounds 10 and 12, an array of three strings gives codes 0x10, 0x11 and 0x12
                // one entry each. For bad bounds the array is still read to its end, so its
                // strings are not taken for the next range.
                if (ok && code <= hi) {
                    uint32_t c = static_cast<uint32_t>(code);
                    b.add_unicode(c, c, dst, b.dest_of(lx, dst));
                }
                // code has 64 bits, so stepping past 0xFFFFFFFF does not wrap to 0 and slip under
                // hi again. An element without usable text also uses up its code.
                code++;
            }
        } else if (d == Tok::string || d == Tok::name) {
            if (ok) b.add_unicode(lo, hi, dst, b.dest_of(lx, dst));
        } else {
            lx.push_back();
        }
    }
}

// Serves both CID sections: a cidchar is a range with hi equal to lo. Reversed bounds and CIDs
// outside 32 bits are left for add_cid to refuse.
void parse_cidchar(CMapLexer &lx, Builder &b, bool range) {
    const char *end_kw = range ? "endcidrange" : "endcidchar";
    for (;;) {
        if (lx.next() != Tok::string) {
            if (!lx.is_kw(end_kw)) lx.push_back();
            return;
        }
        uint32_t lo = 0, hi = 0;
        int l1 = 0, l2 = 0;
        bool ok = code_of(lx, &lo, &l1);
        hi = lo;
        if (range) {
            if (lx.next() != Tok::string) {
                lx.push_back();
                continue;
            }
            ok = ok && code_of(lx, &hi, &l2);
        }
        if (lx.next() != Tok::number) {
            lx.push_back();
            continue;
        }
        if (ok) b.add_cid(lo, hi, lx.number);
    }
}

}  // namespace

// Adds to what out already holds, so entries from an earlier call count towards the limit and give
// way to this text where they overlap. End of data inside a section is pushed back by its parser,
// which lets the loop here see it and stop.
void cmap_parse(const uint8_t *text, int64_t n, CMapData *out) {
    CMapLexer lx(text, n);
    Builder b{out, static_cast<int64_t>(out->cids.size() + out->unicode.size())};
    bool prev_name = false;      // the previous token was a name
    int64_t prev_word = 0, prev_len = 0;
    bool wmode_key = false;      // "/WMode" then a number
    int64_t wmode_value = -1;
    for (Tok t = lx.next(); t != Tok::end; t = lx.next()) {
        if (t == Tok::keyword) {
            if (lx.is_kw("begincodespacerange")) parse_codespace(lx, out);
            else if (lx.is_kw("beginbfchar")) parse_bfchar(lx, b);
            else if (lx.is_kw("beginbfrange")) parse_bfrange(lx, b);
            else if (lx.is_kw("begincidchar")) parse_cidchar(lx, b, false);
            else if (lx.is_kw("begincidrange")) parse_cidchar(lx, b, true);
            else if (lx.is_kw("usecmap") && prev_name)
                out->usecmap.assign(reinterpret_cast<const char *>(text + prev_word),
                                    static_cast<size_t>(std::min<int64_t>(prev_len, 127)));
            else if (lx.is_kw("def") && wmode_value >= 0)
                out->wmode = wmode_value == 1 ? 1 : 0;
            prev_name = false;
            wmode_key = false;
            wmode_value = -1;
            continue;
        }
        if (t == Tok::number && wmode_key) {
            wmode_value = lx.number;
            wmode_key = false;
            prev_name = false;
            continue;
        }
        wmode_value = -1;
        wmode_key = lx.is_name("WMode");
        prev_name = t == Tok::name;
        // After a string or bracket these hold an older word, which does no harm because prev_name
        // is then false.
        prev_word = lx.word;
        prev_len = lx.word_len;
    }
    // Done once after the last section, since a later section may redefine codes of an earlier
    // one. The text pool is left alone, so the offsets in the surviving pieces remain valid.
    code_ranges_make_disjoint(&out->cids);
    code_ranges_make_disjoint(&out->unicode);
}

}  // namespace inkveil
