// The document loader.
//
// The file is read whole. The cross-reference chain is followed only for
// the trailer entries /Root, /Info and /Encrypt; the objects themselves are
// found by scanning (objtable.cpp). Any trailer dictionary that mentions
// /Encrypt marks the file encrypted, on the chain or not, and is noted in
// the document for the decryption (crypt/), because redacting ciphertext
// would only pretend to remove something.
#include "pdf/loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/error.h"
#include "pdf/objquery.h"
#include "pdf/objtable.h"
#include "pdf/pagetree.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

// Cross-reference stream headers examined before the chain is given up:
// it bounds a chain whose /Prev entries loop.
constexpr int kMaxXrefStreams = 32;

// How far after a "trailer" keyword the encryption scan looks.
constexpr int64_t kTrailerScanWindow = 4096;

// The integer of 0 or more that follows the first /key in [from, end), or -1.
int64_t key_int(const uint8_t *data, int64_t from, int64_t end, const char *key) {
    int64_t q = after_key(data, end, from, end, key);
    if (q < 0) return -1;
    int64_t v = parse_int_at(data, end, &q);
    return v >= 0 ? v : -1;
}

struct Loader {
    Document *doc;
    const uint8_t *data;
    int64_t len;
    int64_t trailer_root = -1;
    int64_t trailer_info = -1;
    int encrypted = 0;
    int64_t encrypt_start = -1;  // the dictionary that named /Encrypt
    int64_t encrypt_end = -1;

    void read_classic_trailers(int64_t from);
    void follow_xref_chain();
    bool encryption_scan(int64_t *start, int64_t *end) const;
};

// Sorted positions of every "/key" that ends at a token boundary and is
// followed by an integer of 0 or more, with that integer.
struct KeyValues {
    std::vector<int64_t> pos;
    std::vector<int64_t> value;

    void build(const uint8_t *data, int64_t len, const char *key) {
        int64_t k = static_cast<int64_t>(std::strlen(key));
        for (int64_t a = after_key(data, len, 0, len, key); a >= 0;
             a = after_key(data, len, a, len, key)) {
            int64_t q = a;
            int64_t v = parse_int_at(data, len, &q);
            if (v >= 0 && q != a) {
                pos.push_back(a - 1 - k);  // the slash
                value.push_back(v);
            }
        }
    }
    // Value of the first entry in [from, to), or -1.
    int64_t first_in(int64_t from, int64_t to) const {
        auto it = std::lower_bound(pos.begin(), pos.end(), from);
        if (it == pos.end() || *it >= to) return -1;
        return value[static_cast<size_t>(it - pos.begin())];
    }
};

// Reads the trailers that follow a classic "xref" section: every "trailer"
// keyword after it, in file order, each read up to the next "startxref".
// The last trailer in the file that has a /Root (or /Info) wins.
void Loader::read_classic_trailers(int64_t from) {
    std::vector<int64_t> startxref;
    for (int64_t p = find_kw(data, len, from, "startxref"); p >= 0;
         p = find_kw(data, len, p + 1, "startxref"))
        startxref.push_back(p);
    KeyValues roots, infos;
    roots.build(data, len, "Root");
    infos.build(data, len, "Info");
    std::vector<int64_t> encrypt;
    for (int64_t p = find_name(data, len, from, len, "Encrypt"); p >= 0;
         p = find_name(data, len, p + 1, len, "Encrypt"))
        encrypt.push_back(p);

    for (int64_t t = find_kw(data, len, from, "trailer"); t >= 0;
         t = find_kw(data, len, t + 1, "trailer")) {
        int64_t p = skip_ws(data, len, t + 7);
        auto sx = std::lower_bound(startxref.begin(), startxref.end(), p);
        int64_t end = sx == startxref.end() ? len : *sx;
        if (p >= end || data[p] != '<') continue;
        int64_t v = roots.first_in(p, end);
        if (v >= 0) trailer_root = v;
        v = infos.first_in(p, end);
        if (v >= 0) trailer_info = v;
        // A name that ends exactly where the range ends counts too.
        auto en = std::lower_bound(encrypt.begin(), encrypt.end(), p);
        if ((en != encrypt.end() && *en < end) || find_name(data, end, std::max(p, end - 8), end, "Encrypt") >= 0) {
            // The last one in the file is the newest.
            encrypted = 1;
            encrypt_start = p;
            encrypt_end = end;
        }
    }
}

