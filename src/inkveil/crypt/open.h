// Opening an input file: the one way the public operations load a PDF, so
// that an encrypted file is decrypted before any other rule reads it.
#ifndef INKVEIL_CRYPT_OPEN_H
#define INKVEIL_CRYPT_OPEN_H

#include "pdf/document.h"

namespace inkveil {

// Opens path for every public operation: loads it, and when it is encrypted
// derives the key, builds the plain image and loads that in its place (the
// document then reads as if the file had never been encrypted; path still
// names it in messages). Returns 0, or -1 with the message set and doc
// empty.
int doc_open(const char *path, Document *doc);

}  // namespace inkveil

#endif
