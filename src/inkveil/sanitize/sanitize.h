// The hidden-information sanitiser: marks the document information
// dictionary, XMP metadata, embedded files, the name dictionary, non-widget
// annotations and bookmarks for removal, rewrites the catalog, pages and
// form fields without the keys that hold hidden information or scripts,
// leaves out every object the catalog no longer reaches, and clears the
// search text of a text redaction out of every string that stays.
#ifndef INKVEIL_SANITIZE_SANITIZE_H
#define INKVEIL_SANITIZE_SANITIZE_H

#include <cstdint>

#include "pdf/document.h"

namespace inkveil {

// drop and overrides have limit entries each (highest_obj + 64); a number n
// is used only when 0 < n < limit. Sets drop[n] for objects to leave out and
// stores replacement dictionary texts (malloc'ed; owned by the table from
// then on, an existing text is edited or replaced and released) in
// overrides[n]. Returns 0, or -1 with an out-of-memory message when an
// allocation failed (the redaction must then not be written, since some
// hidden information could not be removed).
int sanitize_hidden_info(const Document *doc, uint8_t *drop, char **overrides, int64_t limit);

// What a job may ask the sanitiser to keep (or-ed): links, every annotation
// other than widgets, bookmarks, the values of form fields. A kept item
// keeps everything but the search's matches, which step 11 takes out of its
// strings; a link or annotation whose action or destination strings hold
// the search goes (what it is for is the matched text), and so do a
// bookmark's actions that do.
enum KeepBits : unsigned {
    kKeepLinks = 0x01,
    kKeepBookmarks = 0x02,
    kKeepAnnotations = 0x04,
    kKeepForms = 0x08,
    // The document information dictionary (its strings cleared as any kept
    // string) and the XMP metadata streams that hold no match; a packet
    // that holds one, that spells characters by numeric references or
    // that does not decode goes whole, since it is not rewritten.
    kKeepMetadata = 0x10,
};

struct TextPattern;

// sanitize_hidden_info keeping what keep names; pattern (may be null) is
// the search, for the items that go because they hold it.
int sanitize_hidden_info_keeping(const Document *doc, uint8_t *drop, char **overrides, int64_t limit,
                                 unsigned keep, const TextPattern *pattern);

// What follows sanitize_hidden_info once every other part of the redaction
// has made its decisions: marks in drop every object the catalog no longer
// reaches through what is written (see sanitize/reach.h), and, when search
// is given (a text redaction), clears it out of every string and comment of
// what stays, storing the cleared texts in overrides. Same tables and
// outcomes as sanitize_hidden_info.
int sanitize_unreachable(const Document *doc, uint8_t *drop, char **overrides, int64_t limit,
                         const char *search);

// The same with the search already prepared (one text or a job's set), or
// null for a region redaction; keep as for sanitize_hidden_info_keeping (a
// kept information dictionary stays reachable from the trailer).
int sanitize_unreachable_pattern(const Document *doc, uint8_t *drop, char **overrides, int64_t limit,
                                 const TextPattern *pattern, unsigned keep = 0);

}  // namespace inkveil

#endif
