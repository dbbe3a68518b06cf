// Object table construction: finds every object of a file image by scanning
// for headers rather than through the cross-reference data, so damaged or
// out-of-date cross-reference tables do not matter.
#ifndef INKVEIL_PDF_OBJTABLE_H
#define INKVEIL_PDF_OBJTABLE_H

#include "pdf/document.h"

namespace inkveil {

// Largest /N an object stream may declare, and the most object numbers all
// object streams together may hold (copies of one number count once: only
// the newest is kept as they are read).
constexpr int64_t kMaxObjStmMembers = 100000;
constexpr int64_t kMaxObjStmMembersInAll = INT64_C(1) << 21;

// Builds doc->objects from doc->data in four passes (header scan, stream
// extents, object streams, selection of one copy per number), sets
// highest_obj and the number index. Returns 0, or -1 with a message: out of
// memory, or object streams past kMaxObjStmMembersInAll.
int build_object_table(Document *doc);

}  // namespace inkveil

#endif
