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
#include "content/rewriter.h"
#include "text/interp.h"
#include "text/resources.h"
#include "text/search.h"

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

// What a redaction (or a count) asks of every content stream it reads.
struct RedactContext {
    const Document *doc = nullptr;
    TextCache *cache = nullptr;
    const SearchText *search = nullptr;
    const Region *regions = nullptr;
    int region_count = 0;
    int red = 0, green = 0, blue = 0;
    ImageWork *images = nullptr;  // region redactions: see ContentJob::images
};

// Where each form is drawn, for the region tests: gathered from the Do
// operators of the pages (ContentJob::draws) and of the forms they draw,
// and from annotation appearances. Only pages with regions need theirs.
struct FormUses {
    std::unordered_map<int64_t, std::vector<ContentUse>> by_form;
    // Each form's own Do operators (in its space), read once.
    std::unordered_map<int64_t, std::vector<FormDraw>> inner;
    int64_t total = 0;
};

// Lists up to kMaxXObjectRefs object numbers referenced by the /XObject
// dictionary of the given resources. Returns how many were stored.
int collect_xobjects(const Document *doc, int64_t res_num, const uint8_t *text, int64_t text_len,
                     int64_t dict_off, int64_t *out);

// The same for the tiling patterns of the /Pattern dictionary: their cells
// are content streams too, rewritten like forms.
int collect_patterns(const Document *doc, int64_t res_num, const uint8_t *text, int64_t text_len,
                     int64_t dict_off, int64_t *out);

// A form's /Matrix (the identity when it has none or it does not read).
Matrix form_matrix(const Document *doc, const ObjectEntry *e);

// The Do operators of form num in its own space (read once and kept in
// uses->inner; empty for what is no form). page_res stands in for the
// form's resources when it has none. Returns 1, or -1 with the message set.
int form_inner_draws(const RedactContext &ctx, FormUses *uses, int64_t num, const ResourceRef &page_res,
                     const std::vector<FormDraw> **out);

// Adds the places page page_no draws forms at (draws: its content's Do
// operators; its annotations' appearances are added here), following the
// forms they draw in turn. Returns 1, or -1 with the message set (a form
// that cannot be decoded, memory, or more places than can be followed).
int form_uses_add_page(const RedactContext &ctx, FormUses *uses, const ObjectEntry *page,
                       int page_no, const std::vector<FormDraw> &draws);

// Rewrites Form XObject or tiling pattern num (and the forms and patterns it
// uses, depth first) when not yet visited in form_map (highest_obj + 64
// bytes), with its own resources (page_res when it has none). The decoded
// bytes are read where they are; a modified form's rewritten bytes move
// into overrides[num] (any earlier buffer there is released); overrides may
// be null, and then the form is only searched and counted. A form is tested
// against the regions at every place uses lists for it, and its glyphs
// under a region at any of them are removed; regions are never painted
// into a form (the page paints them). Returns 1, or -1 when a stream could
// not be decoded or memory ran out (message set).
int redact_form_obj(const RedactContext &ctx, int64_t num, int depth, uint8_t *form_map,
                    GrowBuf *overrides, int page_no, const ResourceRef &page_res,
                    const FormUses *uses, FormResult *result);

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
// annotation. Returns 1, or -1 as soon as one fails.
int redact_page_forms(const RedactContext &ctx, const ObjectEntry *page, int page_no,
                      uint8_t *form_map, GrowBuf *overrides, const FormUses *uses,
                      FormResult *result, FormCache *cache = nullptr);

}  // namespace inkveil

#endif
