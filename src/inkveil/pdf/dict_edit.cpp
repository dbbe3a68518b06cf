// Dictionary text editing: the byte-level edits that the sanitiser and the
// output writer make to a dictionary held as text. The entries are found by
// the tokenizer's tokens, a dictionary's own ones by the values before them;
// the text is otherwise left as it is, byte for byte.
#include "pdf/dict_edit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdf/lexer.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

// The blanks a key may be separated from its value by, and that may stand
// before the closing ">>". Deliberately narrower than PDF white space: these
// are the separators dictionary writers actually use.
bool is_edit_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the ">>" that ends the text (after trailing blanks) stands, or -1.
int64_t closing_pair(const uint8_t *t, int64_t len) {
    int64_t end = len;
    while (end > 0 && is_edit_blank(t[end - 1])) end--;
    return end >= 2 && t[end - 1] == '>' && t[end - 2] == '>' ? end - 2 : -1;
}

// Which entries an edit may take.
enum class Reach { own, nested };

// The first "/key" entry whose slash is at or after from, by the
// tokenizer's tokens (so a key name written inside a string or a comment,
// "/T (/Metadata <<)", is never one): with Reach::own only the dictionary's
// own entries, with Reach::nested those of the dictionaries inside it too.
// Sets *slash and the value's [*vpos, *vend) and returns true.
bool find_entry(const uint8_t *t, int64_t len, const char *key, int64_t from, Reach reach, int64_t *slash,
                int64_t *vpos, int64_t *vend) {
    const int64_t klen = static_cast<int64_t>(strlen(key));
    const bool own = reach == Reach::own;
    Lexer lx{t, len, 0};
    Token k, v;
    if (own && (!lex_next(&lx, &k) || k.kind != kTokDictOpen)) return false;
    while (lex_next(&lx, &k)) {
        if (own && k.kind == kTokDictClose) return false;
        if (k.kind != kTokName) {
            // Garbage where a key belongs is stepped over as one value.
            if (own && k.kind != kTokJunk && lex_value_end(&lx, k) < 0) return false;
            continue;
        }
        const bool match =
            k.start >= from && k.end - k.start == klen + 1 && memcmp(t + k.start + 1, key, static_cast<size_t>(klen)) == 0;
        Lexer at = lx;
        if (!lex_next(&at, &v) || v.kind == kTokDictClose) {
            if (own) return false;
            continue;
        }
        int64_t e = lex_value_end(&at, v);
        if (!match) {
            if (own) {
                if (e < 0) return false;
                lx = at;
            }
            continue;
        }
        // A value that cannot be delimited (an array or a dictionary that
        // never closes in a damaged file), or one that would run past the
        // text's own closing ">>", ends at that ">>": left in place, the
        // key would name its broken value beside the edit.
        const int64_t close = closing_pair(t, len);
        if (close > v.start && (e < 0 || e > close)) {
            e = close;
            while (e > v.start && is_edit_blank(t[e - 1])) e--;  // the blank before ">>" stays
        }
        if (e < 0) {
            if (own) return false;
            continue;
        }
        *slash = k.start;
        *vpos = v.start;
        *vend = e;
        return true;
    }
    return false;
}

// Cuts the entry found out, with one space or TAB in front of its slash.
bool cut_entry(char *text, const char *key, int64_t from, Reach reach) {
    const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
    const int64_t len = static_cast<int64_t>(strlen(text));
    int64_t slash, vpos, vend;
    if (!find_entry(t, len, key, from, reach, &slash, &vpos, &vend)) return false;
    int64_t cut = slash;
    if (cut > 0 && (t[cut - 1] == ' ' || t[cut - 1] == '\t')) cut--;
    // The tail moves down with its terminating NUL.
    memmove(text + cut, text + vend, static_cast<size_t>(len - vend + 1));
    return true;
}

}  // namespace

// The entry is cut out together with one space or TAB in front of the
// slash, so that removing an entry leaves the spacing of its neighbours as
// it was. Blanks after the value stay. Only one occurrence goes per call.
void strip_dict_entry(char *text, const char *key) { cut_entry(text, key, 0, Reach::own); }

