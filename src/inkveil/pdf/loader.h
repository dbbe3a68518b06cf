// The document loader: reads one PDF file whole and builds its Document.
#ifndef INKVEIL_PDF_LOADER_H
#define INKVEIL_PDF_LOADER_H

#include "pdf/document.h"

namespace inkveil {

// Loads path into doc (which must be empty). Returns 0 on success; a file
// whose page tree yields no page still loads, with page_count 0 (callers
// report it). Returns -1 on failure with the message set; doc then holds
// nothing. Encrypted files are refused.
int doc_load(const char *path, Document *doc);

}  // namespace inkveil

#endif
