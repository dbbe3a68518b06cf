// Dictionary text editing: remove one key with its value, or insert text
// before the closing ">>", in a heap-allocated NUL-terminated dictionary
// text (as obj_dict_text returns it, or a dictionary override).
#ifndef INKVEIL_PDF_DICT_EDIT_H
#define INKVEIL_PDF_DICT_EDIT_H

#include <cstddef>

namespace inkveil {

// Removes the dictionary's first own "/key value" entry (and one space or
// TAB before the slash) in place; a key of a dictionary nested in it, or
// inside a string or a comment, never qualifies. Leaves the text unchanged
// when no entry qualifies.
void strip_dict_entry(char *text, const char *key);

// Removes every own "/key value" entry whose slash is at or after from (the
// duplicates after an entry dict_set_entry gave its value).
void strip_dict_entries_from(char *text, const char *key, size_t from);

// Removes every "/key value", the dictionary's own and those of every
// dictionary nested in it (what the clean-up strips wherever it stands).
void strip_dict_key_everywhere(char *text, const char *key);

// Gives the dictionary's first own "/key" entry (as strip_dict_entry finds it)
// the value text instead of its own, in place; with no such entry, appends
// " /key value" before the closing ">>". Returns the new malloc'ed text,
// releasing the old one, or the old text unchanged: when memory is short
// (*oom set) or when there is no entry and no closing ">>". *value_end is
// the offset just past the value in the returned text (0 when nothing was
// set). Later occurrences of the key stay.
char *dict_set_entry(char *text, const char *key, const char *value, bool *oom,
                     size_t *value_end);

// Returns a new malloc'ed text with insert placed before the closing ">>"
// (then a space and ">>"), releasing the old text; or the old text unchanged
// when it does not end in ">>" or memory is short. Callers always continue
// with the returned pointer. The caller keeps ownership of insert.
char *dict_append_before_close(char *text, const char *insert);

}  // namespace inkveil

#endif
