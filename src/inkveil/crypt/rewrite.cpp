// The plain image of an encrypted document.
//
// The image is written object by object from the object table the loader
// built over the ciphertext: dictionaries and arrays stand in the clear in
// an encrypted file, so the table, the stream extents and the dictionary
// keys are all usable as they are; only string tokens and stream data are
// replaced. The tokens are found with the full syntax (literal strings with
// their escapes and nesting, hexadecimal strings, comments), never inside
// stream data.
#include "crypt/rewrite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/error.h"
#include "crypt/syntax.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

struct Writer {
    const Document *doc;
    const CryptKey &key;
    const char *path;
    std::string out;
    std::string plain;  // scratch for one decryption
    // Bytes of the file the objects may still cover. The objects of a sound
    // file do not overlap, so they cover it at most once; a hostile one can
    // make thousands of them run to one far "endobj" or "endstream", which
    // would cost time and memory quadratic in its size.
    int64_t budget;

    Writer(const Document *d, const CryptKey &k, const char *p)
        : doc(d), key(k), path(p), budget(d->len * 8 + (int64_t{1} << 20)) {}

    bool spend(int64_t n) {
        budget -= n;
        if (budget >= 0) return true;
        set_error("%s is encrypted and too damaged to decrypt: its objects overlap", path);
        return false;
    }

    bool decrypt(CryptMethod m, const ObjectEntry &e, const uint8_t *in, int64_t n) {
        if (crypt_decrypt(key, m, e.num, e.gen, in, n, &plain)) return true;
        set_error("out of memory decrypting %s", path);
        return false;
    }
    // Copies toks[a, b) with the white space between them, strings
    // decrypted, from gap_from (the end of what was written before).
    bool tokens(const ObjectEntry &e, const uint8_t *buf, const std::vector<Token> &toks, size_t a,
                size_t b, int64_t gap_from);
    // cut_end: for a stream without an end, where its data stops in the
    // image (-1 for a stream with an end).
    bool object(const ObjectEntry &e, int64_t cut_end = -1);
    bool stream_object(const ObjectEntry &e, int64_t body, const uint8_t *buf, int64_t cut_end);
};

bool Writer::tokens(const ObjectEntry &e, const uint8_t *buf, const std::vector<Token> &toks, size_t a,
                    size_t b, int64_t gap_from) {
    for (size_t i = a; i < b; i++) {
        const Token &t = toks[i];
        // Tokens that touch in the file delimit each other, so only the
        // white space (and comments) between them is copied.
        if (gap_from >= 0 && gap_from < t.start)
            out.append(reinterpret_cast<const char *>(buf + gap_from), static_cast<size_t>(t.start - gap_from));
        gap_from = t.end;
        if ((t.kind == kTokString || t.kind == kTokHexString) && key.strings != kCryptIdentity) {
            std::string cipher = string_value(buf, t);
            if (!decrypt(key.strings, e, reinterpret_cast<const uint8_t *>(cipher.data()),
                         static_cast<int64_t>(cipher.size())))
                return false;
            append_literal(&out, plain);
        } else {
            out.append(reinterpret_cast<const char *>(buf + t.start), static_cast<size_t>(t.end - t.start));
        }
    }
    return true;
}

// Where an object's text starts: just past "obj" in its header.
int64_t body_start(const Document *doc, const ObjectEntry &e) {
    const uint8_t *d = doc->data;
    int64_t p = e.header_off;
    for (int k = 0; k < 2; k++) {
        if (p < 0 || p >= doc->len || !is_digit(d[p])) return -1;
        while (p < doc->len && is_digit(d[p])) p++;
        p = skip_ws(d, doc->len, p);
    }
    return kw_at(d, p, doc->len, "obj") ? p + 3 : -1;
}

