// Resource dictionaries and the names in them. Dictionaries are read by
// their top-level keys only, so a key inside a nested dictionary or a
// string never answers for the outer one.
#include "text/resources.h"

#include <cmath>
#include <cstring>
#include <new>

#include "pdf/objquery.h"
#include "pdf/scan.h"
#include "pdf/lexer.h"

namespace inkveil {

namespace {

// How many page-tree objects are asked for /Resources before the page is
// taken to have none; bounds a /Parent chain that loops.
constexpr int kMaxResourceAncestors = 64;
// Entries of one dictionary looked at before giving up.
constexpr int kMaxDictEntries = 100000;

// Both bytes must lie inside len, so a lone "<" at the very end is no opening and nothing past the
// buffer is read. Where object_dict and resources_of test an object's first bytes with this, an
// array, a number or a bare reference is turned away.
bool opens_dict(const uint8_t *buf, int64_t len, int64_t pos) {
    return pos + 1 < len && buf[pos] == '<' && buf[pos + 1] == '<';
}

// Resolves "n g R" at pos to the dictionary of object n, or a dictionary at
// pos itself. False for anything else.
bool dict_at(const Document *doc, const uint8_t *buf, int64_t end, int64_t pos,
             const uint8_t **out_buf, int64_t *out_start, int64_t *out_end, int64_t *num) {
    pos = skip_ws(buf, end, pos);
    *num = 0;
    if (opens_dict(buf, end, pos)) {
        // The close is the offset of the ">>" itself, so two more bytes take the range past it: a
        // close at 40 gives an end of 42. A dictionary that does not close runs to the end of the
        // buffer's range, so the entries that can still be read resolve.
        const int64_t close = rd_dict_close(buf, end, pos, end);
        *out_buf = buf;
        *out_start = pos;
        *out_end = close >= 0 ? close + 2 : end;
        return true;
    }
    if (pos < end && is_digit(buf[pos])) {
        int64_t p = pos;
        // For "12 0 R" this reads 12, the next call steps over the generation 0 without keeping
        // it, and the "R" must then follow. A plain number such as 12 has no "R" after it and is
        // refused.
        const int64_t n = parse_int_at(buf, end, &p);
        parse_int_at(buf, end, &p);
        p = skip_ws(buf, end, p);
        if (n <= 0 || p >= end || buf[p] != 'R') return false;
        *num = n;
        // One reference is followed, not a chain: object_dict wants the object itself to open with
        // "<<", so an object that holds just another reference gives false. Without a document a
        // dictionary in place still resolves, but a reference does not.
        return doc != nullptr && object_dict(doc, n, out_buf, out_start, out_end);
    }
    return false;
}

}  // namespace

bool object_dict(const Document *doc, int64_t num, const uint8_t **buf, int64_t *start,
                 int64_t *end) {
    const ObjectEntry *e = doc_find(doc, num);
    const uint8_t *b = nullptr;
    int64_t s = 0, en = 0;
    // A number without an entry is caught before its range is asked for. The outputs are written
    // after the last test, so on false the caller's values are as they were; resources_of relies
    // on this to leave its result empty.
    if (e == nullptr || !obj_range(doc, e, &b, &s, &en)) return false;
    s = skip_ws(b, en, s);
    if (!opens_dict(b, en, s)) return false;
    const int64_t close = rd_dict_close(b, en, s, en);
    *buf = b;
    *start = s;
    *end = close >= 0 ? close + 2 : en;
    return true;
}

int obj_resources(const Document *doc, const ObjectEntry *e, int64_t *res_num,
                  const uint8_t **text, int64_t *text_len, int64_t *dict_off) {
    *res_num = 0;
    *text = nullptr;
    const uint8_t *buf = nullptr;
    int64_t start = 0;
    int64_t end = 0;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    int64_t key = find_name(buf, end, start, end, "Resources");
    if (key < 0) return 0;
    // The key's offset is that of its slash, and "/Resources" is 10 bytes long: a key at 40 has
    // its value looked for from 50, past any white space.
    int64_t pos = skip_ws(buf, end, key + 10);
    if (pos >= end) return 0;
    // An inline dictionary leaves *res_num at 0, and a reference leaves *text null, so a caller
    // can tell the two forms apart after a return of 1.
    if (opens_dict(buf, end, pos)) {
        *text = buf;
        *text_len = end;
        *dict_off = pos;
        return 1;
    }
    if (is_digit(buf[pos])) {
        int64_t num = parse_int_at(buf, end, &pos);
        if (num <= 0) return 0;
        *res_num = num;
        return 1;
    }
    return 0;
}

bool resources_of(const Document *doc, const ObjectEntry *e, ResourceRef *out) {
    *out = ResourceRef{};
    const uint8_t *buf = nullptr;
    int64_t start = 0, end = 0;
    if (e == nullptr || !obj_range(doc, e, &buf, &start, &end)) return false;
    start = skip_ws(buf, end, start);
    if (!opens_dict(buf, end, start)) return false;
    const int64_t close = rd_dict_close(buf, end, start, end);
    const int64_t dict_end = close >= 0 ? close + 2 : end;
    static const uint8_t kKey[] = "Resources";
    // The array kKey holds 10 bytes with its terminator; the name compared is the first 9. The
    // search is bounded by the object's own dictionary, so bytes after its ">>", such as stream
    // data, are not looked at.
    const int64_t v = dict_value(buf, dict_end, start, kKey, 9);
    if (v < 0) return false;
    int64_t num = 0;
    // The range is written straight into *out. The object number is dropped, since a ResourceRef
    // is a range of bytes whichever way it was reached.
    return dict_at(doc, buf, dict_end, v, &out->buf, &out->start, &out->end, &num);
}

bool page_resources(const Document *doc, const ObjectEntry *page, ResourceRef *out) {
    const ObjectEntry *node = page;
    // The page itself is the first of the 64 nodes. A node whose /Resources does not resolve
    // counts as having none, so the walk goes on to its parent instead of failing there.
    for (int i = 0; i < kMaxResourceAncestors && node != nullptr; i++) {
        if (resources_of(doc, node, out)) return true;
        const int64_t parent = obj_ref_value(doc, node, "Parent");
        // A missing /Parent, or one that names no known object, makes node null and ends the loop.
        node = parent > 0 ? doc_find(doc, parent) : nullptr;
    }
    *out = ResourceRef{};
    return false;
}

int64_t dict_value(const uint8_t *buf, int64_t end, int64_t dict_off, const uint8_t *key,
                   int64_t key_len) {
    if (buf == nullptr || !opens_dict(buf, end, dict_off)) return -1;
    int64_t vs = 0, ve = 0;
    // Without a "#" the key's bytes are already its decoded form and can be compared as they are,
    // which spares the string built below. A key spelled "F#31" takes the other way and is looked
    // up as "F1".
    if (std::memchr(key, '#', static_cast<size_t>(key_len)) == nullptr)
        return dict_find_key(buf, end, dict_off, key, key_len, &vs, &ve) == 1 ? vs : -1;
    // A name as content spells it: compared with its escapes undone, as the
    // dictionary's keys are.
    const std::string k = name_decode(key, key_len);
    return dict_find_key(buf, end, dict_off, reinterpret_cast<const uint8_t *>(k.data()),
                         static_cast<int64_t>(k.size()), &vs, &ve) == 1
               ? vs
               : -1;
}

bool resource_lookup(const Document *doc, const ResourceRef &res, const char *category,
                     const uint8_t *name, int64_t name_len, ResValue *out) {
    *out = ResValue{};
    if (res.buf == nullptr) return false;
    // The lookup has two levels: the category's dictionary is found in res and resolved by
    // dict_at, then the name is found in that one. For /F1 with the category "Font", res leads to
    // the /Font dictionary, and /F1 is read there.
    const int64_t v = dict_value(res.buf, res.end, res.start, reinterpret_cast<const uint8_t *>(category),
                                 static_cast<int64_t>(std::strlen(category)));
    if (v < 0) return false;
    const uint8_t *cbuf = nullptr;
    int64_t cstart = 0, cend = 0, cnum = 0;
    if (!dict_at(doc, res.buf, res.end, v, &cbuf, &cstart, &cend, &cnum)) return false;
    const int64_t e = dict_value(cbuf, cend, cstart, name, name_len);
    if (e < 0) return false;
    // A dictionary in place fills buf, off and end and leaves num at 0; a reference below fills
    // num alone and leaves buf null. Users such as extgstate_font tell the forms apart by num.
    if (opens_dict(cbuf, cend, e)) {
        const int64_t close = rd_dict_close(cbuf, cend, e, cend);
        out->buf = cbuf;
        out->off = e;
        out->end = close >= 0 ? close + 2 : cend;
        return true;
    }
    if (is_digit(cbuf[e])) {
        int64_t p = e;
        const int64_t n = parse_int_at(cbuf, cend, &p);
        parse_int_at(cbuf, cend, &p);
        p = skip_ws(cbuf, cend, p);
        if (n <= 0 || p >= cend || cbuf[p] != 'R') return false;
        // The object is not looked up here, so a true result does not promise that object n
        // exists; object_dict finds that out later.
        out->num = n;
        return true;
    }
    return false;
}

std::string name_decoded(const uint8_t *name, int64_t len) { return name_decode(name, len); }

bool resource_entries(const Document *doc, const ResourceRef &res, const char *category,
                      std::vector<ResEntry> *out) {
    if (res.buf == nullptr) return false;
    const int64_t v = dict_value(res.buf, res.end, res.start, reinterpret_cast<const uint8_t *>(category),
                                 static_cast<int64_t>(std::strlen(category)));
    if (v < 0) return false;
    const uint8_t *cbuf = nullptr;
    int64_t cstart = 0, cend = 0, cnum = 0;
    if (!dict_at(doc, res.buf, res.end, v, &cbuf, &cstart, &cend, &cnum)) return false;
    // Lexing starts two bytes in, past the "<<", so the first token is the first key and the first
    // closing token met at this level is the category's own.
    Lexer lx{cbuf, cend, cstart + 2};
    Token t;
    for (int n = 0; n < kMaxDictEntries; n++) {
        if (!lex_next(&lx, &t) || t.kind == kTokDictClose) break;
        // A token that is no name cannot be a key and is passed over, though it still counts
        // toward kMaxDictEntries.
        if (t.kind != kTokName) continue;
        const int64_t e = skip_ws(cbuf, cend, t.end);
        const int64_t next = pdf_value_end(cbuf, cend, e);
        // A value that takes up no bytes would leave the lexer where it is, so the walk stops. The
        // entries gathered so far stay in *out and the result is still true.
        if (next <= e) break;
        ResEntry entry;
        bool ok = false;
        if (opens_dict(cbuf, cend, e)) {
            const int64_t close = rd_dict_close(cbuf, cend, e, cend);
            entry.value.buf = cbuf;
            entry.value.off = e;
            entry.value.end = close >= 0 ? close + 2 : cend;
            ok = true;
        } else if (is_digit(cbuf[e])) {
            int64_t p = e;
            const int64_t num = parse_int_at(cbuf, cend, &p);
            parse_int_at(cbuf, cend, &p);
            p = skip_ws(cbuf, cend, p);
            if (num > 0 && p < cend && cbuf[p] == 'R') {
                entry.value.num = num;
                ok = true;
            }
        }
        if (ok) {
            // The token spans the slash too: for "/F1" it is 3 bytes, and the name is the 2 after
            // the first. Entries are appended without a check for duplicates.
            entry.name = name_decoded(cbuf + t.start + 1, t.end - t.start - 1);
            out->push_back(std::move(entry));
        }
        // Jumping past the whole value keeps the names inside it, such as the keys of a nested
        // dictionary, from being taken for entries of this one.
        lx.pos = next;
    }
    return true;
}

bool extgstate_font(const Document *doc, const ResValue &gs, ResValue *font, double *size) {
    const uint8_t *buf = gs.buf;
    int64_t start = gs.off, end = gs.end;
    // A gs given by number is swapped for its object's dictionary; otherwise the range already in
    // gs is used.
    if (gs.num > 0 && !object_dict(doc, gs.num, &buf, &start, &end)) return false;
    if (buf == nullptr) return false;
    int64_t vs = 0, ve = 0;
    if (!dict_lookup(buf, end, start, "Font", &vs, &ve)) return false;
    int64_t arr = ref_at(buf, ve, vs);
    if (arr > 0) {
        // The array as an object of its own.
        const ObjectEntry *e = doc_find(doc, arr);
        // The array's object replaces buf, vs and ve together, as offsets into the old buffer mean
        // nothing in the new one.
        if (e == nullptr || !obj_value_range(doc, e, &buf, &vs, &ve)) return false;
        vs = skip_ws(buf, ve, vs);
    }
    if (vs >= ve || buf[vs] != '[') return false;
    int64_t p = skip_ws(buf, ve, vs + 1);
    ResValue f;
    // The reference is tried first. In "[12 0 R 9.5]" f.num becomes 12, and the loop below steps
    // over "12", "0" and "R" so that p stands at 9.5.
    if (int64_t num = ref_at(buf, ve, p); num > 0) {
        f.num = num;
        // Past "n g R".
        for (int i = 0; i < 3 && p < ve; i++) {
            while (p < ve && !is_pdf_ws(buf[p]) && !is_delim(buf[p])) p++;
            p = skip_ws(buf, ve, p);
        }
        if (p < ve && buf[p] == 'R') p++;
    } else if (opens_dict(buf, ve, p)) {
        int64_t close = rd_dict_close(buf, ve, p, ve);
        // Elsewhere an unclosed dictionary is read to the end of its range; here the size has to
        // be found after it, so without a close there is no answer.
        if (close < 0) return false;
        f.buf = buf;
        f.off = p;
        f.end = close + 2;
        p = close + 2;
    } else {
        return false;
    }
    p = skip_ws(buf, ve, p);
    int64_t q = p;
    double sz = parse_double_at(buf, ve, &q);
    // An offset that did not move means no number was there. A size of 0 or below passes; *font
    // and *size are written together, after this last test.
    if (q == p || !std::isfinite(sz)) return false;
    *font = f;
    *size = sz;
    return true;
}

}  // namespace inkveil