void Loader::follow_xref_chain() {
    int64_t last = -1;
    for (int64_t p = find_kw(data, len, 0, "startxref"); p >= 0;
         p = find_kw(data, len, p + 9, "startxref"))
        last = p;
    if (last < 0) return;
    int64_t pos = last + 9;
    int64_t x = parse_int_at(data, len, &pos);
    if (pos == last + 9 || x < 0) return;

    int examined = 0;
    while (x >= 0 && x < len && examined < kMaxXrefStreams) {
        int64_t p = skip_ws(data, len, x);
        if (p >= len) return;
        if (kw_at(data, p, len, "xref")) {
            read_classic_trailers(p + 4);
            return;
        }
        if (!is_digit(data[p])) return;
        while (p < len && is_digit(data[p])) p++;
        p = skip_ws(data, len, p);
        if (p < len && is_digit(data[p])) {
            parse_int_at(data, len, &p);
            p = skip_ws(data, len, p);
        }
        examined++;
        if (!kw_at(data, p, len, "obj")) return;
        p = skip_ws(data, len, p + 3);
        int64_t end = len;
        bool is_stream = false;
        if (p < len && data[p] == '<') {
            int64_t s = dict_stream_kw(data, len, p);
            if (s >= 0) {
                end = s;
                is_stream = true;
            }
        }
        int64_t next = -1;
        int64_t v = key_int(data, p, end, "Prev");
        if (v < len) next = v;
        if (trailer_root == -1) trailer_root = key_int(data, p, end, "Root");
        // /Info too, the newest section's: files whose only cross-reference
        // data are streams (most files of the last twenty years) name their
        // information dictionary here, and a redaction must find it to
        // remove it.
        if (trailer_info == -1) trailer_info = key_int(data, p, end, "Info");
        if (find_name(data, end, p, end, "Encrypt") >= 0 && !encrypted) {
            // The chain runs from the newest section back. Where the
            // dictionary has no stream, the name may lie anywhere up to the
            // end of the file, so only the flag is kept.
            encrypted = 1;
            if (is_stream) {
                encrypt_start = p;
                encrypt_end = end;
            }
        }
        x = next;
    }
}

// True when any trailer dictionary in the file names /Encrypt within the
// window after its keyword; [*start, *end) is then the last such range.
bool Loader::encryption_scan(int64_t *start, int64_t *end) const {
    bool found = false;
    for (int64_t t = find_kw(data, len, 0, "trailer"); t >= 0;
         t = find_kw(data, len, t + 7, "trailer")) {
        int64_t p = skip_ws(data, len, t + 7);
        int64_t w = std::min(len, t + kTrailerScanWindow);
        int64_t close = rd_dict_close(data, len, p, w);
        int64_t stop = close >= 0 ? close + 2 : w;
        if (find_name(data, stop, t + 7, stop, "Encrypt") >= 0) {
            found = true;
            *start = p;
            *end = stop;
        }
    }
    return found;
}

// The text an entry is searched in for /Catalog and /Pages: the member's own
// text, or the file from dict_off (or the file's start when the object has
// no dictionary) to where its dictionary range would end.
void entry_text(const Document *doc, const ObjectEntry *e, const uint8_t **buf, int64_t *start,
                int64_t *end) {
    if (e->in_objstm) {
        *buf = e->objstm_text;
        *start = 0;
        *end = e->objstm_text_len;
        return;
    }
    *buf = doc->data;
    *start = e->dict_off >= 0 ? e->dict_off : 0;
    *end = dict_range_end(e, doc->len);
}

// The first entry, in table order, whose text holds the name /Catalog.
// Objects without a dictionary are searched from the file's start, so the
// name positions are collected once and each entry asks for the first one
// inside its range.
const ObjectEntry *find_catalog(const Document *doc) {
    const uint8_t *data = doc->data;
    int64_t len = doc->len;
    std::vector<int64_t> good;  // "/Catalog" ending at a token boundary
    std::vector<int64_t> any;   // every "/Catalog" substring
    for (int64_t p = 0; p + 8 <= len;) {
        const void *hit = std::memchr(data + p, '/', static_cast<size_t>(len - p));
        if (hit == nullptr) break;
        p = static_cast<const uint8_t *>(hit) - data;
        if (p + 8 <= len && std::memcmp(data + p + 1, "Catalog", 7) == 0) {
            any.push_back(p);
            if (p + 8 == len || is_class_ws(data[p + 8]) || is_delim(data[p + 8])) good.push_back(p);
        }
        p++;
    }
    for (int32_t i = 0; i < doc->object_count; i++) {
        const ObjectEntry *e = &doc->objects[i];
        const uint8_t *buf;
        int64_t start, end;
        entry_text(doc, e, &buf, &start, &end);
        if (e->in_objstm) {
            if (find_name(buf, end, start, end, "Catalog") >= 0) return e;
            continue;
        }
        auto g = std::lower_bound(good.begin(), good.end(), start);
        if (g != good.end() && *g + 8 <= end) return e;
        // A name that ends exactly at the range's end also counts.
        if (end - 8 >= start && std::binary_search(any.begin(), any.end(), end - 8)) return e;
    }
    return nullptr;
}

