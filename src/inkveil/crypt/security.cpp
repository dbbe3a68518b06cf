// Key derivation for the standard security handler, with the empty user
// password, and the per-object decryption.
//
// Revisions 2 to 4 build an RC4 or AES-128 key from an MD5 of the padded
// password, the owner entry, the permissions and the file identifier, and
// check it against the user entry; each object then has a key of its own,
// an MD5 of the file key and the object's number and generation. Revisions
// 5 and 6 unwrap a 256-bit AES file key from /UE with a SHA-2 based hash of
// the password and a salt, and use it for every object as it is.
#include "crypt/security.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "crypt/cipher.h"
#include "crypt/syntax.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

// What an empty password is padded with before revisions 2 to 4 hash it.
const uint8_t kPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                          0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                          0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// A dictionary read out of one buffer.
struct Dict {
    const uint8_t *buf = nullptr;
    std::vector<Token> toks;
    std::vector<DictEntry> entries;

    const DictEntry *get(const char *key) const { return dict_find(buf, toks, entries, key); }
    const Token *first(const char *key) const {
        const DictEntry *e = get(key);
        return e != nullptr && e->value < e->value_end ? &toks[e->value] : nullptr;
    }
    bool integer(const char *key, int64_t *v) const {
        const Token *t = first(key);
        return t != nullptr && tok_int(buf, *t, v);
    }
    // The name's text without its slash; false when the value is no name.
    bool name(const char *key, std::string *out) const {
        const Token *t = first(key);
        if (t == nullptr || t->kind != kTokName) return false;
        out->assign(reinterpret_cast<const char *>(buf + t->start + 1),
                    static_cast<size_t>(t->end - t->start - 1));
        return true;
    }
    bool string(const char *key, std::string *out) const {
        const Token *t = first(key);
        if (t == nullptr || (t->kind != kTokString && t->kind != kTokHexString)) return false;
        *out = string_value(buf, *t);
        return true;
    }
};

// Reads the dictionary that starts at the first token of buf[from, to),
// comments left out. False when the range does not start with "<<".
bool read_dict(const uint8_t *buf, int64_t from, int64_t to, Dict *d) {
    d->buf = buf;
    std::vector<Token> all;
    tokenize(buf, from, to, &all);
    for (const Token &t : all)
        if (t.kind != kTokComment) d->toks.push_back(t);
    if (d->toks.empty() || d->toks[0].kind != kTokDictOpen) return false;
    dict_entries(buf, d->toks, 0, &d->entries);
    return true;
}

// The entries of a dictionary that is a value inside another one.
void nested_dict(const Dict &outer, const DictEntry &e, Dict *d) {
    d->buf = outer.buf;
    d->toks.assign(outer.toks.begin() + static_cast<std::ptrdiff_t>(e.value),
                   outer.toks.begin() + static_cast<std::ptrdiff_t>(e.value_end));
    if (!d->toks.empty() && d->toks[0].kind == kTokDictOpen) dict_entries(d->buf, d->toks, 0, &d->entries);
}

// A name from the file made fit for a message: printable ASCII only, and
// not too long.
std::string printable(const std::string &name) {
    std::string s;
    for (char c : name) {
        if (s.size() >= 40) {
            s += "...";
            break;
        }
        s.push_back(c > 32 && c < 127 ? c : '?');
    }
    return s;
}

// libcrypto could not set up an operation: in practice a shortage of memory.
int crypto_failed(const char *path) {
    set_error("out of memory decrypting %s", path);
    return -1;
}

int unreadable(const char *path) {
    set_error("%s has an encryption dictionary that cannot be read", path);
    return -1;
}

// The hash of revision 6: SHA-256 of the password and salt, then rounds of
// AES-128 over 64 copies of (password, hash, extra) whose result picks the
// next SHA-2 variant, until at least 64 rounds have passed and the last
// byte says stop. Revision 5 uses the first SHA-256 alone.
bool hash_r6(const std::string &password, const uint8_t *salt, const uint8_t *extra, size_t extra_len,
             int revision, uint8_t out[32]) {
    std::string in = password;
    in.append(reinterpret_cast<const char *>(salt), 8);
    in.append(reinterpret_cast<const char *>(extra), extra_len);
    uint8_t k[64];
    size_t k_len = 32;
    if (!hash_bytes(kHashSha256, reinterpret_cast<const uint8_t *>(in.data()), in.size(), k)) return false;
    if (revision == 5) {
        std::memcpy(out, k, 32);
        return true;
    }
    std::string k1, e;
    for (int round = 0;; round++) {
        std::string one = password;
        one.append(reinterpret_cast<const char *>(k), k_len);
        one.append(reinterpret_cast<const char *>(extra), extra_len);
        k1.clear();
        for (int i = 0; i < 64; i++) k1 += one;
        e.resize(k1.size());
        if (!aes128_cbc_encrypt(k, k + 16, reinterpret_cast<const uint8_t *>(k1.data()), k1.size(),
                                reinterpret_cast<uint8_t *>(e.data())))
            return false;
        // The first 16 bytes as a big number modulo 3: 256 is 1 modulo 3, so
        // the sum of the bytes gives the same remainder.
        unsigned sum = 0;
        for (int i = 0; i < 16; i++) sum += static_cast<uint8_t>(e[static_cast<size_t>(i)]);
        HashKind kind = sum % 3 == 0 ? kHashSha256 : sum % 3 == 1 ? kHashSha384 : kHashSha512;
        k_len = kind == kHashSha256 ? 32 : kind == kHashSha384 ? 48 : 64;
        if (!hash_bytes(kind, reinterpret_cast<const uint8_t *>(e.data()), e.size(), k)) return false;
        if (round >= 63 && static_cast<uint8_t>(e.back()) <= round + 1 - 32) break;
    }
    std::memcpy(out, k, 32);
    return true;
}

