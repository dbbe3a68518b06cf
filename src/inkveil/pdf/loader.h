// The document loader: reads one PDF file whole and builds its Document.
#ifndef INKVEIL_PDF_LOADER_H
#define INKVEIL_PDF_LOADER_H

#include <cstdint>

#include "pdf/document.h"

namespace inkveil {

// Loads path into doc (which must be empty). Returns 0 on success; a file
// whose page tree yields no page still loads, with page_count 0 (callers
// report it). Returns -1 on failure with the message set; doc then holds
// nothing. An encrypted file loads with doc->encryption.present set, its
// object table built from the ciphertext and its page tree not walked: such
// a document is only fit for the decryption (crypt/doc_open), which every
// public operation opens its input through.
int doc_load(const char *path, Document *doc);

// Loads a file image that is known to be unencrypted (the decryption's
// output) as doc_load loads a file: doc takes over data (malloc'ed, len > 0
// bytes) whatever the outcome. path names the input in messages, and
// source_len, its length, bounds the object numbers as a file's own length
// does.
int doc_load_image(uint8_t *data, int64_t len, int64_t source_len, const char *path, Document *doc);

}  // namespace inkveil

#endif
