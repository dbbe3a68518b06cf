// Form XObjects and annotation appearance streams: the streams a page paints
// besides its own content, rewritten with the content-stream rewriter into
// the stream overrides (one GrowBuf per object number).
#ifndef INKVEIL_CONTENT_FORMS_H
#define INKVEIL_CONTENT_FORMS_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/buf.h"
#include "inkveil.h"
#include "pdf/document.h"

namespace inkveil {

// Forms nested this deep or deeper are left alone.
constexpr int kMaxFormDepth = 17;
// XObjects read per resource dictionary, annotations per page.
constexpr int kMaxXObjectRefs = 256;
constexpr int kMaxPageAnnots = 256;

struct FormResult {
    int changed;
    int64_t matches;
};

// Finds the object's /Resources: a referenced dictionary (*res_num > 0) or
// an inline one (*text is the buffer holding it, *text_len the end of the
// object's range in it, *dict_off its "<<"). Sets *res_num to 0 and *text to
// null first. Returns 1 when usable.
int obj_resources(const Document *doc, const ObjectEntry *e, int64_t *res_num,
                  const uint8_t **text, int64_t *text_len, int64_t *dict_off);

// Lists up to kMaxXObjectRefs object numbers referenced by the /XObject
// dictionary of the given resources. Returns how many were stored.
int collect_xobjects(const Document *doc, int64_t res_num, const uint8_t *text, int64_t text_len,
                     int64_t dict_off, int64_t *out);

// The same for the tiling patterns of the /Pattern dictionary: their cells
// are content streams too, rewritten like forms.
int collect_patterns(const Document *doc, int64_t res_num, const uint8_t *text, int64_t text_len,
                     int64_t dict_off, int64_t *out);

// Rewrites Form XObject or tiling pattern num (and the forms and patterns it
// uses, depth first) when not
// yet visited in form_map (highest_obj + 64 bytes). The decoded bytes are
// blanked in place, which for an unfiltered stream is the document's file
// image. A modified form's rewritten bytes move into overrides[num] (any
// earlier buffer there is released); overrides may be null, and then the
// form is only searched and counted. Returns 1, or -1 when a stream could
// not be decoded or memory ran out (message set).
int redact_form_obj(const Document *doc, int64_t num, int depth, uint8_t *form_map,
                    GrowBuf *overrides, const char *search, const Region *regions,
                    int region_count, int page_no, int red, int green, int blue,
                    FormResult *result);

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
        std::vector<int64_t> xobjects;  // its XObjects, then its patterns
    };
    std::unordered_map<int64_t, Node> nodes;
};

// Runs redact_form_obj on every XObject and pattern of the page's resources
// (its own or the nearest ancestor's) and on the normal appearance of each
// annotation.
// Returns 1, or -1 as soon as one fails.
int redact_page_forms(const Document *doc, const ObjectEntry *page, int page_no,
                      uint8_t *form_map, GrowBuf *overrides, const char *search,
                      const Region *regions, int region_count, int red, int green, int blue,
                      FormResult *result, FormCache *cache = nullptr);

}  // namespace inkveil

#endif
