// Resource dictionaries: where a content stream's names (/F1 in "Tf", /Im0
// in "Do") lead. A page takes its /Resources from itself or the nearest
// ancestor in the page tree that has them; a form, a tiling pattern, a
// Type3 font and an annotation appearance from their own dictionary (and,
// lacking one, from the page that paints them, as old files expect).
//
// Everything here reads hostile bytes: a reference that leads nowhere, a
// dictionary that never closes or a value of the wrong kind simply resolves
// nothing. Nothing allocates.
#ifndef INKVEIL_TEXT_RESOURCES_H
#define INKVEIL_TEXT_RESOURCES_H

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/document.h"

namespace inkveil {

// One resource dictionary: buf[start] is its "<<", end bounds it (just past
// its ">>" when it closes). buf null: no resources.
struct ResourceRef {
    const uint8_t *buf = nullptr;
    int64_t start = 0;
    int64_t end = 0;
};

// What a name resolves to: an object (num > 0), or a dictionary written in
// place (buf[off] is its "<<", end bounds it).
struct ResValue {
    int64_t num = 0;
    const uint8_t *buf = nullptr;
    int64_t off = 0;
    int64_t end = 0;
};

// Finds the object's /Resources: a referenced dictionary (*res_num > 0) or
// an inline one (*text is the buffer holding it, *text_len the end of the
// object's range in it, *dict_off its "<<"). Sets *res_num to 0 and *text to
// null first. Returns 1 when usable.
int obj_resources(const Document *doc, const ObjectEntry *e, int64_t *res_num,
                  const uint8_t **text, int64_t *text_len, int64_t *dict_off);

// The object's own /Resources as a ResourceRef; false when it has none.
bool resources_of(const Document *doc, const ObjectEntry *e, ResourceRef *out);

// The page's resources, inherited through /Parent (a bounded walk); false
// when no object up the tree has any.
bool page_resources(const Document *doc, const ObjectEntry *page, ResourceRef *out);

// Offset of the value of the top-level key /key (the bytes after "/"; the
// key's #xx escapes are compared decoded) in the dictionary opened at
// buf[dict_off], or -1.
int64_t dict_value(const uint8_t *buf, int64_t end, int64_t dict_off, const uint8_t *key,
                   int64_t key_len);

// The entry name (its bytes after the "/") of the category dictionary
// (/Font, /XObject, /Pattern, /ExtGState, /Properties) of res, resolved
// through one reference at each level. False when there is none.
bool resource_lookup(const Document *doc, const ResourceRef &res, const char *category,
                     const uint8_t *name, int64_t name_len, ResValue *out);

// A name's bytes with its #xx escapes decoded.
std::string name_decoded(const uint8_t *name, int64_t len);

// One entry of a category dictionary: its key (decoded) and value.
struct ResEntry {
    std::string name;
    ResValue value;
};

// Every entry of the category dictionary of res whose value is a
// reference or a dictionary, in order (at most 100,000 looked at). Returns
// false when there is no such dictionary. May throw std::bad_alloc.
bool resource_entries(const Document *doc, const ResourceRef &res, const char *category,
                      std::vector<ResEntry> *out);

// The dictionary of object num as a ResourceRef-like range (buf[*start] is
// its "<<"); false when the object has no dictionary.
bool object_dict(const Document *doc, int64_t num, const uint8_t **buf, int64_t *start,
                 int64_t *end);

// The /Font entry of an ExtGState dictionary (gs): [font size], the font
// a reference or a dictionary written in place, the array itself direct or
// one reference away. False when the entry is absent or not of that form.
bool extgstate_font(const Document *doc, const ResValue &gs, ResValue *font, double *size);

}  // namespace inkveil

#endif