void strip_dict_entries_from(char *text, const char *key, size_t from) {
    while (cut_entry(text, key, static_cast<int64_t>(from), Reach::own)) {
    }
}

void strip_dict_key_everywhere(char *text, const char *key) {
    while (cut_entry(text, key, 0, Reach::nested)) {
    }
}

char *dict_set_entry(char *text, const char *key, const char *value, bool *oom,
                     size_t *value_end) {
    const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
    const size_t len = strlen(text);
    *value_end = 0;
    int64_t slash, vpos, vend;
    if (!find_entry(t, static_cast<int64_t>(len), key, 0, Reach::own, &slash, &vpos, &vend)) {
        const size_t need = strlen(key) + strlen(value) + 4;
        char *insert = static_cast<char *>(malloc(need));
        if (insert == nullptr) {
            *oom = true;
            return text;
        }
        snprintf(insert, need, " /%s %s", key, value);
        // The same text back from a dictionary that closes means memory ran
        // out; one that does not close is left as it is.
        size_t end = len;
        while (end > 0 && is_edit_blank(t[end - 1])) end--;
        const bool closes = end >= 2 && t[end - 1] == '>' && t[end - 2] == '>';
        char *r = dict_append_before_close(text, insert);
        if (r == text && closes) *oom = true;
        // The insert ends the text but for " >>".
        if (r != text) *value_end = strlen(r) - 3;
        free(insert);
        return r;
    }
    // The value in place, with the rest of the text after it; later
    // occurrences of the key are the caller's to remove.
    // A value written without white space after its key ("/Contents[4 0 R]")
    // may be replaced by one that starts with a regular byte: a space keeps
    // it from running into the key's name ("/Contents23 0 R"); the same
    // after it.
    const size_t vlen = strlen(value);
    auto regular = [](uint8_t c) { return !is_pdf_ws(c) && !is_delim(c) && c != '%'; };
    const bool space_before = vlen > 0 && vpos > 0 && regular(t[vpos - 1]) &&
                              regular(static_cast<uint8_t>(value[0]));
    const bool space_after = vlen > 0 && static_cast<size_t>(vend) < len && regular(t[vend]) &&
                             regular(static_cast<uint8_t>(value[vlen - 1]));
    const size_t sb = space_before ? 1 : 0;
    const size_t sa = space_after ? 1 : 0;
    char *out = static_cast<char *>(
        malloc(len - static_cast<size_t>(vend - vpos) + vlen + sb + sa + 1));
    if (out == nullptr) {
        *oom = true;
        return text;
    }
    memcpy(out, text, static_cast<size_t>(vpos));
    if (space_before) out[vpos] = ' ';
    memcpy(out + vpos + sb, value, vlen);
    if (space_after) out[vpos + sb + vlen] = ' ';
    memcpy(out + vpos + sb + vlen + sa, text + vend, len - static_cast<size_t>(vend) + 1);
    free(text);
    *value_end = static_cast<size_t>(vpos) + sb + vlen;
    return out;
}

// The closing ">>" must be the last thing in the text apart from trailing
// blanks; anything else after it (another control byte included) means the
// text is not a plain dictionary and it is left alone. The new text is the
// old one up to the ">>", the insert, and " >>"; trailing blanks are dropped.
char *dict_append_before_close(char *text, const char *insert) {
    const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
    const size_t len = strlen(text);
    if (len < 2) return text;

    size_t p = len - 1;
    while (p >= 1 && is_edit_blank(t[p])) p--;
    if (p < 1 || t[p] < '!') return text;
    if (t[p] != '>' || t[p - 1] != '>') return text;

    const size_t ilen = strlen(insert);
    if (ilen > SIZE_MAX - len - 8) return text;
    // Room for everything kept, the insert, " >>" and the NUL, with slack.
    char *out = static_cast<char *>(malloc(len + ilen + 8));
    if (out == nullptr) return text;

    const size_t head = p - 1;  // bytes before the closing ">>"
    memcpy(out, text, head);
    memcpy(out + head, insert, ilen);
    memcpy(out + head + ilen, " >>", 4);
    free(text);
    return out;
}

}  // namespace inkveil
