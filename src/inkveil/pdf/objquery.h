// Object queries: small textual questions about one object's dictionary
// range. An entry without a dictionary answers "no" (0 or null).
#ifndef INKVEIL_PDF_OBJQUERY_H
#define INKVEIL_PDF_OBJQUERY_H

#include <cstdint>

#include "pdf/document.h"

namespace inkveil {

// A newly malloc'ed, NUL-terminated copy of the object's dictionary from
// "<<" through the matching ">>", NUL bytes written as backslash 0 0 0; null
// when the range does not start with "<<", is not closed, or memory is
// short. The caller frees it with free().
char *obj_dict_text(const Document *doc, const ObjectEntry *e);

// True when the object's range begins with a dictionary that closes, that
// is, when obj_dict_text can only return null for want of memory.
bool obj_dict_closes(const Document *doc, const ObjectEntry *e);

// 1 for a page (/Type /Page), 2 for a page-tree node (/Type /Pages), else 0.
// Only /Type keys at the dictionary's top level count.
int obj_type(const Document *doc, const ObjectEntry *e);

// Where the value of the first /key in the object's dictionary range begins
// (after white space): its offset, with *buf and *end set to the range; -1
// when the object has no range or no such key, or nothing follows the key.
int64_t obj_key_value(const Document *doc, const ObjectEntry *e, const char *key,
                      const uint8_t **buf, int64_t *end);

// True when the object is a dictionary that closes and names a page tree
// (a top-level /Pages), and is neither a page nor a page-tree node: what
// the trailer's /Root must lead to.
bool obj_is_catalog(const Document *doc, const ObjectEntry *e);

// 1 when /key occurs anywhere in the range.
int obj_has_key(const Document *doc, const ObjectEntry *e, const char *key);

// 1 when some /key in the range is directly followed by the name /name.
int obj_name_is(const Document *doc, const ObjectEntry *e, const char *key, const char *name);

// The first positive integer that follows an occurrence of /key, else 0.
int64_t obj_ref_value(const Document *doc, const ObjectEntry *e, const char *key);

// Stores up to cap annotation object numbers of the page's /Annots array
// (inline, or an array object of its own) in out. Returns how many were stored.
int collect_refs_in_array(const Document *doc, const ObjectEntry *page, int64_t *out, int cap);

// The value text of an object: for a member of an object stream its own
// text; for an object in the file image, from just after "obj" to its
// "stream" keyword, else its "endobj", else the end of the file. False when
// the object has no such text. Positions are offsets into *buf.
bool obj_value_range(const Document *doc, const ObjectEntry *e, const uint8_t **buf,
                     int64_t *start, int64_t *end);

// Offset just past the PDF value starting at pos (after white space and
// comments), before end: a dictionary or array with everything nested in it
// (strings, hex strings and comments stepped over whole), a string, a name,
// an indirect reference "n g R" as one value, or a bare token. -1 when no
// value starts there or a nested value does not close.
int64_t pdf_value_end(const uint8_t *buf, int64_t end, int64_t pos);

// Looks /key up among the top-level entries of the dictionary whose "<<" is
// at dict (the scan stays before end). On success stores the range of its
// value (white space skipped) in [*vstart, *vend) and returns true. Nested
// dictionaries, strings and comments never match.
bool dict_lookup(const uint8_t *buf, int64_t end, int64_t dict, const char *key,
                 int64_t *vstart, int64_t *vend);

// The object number of an indirect reference "n g R" at pos (after white
// space), or 0 when none stands there.
int64_t ref_at(const uint8_t *buf, int64_t end, int64_t pos);

}  // namespace inkveil

#endif
