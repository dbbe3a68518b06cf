// The primitives the decryption needs, all taken from OpenSSL's libcrypto:
// MD5 and SHA-256/384/512 digests, RC4, and AES in CBC mode. Nothing here
// is a cipher of our own; these are thin wrappers that turn the library's
// calls into plain true/false answers (false: libcrypto could not set up
// the operation, which in practice means it ran out of memory).
#ifndef INKVEIL_CRYPT_CIPHER_H
#define INKVEIL_CRYPT_CIPHER_H

#include <cstddef>
#include <cstdint>

namespace inkveil {

enum HashKind { kHashMd5, kHashSha256, kHashSha384, kHashSha512 };

// Writes the digest of data[0, n) to out (16, 32, 48 or 64 bytes).
bool hash_bytes(HashKind kind, const uint8_t *data, size_t n, uint8_t *out);

// RC4 with a key of 1 to 32 bytes over n bytes; out may be in.
void rc4_bytes(const uint8_t *key, size_t key_len, const uint8_t *in, size_t n, uint8_t *out);

// AES-CBC over n bytes (a multiple of 16) without padding, with a 16- or
// 32-byte key; out must not overlap in.
bool aes_cbc_decrypt(const uint8_t *key, size_t key_len, const uint8_t iv[16], const uint8_t *in,
                     size_t n, uint8_t *out);
bool aes128_cbc_encrypt(const uint8_t key[16], const uint8_t iv[16], const uint8_t *in, size_t n,
                        uint8_t *out);

}  // namespace inkveil

#endif
