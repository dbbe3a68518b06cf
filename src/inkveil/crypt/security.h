// The standard security handler: reading a file's encryption dictionary,
// deriving its file key with the empty user password (revisions 2 to 6:
// RC4 of 40 to 128 bits, AES-128 and AES-256), and decrypting one string or
// stream of one object with it.
//
// A file whose user password is not empty, or that uses another security
// handler, is refused with a message that says so.
#ifndef INKVEIL_CRYPT_SECURITY_H
#define INKVEIL_CRYPT_SECURITY_H

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/document.h"

namespace inkveil {

enum CryptMethod : uint8_t { kCryptIdentity, kCryptRc4, kCryptAesV2, kCryptAesV3 };

// A crypt filter the encryption dictionary defines under /CF.
struct NamedCryptFilter {
    std::string name;  // without the slash
    CryptMethod method;
};

struct CryptKey {
    int32_t revision = 0;
    uint8_t key[32] = {};
    int32_t key_len = 0;
    CryptMethod strings = kCryptIdentity;
    CryptMethod streams = kCryptIdentity;
    CryptMethod files = kCryptIdentity;  // embedded file streams
    bool encrypt_metadata = true;
    std::vector<NamedCryptFilter> filters;
    int64_t dict_obj = -1;  // the encryption dictionary's object number; -1 when it is direct
};

// Reads the encryption dictionary that doc->encryption points at and
// derives the file key with the empty user password. Returns 0 with *key
// filled, or -1 with the message set: the file needs a password, uses a
// security handler or revision this library cannot open, or its encryption
// dictionary cannot be read. path names the file in messages. Throws
// std::bad_alloc when memory runs out.
int crypt_key_derive(const Document *doc, const char *path, CryptKey *key);

// The method a crypt filter name stands for: "Identity", or a name /CF
// defines. False when the file defines no filter of that name.
bool crypt_filter_method(const CryptKey &key, const std::string &name, CryptMethod *method);

// Replaces *out by the decryption of in[0, n) as a string or stream of
// object (num, gen). AES data shorter than its 16-byte initial vector
// decrypts to nothing; a tail short of a whole block is dropped and the
// padding is removed only when it is well formed, as readers tolerate both.
// Returns false only when libcrypto fails; throws std::bad_alloc.
bool crypt_decrypt(const CryptKey &key, CryptMethod method, int64_t num, int64_t gen,
                   const uint8_t *in, int64_t n, std::string *out);

}  // namespace inkveil

#endif