// Information dictionaries named anywhere else: by any trailer dictionary in
// the file (on the chain or not, older revisions included) and by any
// cross-reference stream. An incremental update that wrote a new one, or a
// chain that startxref no longer leads through, leaves the old ones in the
// file, and the sanitiser removes them too.
void collect_other_info(Document *doc) {
    const uint8_t *data = doc->data;
    int64_t len = doc->len;
    auto note = [doc](int64_t v) {
        // An encrypted file's object streams are not read yet: the
        // decryption checks the numbers against the plain document.
        if (v > 0 && v != doc->info_obj && (doc->encryption.present || doc_find(doc, v) != nullptr))
            doc->other_info.push_back(v);
    };
    for (int64_t t = find_kw(data, len, 0, "trailer"); t >= 0; t = find_kw(data, len, t + 7, "trailer")) {
        int64_t p = skip_ws(data, len, t + 7);
        if (p + 1 >= len || data[p] != '<' || data[p + 1] != '<') continue;
        int64_t end = rd_dict_close(data, len, p, std::min(len, p + kTrailerScanWindow));
        if (end < 0) continue;
        for (int64_t k = after_key(data, end, p, end, "Info"); k >= 0;
             k = after_key(data, end, k, end, "Info")) {
            int64_t q = k;
            note(parse_int_at(data, end, &q));
        }
    }
    for (int32_t i = 0; i < doc->object_count; i++) {
        const ObjectEntry *e = &doc->objects[i];
        if (e->has_stream && obj_name_is(doc, e, "Type", "XRef")) note(obj_ref_value(doc, e, "Info"));
    }
    std::sort(doc->other_info.begin(), doc->other_info.end());
    doc->other_info.erase(std::unique(doc->other_info.begin(), doc->other_info.end()),
                          doc->other_info.end());
}

// When /Root leads to no catalog dictionary with a page tree (an update
// reused the catalog's number for something else, the catalog was written
// as object 0), the catalog readers would find: the first of the table,
// else the last spare copy, given the number after the highest so that
// the output's /Root names it. Returns 0, or -1 when memory ran out.
int adopt_catalog(Document *doc) {
    if (obj_is_catalog(doc, doc_find(doc, doc->root_obj))) return 0;
    for (int32_t i = 0; i < doc->object_count; i++) {
        if (obj_is_catalog(doc, &doc->objects[i])) {
            doc->root_obj = doc->objects[i].num;
            return 0;
        }
    }
    for (size_t i = doc->spare_catalogs.size(); i-- > 0;) {
        ObjectEntry e = doc->spare_catalogs[i];
        if (!obj_is_catalog(doc, &e) || doc->highest_obj >= kMaxObjectNumber) continue;
        e.num = doc->highest_obj + 1;
        e.gen = 0;
        if (objvec_push(doc, e) < 0 || doc_index_objects(doc) < 0) return -1;
        doc->highest_obj = e.num;
        doc->root_obj = e.num;
        return 0;
    }
    return 0;
}

// A failed load leaves the document all zero, as doc_free does.
int fail(Document *doc) {
    doc_free(doc);
    return -1;
}

}  // namespace

namespace {

int load_image(const char *path, Document *doc, bool plain, int64_t source_len);

int load(const char *path, Document *doc) {
    doc_free(doc);
    doc->root_obj = -1;
    doc->info_obj = -1;
    if (path == nullptr) {
        set_error("NULL path argument");
        return -1;
    }
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        set_error("cannot open %s: %s", path, std::strerror(errno));
        return -1;
    }
    // A directory opens for reading here, and seeking to its end reports a
    // size no file has: refuse it as the open call elsewhere would.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        set_error("cannot open %s: %s", path, std::strerror(EISDIR));
        return -1;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 1) {
        std::fclose(f);
        set_error("empty input file: %s", path);
        return -1;
    }
    uint8_t *data = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
    bool ok = data != nullptr && std::fseek(f, 0, SEEK_SET) == 0 &&
              std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    std::fclose(f);
    if (!ok) {
        std::free(data);
        set_error("read error on %s", path);
        return -1;
    }
    doc->data = data;
    doc->len = size;
    return load_image(path, doc, false, size);
}

