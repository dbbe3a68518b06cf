// Dictionary text editing: the two byte-level edits that the sanitiser and
// the output writer make to a dictionary held as text. Neither parses the
// dictionary; only the value being removed is delimited, with the ordinary
// value scanner, so an edit never depends on the rest of the dictionary
// being well formed.
#include "pdf/dict_edit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pdf/scan.h"

namespace inkveil {

namespace {

// The blanks a key may be separated from its value by, and that may stand
// before the closing ">>". Deliberately narrower than PDF white space: these
// are the separators dictionary writers actually use.
bool is_edit_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte that would continue a name, so "/V" does not stand for "/Vx",
// "/V2" or "/V-1".
bool continues_name(uint8_t c) { return is_alnum(c) || c == '+' || c == '-' || c == '_'; }

}  // namespace

// The first "/key" that is a whole name followed by a value that the scanner
// can delimit is cut out together with that value, and with one space or TAB
// in front of the slash, so that removing an entry leaves the spacing of its
// neighbours as it was. Blanks after the value stay. Only one occurrence goes
// per call. Strings and comments are stepped over whole, so a key name
// written inside one ("/T (/Metadata <<)") is never the entry removed;
// nesting is not tracked: whichever key comes first in the text goes.
void strip_dict_entry(char *text, const char *key) {
    const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
    const int64_t len = static_cast<int64_t>(strlen(text));
    const int64_t klen = static_cast<int64_t>(strlen(key));
    if (len < klen + 1) return;

    for (int64_t i = 0; i + klen + 1 <= len; i++) {
        if (t[i] == '(') {
            i = skip_literal_string(t, len, i) - 1;
            continue;
        }
        if (t[i] == '<' && i + 1 < len && t[i + 1] != '<') {
            // A hexadecimal string; the "<<" of a dictionary is read through.
            const void *close = memchr(t + i, '>', static_cast<size_t>(len - i));
            if (close == nullptr) return;
            i = static_cast<const uint8_t *>(close) - t;
            continue;
        }
        if (t[i] == '<') {
            i++;  // both bytes of "<<"
            continue;
        }
        if (t[i] == '%') {
            i = comment_end(t, len, i);
            continue;
        }
        if (t[i] != '/' || memcmp(t + i + 1, key, static_cast<size_t>(klen)) != 0) continue;
        int64_t after = i + klen + 1;
        if (after >= len || continues_name(t[after])) continue;
        int64_t vpos = after;
        while (vpos < len && is_edit_blank(t[vpos])) vpos++;
        if (vpos >= len) continue;
        int64_t vend = skip_pdf_value(t, len, vpos);
        if (vend < 0) continue;

        int64_t cut = i;
        if (cut > 0 && (t[cut - 1] == ' ' || t[cut - 1] == '\t')) cut--;
        // The tail moves down with its terminating NUL.
        memmove(text + cut, text + vend, static_cast<size_t>(len - vend + 1));
        return;
    }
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
