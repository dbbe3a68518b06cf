// The test encryptor, on the library's libcrypto wrappers.
#include "support/encryptor.h"

#include "crypt/cipher.h"

namespace testutil {

namespace {

// The pointer reaches into s, so s must outlive every use of it.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

std::string md5(const std::string &s) {
    uint8_t h[16];
    inkveil::hash_bytes(inkveil::kHashMd5, bytes(s), s.size(), h);
    return std::string(reinterpret_cast<char *>(h), 16);
}

std::string rc4(const std::string &key, const std::string &s) {
    std::string out(s.size(), '\0');
    inkveil::rc4_bytes(bytes(key), key.size(), bytes(s), s.size(), reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

// Passwords are filled up to 32 bytes from this table, so the empty password becomes the whole
// table.
const unsigned char kPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string pad() { return std::string(reinterpret_cast<const char *>(kPad), 32); }

}  // namespace

std::string hex(const std::string &s) {
    static const char kDigits[] = "0123456789abcdef";
    std::string h = "<";
    for (unsigned char c : s) {
        h.push_back(kDigits[c >> 4]);
        h.push_back(kDigits[c & 15]);
    }
    return h + ">";
}

// Hashes the padded empty password, the owner entry, the permissions and the identifier, in that
// order. A reader repeats the hash from the file, so the /P written by dict and the identifier
// written by trailer must match what goes in here.
std::string Encryptor::key() const {
    // /P -4 as four little-endian bytes.
    std::string h = md5(pad() + o + std::string("\xfc\xff\xff\xff", 4) + id);
    for (int i = 0; i < 50; i++) h = md5(h);
    return h;
}

std::string Encryptor::user_entry() const {
    std::string k0 = key();
    std::string x = rc4(k0, md5(pad() + id));
    // Each of the 19 further passes starts again from k0, so the XORs with the pass number do not
    // build up.
    for (int i = 1; i <= 19; i++) {
        std::string k = k0;
        for (char &c : k) c = static_cast<char>(c ^ i);
        x = rc4(k, x);
    }
    // The digest fills 16 bytes; the zeros bring the entry to its fixed 32.
    return x + std::string(16, '\0');
}

std::string Encryptor::dict(const std::string &extra) const {
    return "<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /" + cfm +
           " /AuthEvent /DocOpen /Length 16 >> >> /StmF /" + stmf + " /StrF /" + strf + " /O " + hex(o) +
           " /U " + hex(user_entry()) + " /P -4 " + extra + ">>";
}

std::string Encryptor::trailer(int64_t dict_obj) const {
    return "/Root 1 0 R /Encrypt " + std::to_string(dict_obj) + " 0 R /ID [" + hex(id) + " " + hex(id) + "]";
}

std::string Encryptor::enc(int64_t num, const std::string &data, const std::string &filter) const {
    // Any other filter name gets the method in cfm, whatever the name is.
    if (filter == "Identity") return data;
    std::string salt = cfm == "AESV2" ? "sAlT" : "";
    // Low three bytes of the object number, then two for generation 0: object 10 gives 0A 00 00 00
    // 00.
    std::string n = {static_cast<char>(num & 0xff), static_cast<char>((num >> 8) & 0xff),
                     static_cast<char>((num >> 16) & 0xff), 0, 0};
    std::string okey = md5(key() + n + salt);
    if (cfm != "AESV2") return rc4(okey, data);
    std::string iv = "fixed-iv-16bytes";
    // Always adds 1 to 16 bytes: 5 bytes of data get 11, and 16 get a full block of 16.
    size_t padn = 16 - data.size() % 16;
    std::string plain = data + std::string(padn, static_cast<char>(padn));
    std::string out(plain.size(), '\0');
    inkveil::aes128_cbc_encrypt(bytes(okey), bytes(iv), bytes(plain), plain.size(),
                                reinterpret_cast<uint8_t *>(out.data()));
    // The reader takes the IV from the first 16 bytes.
    return iv + out;
}

std::string Encryptor::str(int64_t num, const std::string &s) const { return hex(enc(num, s, strf)); }

std::string Encryptor::stream(int64_t num, const std::string &dict_entries, const std::string &data) const {
    // Encrypted first, because /Length counts the stored bytes: 5 bytes under AES become 32, IV
    // included.
    std::string d = enc(num, data, stmf);
    return "<< " + dict_entries + " /Length " + std::to_string(d.size()) + " >>\nstream\n" + d + "\nendstream";
}

}  // namespace testutil
