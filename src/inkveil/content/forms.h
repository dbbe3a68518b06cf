// Form XObjects and annotation appearance streams: the streams a page paints
// besides its own content (forms nested to any depth, tiling patterns, the
// groups of soft masks, Type3 glyph procedures, every appearance of every
// annotation), rewritten with the content-stream rewriter into the stream
// overrides (one GrowBuf per object number).
#ifndef INKVEIL_CONTENT_FORMS_H
#define INKVEIL_CONTENT_FORMS_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/buf.h"
#include "inkveil.h"
#include "pdf/document.h"

namespace inkveil {

// Annotations read per page: as many as the sanitiser keeps (it rebuilds
// /Annots from at most this many).
constexpr int kMaxPageAnnots = 8192;

// What a reference found on the way is taken for, until its object says
// otherwise: an XObject or pattern of a resource dictionary, an annotation's
// appearance (a stream, or a dictionary of appearance states), a Type3
// glyph procedure, a graphics state (whose soft mask names a form), a font
// (whose glyph procedures are content when it is a Type3 font).
enum class FormKind : uint8_t { xobject, appearance, glyph, gstate, font };

struct FormItem {
    int64_t num;
    FormKind kind;
};

struct FormResult {
    int changed;
    int64_t matches;
    // The read-back of a finished output sets check: every stream is then
    // compared with what the rewriter would make of it, and the first one it
    // would change (a glyph, a comment or a string blanked; covers do not
    // count) is recorded with how it was reached. read, when given, collects
    // every stream the rewriter read.
    bool check = false;
    int64_t first_changed = 0;
    FormKind first_kind = FormKind::xobject;
    std::vector<int64_t> *read = nullptr;
};

// Finds the object's /Resources: a referenced dictionary (*res_num > 0) or
// an inline one (*text is the buffer holding it, *text_len the end of the
// object's range in it, *dict_off its "<<"). Sets *res_num to 0 and *text to
// null first. Returns 1 when usable.
int obj_resources(const Document *doc, const ObjectEntry *e, int64_t *res_num,
                  const uint8_t **text, int64_t *text_len, int64_t *dict_off);

// Appends what the given resources can paint: every reference of their
// /XObject and /Pattern dictionaries (images too, sorted out when each
// object is examined), their graphics states and their fonts.
void collect_resource_items(const Document *doc, int64_t res_num, const uint8_t *text,
                            int64_t text_len, int64_t dict_off, std::vector<FormItem> *out);

// Appends the appearances of an annotation: every reference of its /AP
// (/N, /R, /D, appearance states) and of its /MK (icons).
void collect_annotation_items(const Document *doc, const ObjectEntry *annot,
                              std::vector<FormItem> *out);

// Rewrites Form XObject or tiling pattern num, and everything it paints
// through its resources, to any depth, each object when not yet visited in
// form_map (highest_obj + 64 bytes; every object looked at is marked, so
// that cycles end). The decoded bytes are blanked in place, which for an
// unfiltered stream is the document's file image. A modified stream's
// rewritten bytes move into overrides[num] (any earlier buffer there is
// released); overrides may be null, and then the streams are only searched
// and counted. Returns 1, or -1 when a stream could not be decoded or
// memory ran out (message set).
int redact_form_obj(const Document *doc, int64_t num, uint8_t *form_map, GrowBuf *overrides,
                    const char *search, const Region *regions, int region_count, int page_no,
                    int red, int green, int blue, FormResult *result);

// The streams no page reached that still draw like content when anything
// paints them: Form XObjects, tiling patterns and Type3 fonts not yet
// visited in form_map (a form listed only in the form's default resources,
// say). Each is walked as redact_form_obj walks one, without regions.
// Objects n with skip[n] set (when skip is given: highest_obj + 64 entries)
// are left alone: those the output does not hold. Same outcomes as
// redact_form_obj.
int redact_unvisited_forms(const Document *doc, uint8_t *form_map, GrowBuf *overrides,
                           const char *search, FormResult *result, const uint8_t *skip);

// What one operation has learnt about page-tree objects, so that a long
// document whose pages inherit their resources from a big shared node does
// not rescan that node for every page. Answers are the same with or without
// it; callers that handle many pages keep one for the whole operation.
struct FormCache {
    struct Node {
        int usable;               // obj_resources answered 1
        int64_t res_num;          // its outputs
        const uint8_t *text;
        int64_t text_len;
        int64_t dict_off;
        int64_t parent;           // obj_ref_value(node, "Parent")
        std::vector<FormItem> items;  // what its resources can paint
    };
    std::unordered_map<int64_t, Node> nodes;
    // What a resource dictionary of its own can paint, by its object
    // number: pages that each name the same one share one reading.
    std::unordered_map<int64_t, std::vector<FormItem>> resources;
};

// Runs the walk of redact_form_obj over everything the page's resources
// (its own or the nearest ancestor's) can paint and over every appearance
// of each of its annotations.
// Returns 1, or -1 as soon as one fails.
int redact_page_forms(const Document *doc, const ObjectEntry *page, int page_no,
                      uint8_t *form_map, GrowBuf *overrides, const char *search,
                      const Region *regions, int region_count, int red, int green, int blue,
                      FormResult *result, FormCache *cache = nullptr);

}  // namespace inkveil

#endif