bool method_of(const std::string &cfm, CryptMethod *m) {
    if (cfm == "None") *m = kCryptIdentity;
    else if (cfm == "V2") *m = kCryptRc4;
    else if (cfm == "AESV2") *m = kCryptAesV2;
    else if (cfm == "AESV3") *m = kCryptAesV3;
    else return false;
    return true;
}

// The encryption dictionary the trailer names: inline, or an object of its
// own (whose number the key keeps). False when it cannot be read.
bool encryption_dict(const Document *doc, const Dict &trailer, Dict *enc, CryptKey *key) {
    const DictEntry *ent = trailer.get("Encrypt");
    if (ent == nullptr || ent->value >= ent->value_end) return false;
    const Token &v = trailer.toks[ent->value];
    if (v.kind == kTokDictOpen) {
        nested_dict(trailer, *ent, enc);
        return true;
    }
    int64_t num;
    if (ent->value_end - ent->value != 3 || !tok_int(doc->data, v, &num)) return false;
    const ObjectEntry *e = doc_find(doc, num);
    const uint8_t *buf;
    int64_t start, end;
    if (e == nullptr || e->in_objstm || !obj_range(doc, e, &buf, &start, &end) || !read_dict(buf, start, end, enc))
        return false;
    key->dict_obj = num;
    return true;
}

// The handler, its version and revision: only the standard handler's
// revisions 2 to 4 and the AES-256 ones open. Returns 0 or -1 (message set).
int read_handler(const Dict &enc, const char *path, int64_t *ver, int64_t *rev, bool *aes256) {
    std::string filter;
    if (!enc.name("Filter", &filter)) return unreadable(path);
    if (filter != "Standard") {
        set_error("%s is encrypted with the /%s security handler, which inkveil cannot open", path,
                  printable(filter).c_str());
        return -1;
    }
    *ver = 0;
    enc.integer("V", ver);
    if (!enc.integer("R", rev)) return unreadable(path);
    const bool old_kind = (*ver == 1 || *ver == 2 || *ver == 4) && *rev >= 2 && *rev <= 4;
    *aes256 = *ver == 5 && (*rev == 5 || *rev == 6);
    if (!old_kind && !*aes256) {
        set_error("%s is encrypted with version %ld revision %ld of the standard security handler, "
                  "which inkveil cannot open",
                  path, static_cast<long>(*ver), static_cast<long>(*rev));
        return -1;
    }
    return 0;
}

// The methods for streams, strings and embedded files. Versions 4 and 5
// name crypt filters; earlier versions use RC4 for everything. Returns 0
// or -1 (message set).
int read_crypt_filters(const Dict &enc, int64_t ver, const char *path, CryptKey *key) {
    if (ver < 4) {
        key->streams = key->strings = key->files = kCryptRc4;
        return 0;
    }
    if (const DictEntry *cf = enc.get("CF")) {
        Dict cfd;
        nested_dict(enc, *cf, &cfd);
        for (const DictEntry &f : cfd.entries) {
            Dict fd;
            nested_dict(cfd, f, &fd);
            std::string cfm = "None";
            fd.name("CFM", &cfm);
            CryptMethod m;
            // AES-256 goes with version 5 and nothing else does.
            if (!method_of(cfm, &m) || (m != kCryptIdentity && (ver == 5) != (m == kCryptAesV3))) {
                set_error("%s is encrypted with the crypt filter method /%s, which inkveil cannot open", path,
                          printable(cfm).c_str());
                return -1;
            }
            const Token &k = cfd.toks[f.key];
            key->filters.push_back({std::string(reinterpret_cast<const char *>(cfd.buf + k.start + 1),
                                                static_cast<size_t>(k.end - k.start - 1)),
                                    m});
        }
    }
    std::string stmf = "Identity", strf = "Identity", eff;
    enc.name("StmF", &stmf);
    enc.name("StrF", &strf);
    if (!enc.name("EFF", &eff)) eff = stmf;
    if (!crypt_filter_method(*key, stmf, &key->streams) || !crypt_filter_method(*key, strf, &key->strings) ||
        !crypt_filter_method(*key, eff, &key->files))
        return unreadable(path);
    return 0;
}