bool Writer::object(const ObjectEntry &e, int64_t cut_end) {
    int64_t body = body_start(doc, e);
    if (body < 0) return true;  // no header to read: nothing the loader would have used
    const uint8_t *buf = doc->data;
    if (e.has_stream) return stream_object(e, body, buf, cut_end);
    int64_t end = e.endobj_off > body ? std::min(e.endobj_off, doc->len) : body;
    if (!spend(end - body)) return false;
    std::vector<Token> toks;
    tokenize(buf, body, end, &toks);
    out += std::to_string(e.num) + " " + std::to_string(e.gen) + " obj\n";
    if (!tokens(e, buf, toks, 0, toks.size(), -1)) return false;
    out += "\nendobj\n";
    return true;
}

bool Writer::stream_object(const ObjectEntry &e, int64_t body, const uint8_t *buf, int64_t cut_end) {
    std::vector<Token> all, toks;
    int64_t ds = std::min(std::max<int64_t>(e.data_start, 0), doc->len);
    int64_t de = !e.stream_cut && e.data_end >= ds ? std::min(e.data_end, doc->len) : std::max(ds, std::min(cut_end, doc->len));
    if (!spend(std::max(body, e.stream_kw_off) - body + (de - ds))) return false;
    tokenize(buf, body, std::max(body, e.stream_kw_off), &all);
    for (const Token &t : all)
        if (t.kind != kTokComment) toks.push_back(t);
    std::vector<DictEntry> entries;
    if (!toks.empty() && toks[0].kind == kTokDictOpen) dict_entries(buf, toks, 0, &entries);

    auto name_value = [&](const DictEntry *d, std::string *name) {
        if (d == nullptr || d->value >= d->value_end || toks[d->value].kind != kTokName) return false;
        const Token &t = toks[d->value];
        name->assign(reinterpret_cast<const char *>(buf + t.start + 1), static_cast<size_t>(t.end - t.start - 1));
        return true;
    };
    std::string type;
    name_value(dict_find(buf, toks, entries, "Type"), &type);
    // Cross-reference streams are never encrypted and mean nothing to the
    // plain image, whose trailer is written afresh.
    if (type == "XRef") return true;

    // A /Crypt filter must come first in the filter list; its parameters
    // (the first of /DecodeParms) name the crypt filter, /Identity when none.
    const DictEntry *filter = dict_find(buf, toks, entries, "Filter");
    const DictEntry *parms = dict_find(buf, toks, entries, "DecodeParms");
    bool crypt_single = false, crypt_first = false;
    if (filter != nullptr && filter->value < filter->value_end) {
        const Token &f = toks[filter->value];
        crypt_single = f.kind == kTokName && token_is(buf, f, "/Crypt");
        crypt_first = f.kind == kTokArrayOpen && filter->value + 1 < filter->value_end &&
                      token_is(buf, toks[filter->value + 1], "/Crypt");
    }
    CryptMethod method = key.streams;
    size_t parms_rest = 0;  // with crypt_first: where the other filters' parameters start
    if (crypt_single || crypt_first) {
        std::string name = "Identity";
        size_t dict_at = SIZE_MAX;
        if (parms != nullptr && parms->value < parms->value_end) {
            if (crypt_single && toks[parms->value].kind == kTokDictOpen) dict_at = parms->value;
            if (crypt_first && toks[parms->value].kind == kTokArrayOpen) {
                parms_rest = parms->value + 1;
                if (parms_rest < parms->value_end && toks[parms_rest].kind != kTokArrayClose) {
                    if (toks[parms_rest].kind == kTokDictOpen) dict_at = parms_rest;
                    parms_rest = value_end(buf, toks, parms_rest);
                }
            }
        }
        if (dict_at != SIZE_MAX) {
            std::vector<DictEntry> pe;
            dict_entries(buf, toks, dict_at, &pe);
            name_value(dict_find(buf, toks, pe, "Name"), &name);
        }
        if (!crypt_filter_method(key, name, &method)) {
            std::string shown;
            for (char c : name.substr(0, 40)) shown.push_back(c > 32 && c < 127 ? c : '?');
            set_error("%s is encrypted and object %ld names the crypt filter /%s, which the file does not define",
                      path, static_cast<long>(e.num), shown.c_str());
            return false;
        }
    } else if (type == "Metadata" && !key.encrypt_metadata) {
        method = kCryptIdentity;
    } else if (type == "EmbeddedFile") {
        method = key.files;
    }

    if (!decrypt(method, e, buf + ds, de - ds)) return false;

    out += std::to_string(e.num) + " " + std::to_string(e.gen) + " obj\n<<";
    for (const DictEntry &d : entries) {
        const Token &k = toks[d.key];
        if (token_is(buf, k, "/Length")) continue;
        if (&d == filter && crypt_single) continue;
        if (&d == parms && crypt_single) continue;
        out.push_back(' ');
        out.append(reinterpret_cast<const char *>(buf + k.start), static_cast<size_t>(k.end - k.start));
        out.push_back(' ');
        if (&d == filter && crypt_first) {
            out.push_back('[');
            if (!tokens(e, buf, toks, d.value + 2, d.value_end, toks[d.value + 1].end)) return false;
        } else if (&d == parms && crypt_first && parms_rest > 0) {
            out.push_back('[');
            if (!tokens(e, buf, toks, parms_rest, d.value_end, -1)) return false;
        } else if (!tokens(e, buf, toks, d.value, d.value_end, -1)) {
            return false;
        }
    }
    if (e.stream_cut || e.data_end < 0) {
        // A stream cut by the end of the file stays one, so that the rules
        // after this treat it as they treat it in a plain file.
        out += " >>\nstream\n";
        out += plain;
        return true;
    }
    out += " /Length " + std::to_string(plain.size()) + " >>\nstream\n";
    out += plain;
    out += "\nendstream\nendobj\n";
    return true;
}

}  // namespace

