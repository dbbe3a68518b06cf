// The document loader: reads one PDF file whole and builds its Document.
#ifndef INKVEIL_PDF_LOADER_H
#define INKVEIL_PDF_LOADER_H

#include <cstdint>

#include "pdf/document.h"

namespace inkveil {

// Loads path into doc (which must be empty). Returns 0 on success; a file
// whose page tree yields no page still loads, with page_count 0 (callers
// report it). Returns -1 on failure with the message set; doc then holds
// nothing. Encrypted files are refused.
int doc_load(const char *path, Document *doc);

// The same over bytes already in memory (copied; doc owns the copy); name
// stands for the file in messages.
int doc_load_bytes(const uint8_t *bytes, int64_t len, const char *name, Document *doc);

}  // namespace inkveil

#endif