int needs_password(const char *path) {
    set_error("%s is encrypted and needs a password to open", path);
    return -1;
}

// Revisions 5 and 6: the empty password checked against /U's hash, then the
// file key unwrapped from /UE. Returns 0 or -1 (message set).
int derive_aes256(const Dict &enc, int64_t rev, const char *path, CryptKey *key) {
    std::string u, ue;
    if (!enc.string("U", &u) || !enc.string("UE", &ue) || u.size() < 48 || ue.size() < 32) return unreadable(path);
    const uint8_t *ub = reinterpret_cast<const uint8_t *>(u.data());
    uint8_t check[32], inter[32], zero_iv[16] = {};
    if (!hash_r6("", ub + 32, nullptr, 0, static_cast<int>(rev), check)) return crypto_failed(path);
    if (std::memcmp(check, ub, 32) != 0) return needs_password(path);
    if (!hash_r6("", ub + 40, nullptr, 0, static_cast<int>(rev), inter) ||
        !aes_cbc_decrypt(inter, 32, zero_iv, reinterpret_cast<const uint8_t *>(ue.data()), 32, key->key))
        return crypto_failed(path);
    key->key_len = 32;
    return 0;
}

// The file identifier: the first string of the trailer's /ID, when any.
std::string file_id(const Dict &trailer) {
    const DictEntry *ide = trailer.get("ID");
    if (ide == nullptr || ide->value + 1 >= ide->value_end || trailer.toks[ide->value].kind != kTokArrayOpen)
        return std::string();
    const Token &t = trailer.toks[ide->value + 1];
    if (t.kind != kTokString && t.kind != kTokHexString) return std::string();
    return string_value(trailer.buf, t);
}

// The key's length in bytes for revisions 2 to 4: 5 for revision 2, else
// /Length bits (40 to 128, whole bytes). False when /Length is out of range.
bool rc4_key_bytes(const Dict &enc, int64_t ver, int64_t rev, size_t *n) {
    int64_t bits = 40;
    if (ver != 1) {
        if (!enc.integer("Length", &bits)) bits = ver == 4 ? 128 : 40;
        if (bits < 40 || bits > 128 || bits % 8 != 0) return false;
    }
    *n = rev == 2 ? 5 : static_cast<size_t>(bits / 8);
    return true;
}

// The check of revisions 2 to 4: the user entry is the padding (revision
// 2), or an MD5 of the padding and the identifier (revisions 3 and 4),
// encrypted with the key, then 19 more times with the key's bytes XORed
// with 1 to 19. Returns 0 or -1 (message set).
int check_user_entry(const CryptKey &key, int64_t rev, const std::string &id, const std::string &u,
                     const char *path) {
    const size_t n = static_cast<size_t>(key.key_len);
    uint8_t x[32];
    size_t cmp = 32;
    if (rev == 2) {
        rc4_bytes(key.key, n, kPad, 32, x);
    } else {
        std::string pi(reinterpret_cast<const char *>(kPad), 32);
        pi += id;
        if (!hash_bytes(kHashMd5, reinterpret_cast<const uint8_t *>(pi.data()), pi.size(), x)) return crypto_failed(path);
        rc4_bytes(key.key, n, x, 16, x);
        for (int i = 1; i <= 19; i++) {
            uint8_t k2[16];
            for (size_t j = 0; j < n; j++) k2[j] = static_cast<uint8_t>(key.key[j] ^ i);
            rc4_bytes(k2, n, x, 16, x);
        }
        cmp = 16;
    }
    if (std::memcmp(x, u.data(), cmp) != 0) return needs_password(path);
    return 0;
}

