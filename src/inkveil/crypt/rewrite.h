// The decryption of a whole document: an encrypted Document, as the loader
// leaves it, becomes the image of an equivalent plain PDF file, which is
// then loaded like any other. Every rule of the library after this point
// sees decrypted strings and streams and knows nothing of encryption.
#ifndef INKVEIL_CRYPT_REWRITE_H
#define INKVEIL_CRYPT_REWRITE_H

#include <cstdint>

#include "crypt/security.h"
#include "pdf/document.h"

namespace inkveil {

// Writes a plain file image of doc: each object of the table (and each
// object stream) once, its strings decrypted and written as literal
// strings, its stream data decrypted under a direct /Length, a /Crypt
// filter taken out of its filter list; the encryption dictionary and the
// cross-reference streams left out; then a trailer naming the same /Root
// and /Info. Object stream members are not written on their own: their
// stream is decrypted whole, and their strings were never encrypted.
// Returns 0 with *image (malloc'ed, the caller frees or hands it on) and
// *image_len set, or -1 with the message set. Throws std::bad_alloc.
int crypt_plain_image(const Document *doc, const CryptKey &key, const char *path, uint8_t **image,
                      int64_t *image_len);

}  // namespace inkveil

#endif