// Everything after the file image is in doc->data; path names it in
// messages. With plain set the image is known to hold no encryption (the
// decryption made it), so /Encrypt text inside it is no sign of any.
// source_len is the length of the file the image stands for, which bounds
// the object numbers.
int load_image(const char *path, Document *doc, bool plain, int64_t source_len) {
    const uint8_t *data = doc->data;
    int64_t size = doc->len;
    // The decoding budget goes by the file the image stands for: a
    // decrypted copy gets the budget of the encrypted file.
    doc->decode_left = source_len > (INT64_MAX - kDecodeBudgetBase) / kDecodeBudgetPerByte
                           ? INT64_MAX
                           : kDecodeBudgetPerByte * source_len + kDecodeBudgetBase;
    Loader ld;
    ld.doc = doc;
    ld.data = data;
    ld.len = size;
    ld.follow_xref_chain();

    if (build_object_table(doc) < 0) return fail(doc);
    if (doc->highest_obj > std::min<int64_t>(source_len, kMaxObjectNumber + 1)) {
        set_error("object number %ld out of range for a %ld-byte file",
                  static_cast<long>(doc->highest_obj), static_cast<long>(source_len));
        return fail(doc);
    }
    if (doc->object_count == 0) {
        set_error("no PDF objects found in %s", path);
        return fail(doc);
    }
    int64_t scan_start = -1, scan_end = -1;
    if (!plain && (ld.encryption_scan(&scan_start, &scan_end) || ld.encrypted)) {
        if (ld.encrypt_start < 0) {
            ld.encrypt_start = scan_start;
            ld.encrypt_end = scan_end;
        }
        doc->encryption.present = 1;
        doc->encryption.trailer_start = ld.encrypt_start;
        doc->encryption.trailer_end = ld.encrypt_end;
        doc->encryption.trailer_info = ld.trailer_info;
    }

    doc->root_obj = ld.trailer_root;
    if (!(ld.trailer_root >= 0 && doc_find(doc, ld.trailer_root) != nullptr)) {
        if (const ObjectEntry *cat = find_catalog(doc)) doc->root_obj = cat->num;
    }
    doc->info_obj = (ld.trailer_info >= 0 && doc_find(doc, ld.trailer_info)) ? ld.trailer_info : -1;
    collect_other_info(doc);
    // The page tree of an encrypted file is walked once it is decrypted.
    if (doc->encryption.present) return 0;
    if (adopt_catalog(doc) < 0) {
        set_error("out of memory loading %s", path);
        return fail(doc);
    }

    const ObjectEntry *root = doc_find(doc, doc->root_obj);
    if (root == nullptr) return 0;
    const uint8_t *buf;
    int64_t start, end;
    entry_text(doc, root, &buf, &start, &end);
    int64_t q = after_key(buf, end, start, end, "Pages");
    if (q < 0) return 0;
    int64_t pages = parse_int_at(buf, end, &q);
    if (pages <= 0) return 0;
    std::vector<uint8_t> visited;
    try {
        visited.assign(static_cast<size_t>(doc->highest_obj) + 1, 0);
    } catch (const std::bad_alloc &) {
        set_error("out of memory walking the page tree of %s", path);
        return fail(doc);
    }
    if (walk_pages(doc, pages, 0, visited.data(), doc->highest_obj) < 0) {
        set_error("out of memory walking the page tree of %s", path);
        return fail(doc);
    }
    std::sort(doc->cut_kids.begin(), doc->cut_kids.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    return 0;
}

}  // namespace

int doc_load(const char *path, Document *doc) {
    assert(doc != nullptr);
    try {
        return load(path, doc);
    } catch (const std::bad_alloc &) {
        set_error("out of memory loading %s", path);
        return fail(doc);
    }
}

int doc_load_image(uint8_t *data, int64_t len, int64_t source_len, const char *path, Document *doc) {
    doc_free(doc);
    doc->root_obj = -1;
    doc->info_obj = -1;
    doc->data = data;
    doc->len = len;
    try {
        return load_image(path, doc, true, source_len);
    } catch (const std::bad_alloc &) {
        set_error("out of memory loading %s", path);
        return fail(doc);
    }
}

}  // namespace inkveil