// Revisions 2 to 4: the key is an MD5 of the padded password, /O, /P, the
// file identifier (and, from revision 4, a mark when the metadata stays
// plain), hashed 50 more times from revision 3. Returns 0 or -1 (message
// set).
int derive_rc4_md5(const Dict &trailer, const Dict &enc, int64_t ver, int64_t rev, const char *path,
                   CryptKey *key) {
    std::string o, u;
    int64_t perms = 0;
    if (!enc.string("O", &o) || !enc.string("U", &u) || o.size() < 32 || u.size() < 32 ||
        !enc.integer("P", &perms))
        return unreadable(path);
    size_t n;
    if (!rc4_key_bytes(enc, ver, rev, &n)) return unreadable(path);
    const std::string id = file_id(trailer);
    std::string in(reinterpret_cast<const char *>(kPad), 32);
    in.append(o, 0, 32);
    uint32_t p = static_cast<uint32_t>(perms);
    for (int i = 0; i < 4; i++) in.push_back(static_cast<char>((p >> (8 * i)) & 0xff));
    in += id;
    if (rev >= 4 && !key->encrypt_metadata) in.append(4, '\xff');
    uint8_t h[16];
    if (!hash_bytes(kHashMd5, reinterpret_cast<const uint8_t *>(in.data()), in.size(), h)) return crypto_failed(path);
    if (rev >= 3)
        for (int i = 0; i < 50; i++)
            if (!hash_bytes(kHashMd5, h, n, h)) return crypto_failed(path);
    std::memcpy(key->key, h, n);
    key->key_len = static_cast<int32_t>(n);
    return check_user_entry(*key, rev, id, u, path);
}

}  // namespace

bool crypt_filter_method(const CryptKey &key, const std::string &name, CryptMethod *method) {
    if (name == "Identity") {
        *method = kCryptIdentity;
        return true;
    }
    for (const NamedCryptFilter &f : key.filters) {
        if (f.name == name) {
            *method = f.method;
            return true;
        }
    }
    return false;
}

int crypt_key_derive(const Document *doc, const char *path, CryptKey *key) {
    const EncryptionNote &note = doc->encryption;
    int64_t ts = std::max<int64_t>(note.trailer_start, 0), te = std::min(note.trailer_end, doc->len);
    Dict trailer, enc;
    if (ts >= te || !read_dict(doc->data, ts, te, &trailer) || !encryption_dict(doc, trailer, &enc, key))
        return unreadable(path);
    int64_t ver, rev;
    bool aes256;
    if (read_handler(enc, path, &ver, &rev, &aes256) < 0) return -1;
    key->revision = static_cast<int32_t>(rev);
    const Token *em = enc.first("EncryptMetadata");
    key->encrypt_metadata = !(em != nullptr && token_is(enc.buf, *em, "false"));
    if (read_crypt_filters(enc, ver, path, key) < 0) return -1;
    return aes256 ? derive_aes256(enc, rev, path, key) : derive_rc4_md5(trailer, enc, ver, rev, path, key);
}

bool crypt_decrypt(const CryptKey &key, CryptMethod method, int64_t num, int64_t gen,
                   const uint8_t *in, int64_t n, std::string *out) {
    out->clear();
    if (n <= 0) return true;
    if (method == kCryptIdentity) {
        out->assign(reinterpret_cast<const char *>(in), static_cast<size_t>(n));
        return true;
    }
    uint8_t okey[32];
    size_t olen;
    if (method == kCryptAesV3) {
        std::memcpy(okey, key.key, 32);
        olen = 32;
    } else {
        // The object's own key: the file key, the low three bytes of the
        // number and two of the generation, and for AES a fixed salt.
        uint8_t buf[32 + 9];
        size_t k = static_cast<size_t>(key.key_len);
        std::memcpy(buf, key.key, k);
        for (int i = 0; i < 3; i++) buf[k++] = static_cast<uint8_t>((num >> (8 * i)) & 0xff);
        for (int i = 0; i < 2; i++) buf[k++] = static_cast<uint8_t>((gen >> (8 * i)) & 0xff);
        if (method == kCryptAesV2) {
            std::memcpy(buf + k, "sAlT", 4);
            k += 4;
        }
        uint8_t h[16];
        if (!hash_bytes(kHashMd5, buf, k, h)) return false;
        olen = std::min<size_t>(static_cast<size_t>(key.key_len) + 5, 16);
        if (method == kCryptAesV2) olen = 16;
        std::memcpy(okey, h, olen);
    }
    if (method == kCryptRc4) {
        out->resize(static_cast<size_t>(n));
        rc4_bytes(okey, olen, in, static_cast<size_t>(n), reinterpret_cast<uint8_t *>(out->data()));
        return true;
    }
    // The initial vector comes first; without a whole block after it there
    // is nothing to decrypt.
    if (n < 16) return true;
    size_t body = static_cast<size_t>(n - 16) / 16 * 16;
    out->resize(body);
    if (body == 0) return true;
    if (!aes_cbc_decrypt(okey, olen, in, in + 16, body, reinterpret_cast<uint8_t *>(out->data()))) return false;
    uint8_t pad = static_cast<uint8_t>(out->back());
    if (pad >= 1 && pad <= 16) {
        bool good = true;
        for (size_t i = body - pad; i < body; i++)
            if (static_cast<uint8_t>((*out)[i]) != pad) good = false;
        if (good) out->resize(body - pad);
    }
    return true;
}

}  // namespace inkveil
