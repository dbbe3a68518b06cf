// libcrypto wrappers. RC4 is reached through its own functions rather than
// the EVP interface: OpenSSL 3 keeps it in the "legacy" provider, which
// would have to be loaded at run time from a module file, while the
// function interface works as shipped (it is only marked deprecated).
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "crypt/cipher.h"

#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <climits>

namespace inkveil {

bool hash_bytes(HashKind kind, const uint8_t *data, size_t n, uint8_t *out) {
    const EVP_MD *md = kind == kHashMd5      ? EVP_md5()
                       : kind == kHashSha256 ? EVP_sha256()
                       : kind == kHashSha384 ? EVP_sha384()
                                             : EVP_sha512();
    unsigned int len = 0;
    return EVP_Digest(data, n, out, &len, md, nullptr) == 1;
}

void rc4_bytes(const uint8_t *key, size_t key_len, const uint8_t *in, size_t n, uint8_t *out) {
    RC4_KEY ks;
    RC4_set_key(&ks, static_cast<int>(key_len), key);
    RC4(&ks, n, in, out);
}

namespace {

bool aes_cbc(bool encrypt, const uint8_t *key, size_t key_len, const uint8_t *iv, const uint8_t *in,
             size_t n, uint8_t *out) {
    if (n % 16 != 0 || n > static_cast<size_t>(INT_MAX) - 32) return false;
    const EVP_CIPHER *c = key_len == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return false;
    int len = 0, tail = 0;
    bool ok = EVP_CipherInit_ex(ctx, c, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              (n == 0 || EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(n)) == 1) &&
              EVP_CipherFinal_ex(ctx, out + len, &tail) == 1 && static_cast<size_t>(len + tail) == n;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace

bool aes_cbc_decrypt(const uint8_t *key, size_t key_len, const uint8_t iv[16], const uint8_t *in,
                     size_t n, uint8_t *out) {
    return aes_cbc(false, key, key_len, iv, in, n, out);
}

bool aes128_cbc_encrypt(const uint8_t key[16], const uint8_t iv[16], const uint8_t *in, size_t n,
                        uint8_t *out) {
    return aes_cbc(true, key, 16, iv, in, n, out);
}

}  // namespace inkveil
