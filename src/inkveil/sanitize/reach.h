// Which objects the output uses: those reachable from its catalog through
// the references in what the writer writes of each object (its dictionary
// override, else its own dictionary, object-stream text or body; stream data
// holds no references). Everything else (orphans, objects no
// cross-reference section lists, objects an update freed, whatever only
// removed objects used) is left out of the output.
//
// The walk is iterative, visits each object once and reads each object's
// text once, so it is linear in the size of the document whatever the
// shape of its reference graph.
#ifndef INKVEIL_SANITIZE_REACH_H
#define INKVEIL_SANITIZE_REACH_H

#include <cstdint>

#include "pdf/document.h"
#include "pdf/references.h"

namespace inkveil {

// What the walk reads of each object.
struct ReachInput {
    const Document *doc;
    const uint8_t *drop;         // per object number, 1 = not written (limit entries)
    char *const *overrides;      // per object number, null or the text written instead
    int64_t limit;               // entries of drop and overrides
    bool info_root = false;      // the trailer's /Info is a root too (when not dropped)
};

// Sets reach[n] = 1 (limit entries, zero on entry) for every object number
// below limit that the catalog reaches, that the document has and that is
// not dropped. The roots
// are the catalog and every page of the page list (which the catalog
// reaches in any well-formed file; a page found otherwise is still
// written, redacted). Returns 0, or -1 when memory ran out (the message is
// set).
int mark_reachable(const ReachInput &in, uint8_t *reach);

// The bytes of what the writer writes of entry e (override, dictionary,
// member text or body), without stream data; false when there are none.
bool written_text(const ReachInput &in, const ObjectEntry *e, const uint8_t **t, int64_t *n);

}  // namespace inkveil

#endif
