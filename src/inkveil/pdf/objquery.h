// Object queries: small textual questions about one object's dictionary
// range. An entry without a dictionary answers "no" (0 or null).
#ifndef INKVEIL_PDF_OBJQUERY_H
#define INKVEIL_PDF_OBJQUERY_H

#include <cstdint>

#include "pdf/document.h"
#include "pdf/lexer.h"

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

// Where the value of the object's own /key begins (an entry of its
// dictionary, never one of a dictionary nested in it, as dict_lookup finds
// it): its offset, with *buf and *end set to the range; -1 when the object
// has no range or no such key, or the key's value cannot be delimited.
int64_t obj_key_value(const Document *doc, const ObjectEntry *e, const char *key,
                      const uint8_t **buf, int64_t *end);

// dict_find_key's answer for the object's own /key: 1 with a value, 0
// without the key, -1 with a value that cannot be delimited.
int obj_key_state(const Document *doc, const ObjectEntry *e, const char *key);

// True when the object is a dictionary that closes and names a page tree
// (a top-level /Pages), and is neither a page nor a page-tree node: what
// the trailer's /Root must lead to.
bool obj_is_catalog(const Document *doc, const ObjectEntry *e);

// 1 when /key occurs anywhere in the range, nested dictionaries included
// (for the clean-up that strips it wherever it is).
int obj_has_key(const Document *doc, const ObjectEntry *e, const char *key);

// 1 when the object's own /key is the name /name.
int obj_name_is(const Document *doc, const ObjectEntry *e, const char *key, const char *name);

// The positive integer that the object's own /key starts with (an object
// number or a count), else 0.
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

// The one lookup of a dictionary's own keys: looks key (klen bytes, names
// compared with their #xx escapes undone) up among the entries of the
// dictionary whose "<<" is at dict (after white space; the scan stays before
// end), reading the tokenizer's tokens. Nested dictionaries, strings and
// comments never match; a token where a key belongs is stepped over as one
// value. Returns 1 with the value's range in [*vstart, *vend), 0 when the
// key is not there, -1 when it is but its value cannot be delimited (then
// *vstart is where the value begins, or the dictionary's end after a key
// with no value, for callers that report it as malformed).
int dict_find_key(const uint8_t *buf, int64_t end, int64_t dict, const uint8_t *key, int64_t klen,
                  int64_t *vstart, int64_t *vend);

// dict_find_key for a NUL-terminated key: true when it has a value.
bool dict_lookup(const uint8_t *buf, int64_t end, int64_t dict, const char *key,
                 int64_t *vstart, int64_t *vend);

// The object number of an indirect reference "n g R" at pos (after white
// space), or 0 when none stands there.
int64_t ref_at(const uint8_t *buf, int64_t end, int64_t pos);

}  // namespace inkveil

#endif