int crypt_plain_image(const Document *doc, const CryptKey &key, const char *path, uint8_t **image,
                      int64_t *image_len) {
    Writer w(doc, key, path);
    w.out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    // Streams that run to the end of the file (no "endstream" follows them)
    // come last, in file order, each up to the next one's header, so that
    // they run to the end of the image as well.
    std::vector<const ObjectEntry *> cut;
    auto write = [&](const ObjectEntry &e) {
        if (e.num == key.dict_obj) return true;
        if (e.has_stream && (e.stream_cut || e.data_end < 0)) {
            cut.push_back(&e);
            return true;
        }
        return w.object(e);
    };
    for (int32_t i = 0; i < doc->object_count; i++) {
        const ObjectEntry &e = doc->objects[i];
        // Members of object streams come back with their stream.
        if (!e.in_objstm && !write(e)) return -1;
    }
    for (const ObjectEntry &e : doc->objstm_entries)
        if (!write(e)) return -1;
    std::sort(cut.begin(), cut.end(),
              [](const ObjectEntry *a, const ObjectEntry *b) { return a->header_off < b->header_off; });
    for (size_t i = 0; i < cut.size(); i++) {
        int64_t stop = i + 1 < cut.size() ? cut[i + 1]->header_off : doc->len;
        if (!w.object(*cut[i], stop)) return -1;
        w.out.push_back('\n');
    }
    int64_t xref = static_cast<int64_t>(w.out.size());
    w.out += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size " + std::to_string(doc->highest_obj + 1);
    if (doc->root_obj > 0) w.out += " /Root " + std::to_string(doc->root_obj) + " 0 R";
    if (doc->encryption.trailer_info > 0) w.out += " /Info " + std::to_string(doc->encryption.trailer_info) + " 0 R";
    w.out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    uint8_t *img = static_cast<uint8_t *>(std::malloc(w.out.size()));
    if (img == nullptr) {
        set_error("out of memory decrypting %s", path);
        return -1;
    }
    std::memcpy(img, w.out.data(), w.out.size());
    *image = img;
    *image_len = static_cast<int64_t>(w.out.size());
    return 0;
}

}  // namespace inkveil
