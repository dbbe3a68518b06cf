// Form XObjects and annotation appearance streams: the streams a page paints
// besides its own content (forms nested to any depth, tiling patterns, the
// groups of soft masks, Type3 glyph procedures, every appearance of every
// annotation), rewritten with the content-stream rewriter into the stream
// overrides (one GrowBuf per object number).
#ifndef INKVEIL_CONTENT_FORMS_H
#define INKVEIL_CONTENT_FORMS_H

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/buf.h"
#include "inkveil.h"
#include "pdf/document.h"
#include "content/rewriter.h"
#include "text/interp.h"
#include "text/resources.h"
#include "text/search.h"

namespace inkveil {

// How deep the places a form is drawn at are followed for the region tests
// (FormUses); the rewriting itself follows forms to any depth.
constexpr int kMaxFormDepth = 17;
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
    ResourceRef res;  // the resources it is drawn with when it has none of its own
};

struct FormResult {
    int changed;
    int64_t matches;
    // The read-back of a finished output sets check: nothing is painted, and
    // the first stream the rewriter would still change (a glyph removed, an
    // /ActualText or a comment rewritten) is recorded with how it was
    // reached. read, when given, collects every stream the rewriter read.
    bool check = false;
    int64_t first_changed = 0;
    FormKind first_kind = FormKind::xobject;
    std::vector<int64_t> *read = nullptr;
};

// What a redaction (or a count) asks of every content stream it reads.
struct RedactContext {
    const Document *doc = nullptr;
    TextCache *cache = nullptr;
    const SearchText *search = nullptr;
    std::vector<int64_t> *term_tally = nullptr;  // see ContentJob (only on one thread)
    int64_t *glyph_tally = nullptr;              // the same
    const Region *regions = nullptr;
    int region_count = 0;
    int red = 0, green = 0, blue = 0;
    ImageWork *images = nullptr;  // region redactions: see ContentJob::images
    // The read-back's checking mode (FormResult::check) also asks whether a
    // stream holds this in a string or comment it does not show.
    const TextPattern *hidden = nullptr;
    // Finding: every match is handed over (ContentJob::found), each
    // marked with the object number of the stream that shows it.
    std::vector<FoundMatch> *found = nullptr;
    int found_context = 0;
};

// A copy of a Form XObject for the places one page's own content draws it
// under a region, when the form is also shown where no region covers it
// (content/form_copies.h): the copy is redacted at its places only, the
// original at the places left to it.
struct FormCopy {
    int64_t num = 0;     // the form copied
    int page = 0;        // the page whose content draws the copy
    // The index in ImageWork::splits whose renamed Do operators draw the
    // copy; -1: the page's own resources name the copy in place of the form.
    int32_t split = -1;
    int64_t copy_num = 0;  // its number in the output, once numbered
    std::vector<ContentUse> uses;
    // The image XObjects the form draws itself, with their places through
    // the copy (taken from by_form): the copy's own resources name copies
    // of them where these places are covered.
    std::map<int64_t, std::vector<ContentUse>> images;
    GrowBuf data;  // the copy's content, rewritten (content/form_copies.h)
};

// A form a page's own content draws: its use at by_form[num][index].
struct DirectUse {
    int64_t num = 0;
    int page = 0;
    size_t index = 0;
};

// Where each form is drawn, for the region tests: gathered from the Do
// operators of the pages (ContentJob::draws) and of the forms they draw,
// and from annotation appearances. Only pages with regions need theirs.
struct FormUses {
    std::unordered_map<int64_t, std::vector<ContentUse>> by_form;
    // Each form's own Do operators (in its space), read once.
    std::unordered_map<int64_t, std::vector<FormDraw>> inner;
    int64_t total = 0;
    // Region redactions: the copies of forms, and the uses of forms that
    // pages draw in their own content (the copies are planned from them).
    std::vector<FormCopy> copies;
    std::vector<DirectUse> direct;
    std::unordered_map<int64_t, size_t> copy_of_split;  // a split's copy in copies
    // Each tiling pattern named by the resources of a page with regions, or
    // of what such a page draws: the places of the space it is drawn in (the
    // page's own, a form's at each of its places), for its cell's tests.
    std::unordered_map<int64_t, std::vector<ContentUse>> pattern_parents;
    // Cells whose forms and images were drawn at more repetitions than
    // are followed (they are emptied where those may show).
    std::unordered_set<int64_t> cells_unfollowed;
    // Cells named at more places than are listed (pattern_parent_total
    // counts them): emptied, since a place left out may meet a region.
    std::unordered_set<int64_t> cells_overflowed;
    int64_t pattern_parent_total = 0;
};

// Whether form e can be given copies for some of its places: a Form
// XObject with resources of its own and a /BBox that reads. *bbox_unit maps
// the unit square onto its /BBox (in the form's space).
bool form_copyable(const Document *doc, const ObjectEntry *e, Matrix *bbox_unit);

// Whether the regions take anything from form num drawn at use: its /BBox
// there meets a region, and a rewrite at that place alone would change its
// content (a glyph, a path or a shading removed), or an image XObject it
// draws itself lies under a region there. Inline images and what it draws
// through further forms are not asked. A form that cannot be copied counts
// as touched. Returns 1 or 0, or -1 with the message set when its content
// cannot be decoded or rewritten (as its own rewrite would fail); may throw
// std::bad_alloc.
int form_place_touched(const Document *doc, TextCache *cache, const Region *regions, int region_count, int64_t num,
                       const ContentUse &use);

// Appends what the given resources can paint: every reference of their
// /XObject and /Pattern dictionaries (images too, sorted out when each
// object is examined), their graphics states and their fonts, each to be
// drawn with res when it has no resources of its own.
void collect_resource_items(const Document *doc, int64_t res_num, const uint8_t *text,
                            int64_t text_len, int64_t dict_off, const ResourceRef &res,
                            std::vector<FormItem> *out);

// True for an annotation the output leaves out (every one but a form
// widget, as the sanitiser drops them; never a page, a page-tree node or
// the catalog that an /Annots array names): its appearances are neither
// read nor rewritten, so one that cannot be decoded fails nothing.
bool annotation_goes(const Document *doc, const ObjectEntry *annot);

// Appends the appearances of an annotation: every reference of its /AP
// (/N, /R, /D, appearance states) and of its /MK (icons).
void collect_annotation_items(const Document *doc, const ObjectEntry *annot,
                              const ResourceRef &res, std::vector<FormItem> *out);

// A form's /Matrix (the identity when it has none or it does not read).
Matrix form_matrix(const Document *doc, const ObjectEntry *e);

// The Do operators of form num in its own space (read once and kept in
// uses->inner; empty for what is no form). page_res stands in for the
// form's resources when it has none. Returns 1, or -1 with the message set.
int form_inner_draws(const RedactContext &ctx, FormUses *uses, int64_t num, const ResourceRef &page_res,
                     const std::vector<FormDraw> **out);

// Adds the places page page_no draws forms at (draws: its content's Do
// operators; its annotations' appearances are added here), following the
// forms they draw in turn. A Do renamed for a form's split (FormDraw::split,
// with ctx.images) is a use of the split's copy, made here on first need.
// Returns 1, or -1 with the message set (a form that cannot be decoded,
// memory, or more places than can be followed).
int form_uses_add_page(const RedactContext &ctx, FormUses *uses, const ObjectEntry *page,
                       int page_no, const std::vector<FormDraw> &draws);

// Rewrites Form XObject or tiling pattern num, and everything it paints
// through its resources, to any depth (a work list, not recursion), each
// object when not yet visited in form_map (highest_obj + 64 bytes; every
// object looked at is marked, so that cycles end), with its own resources
// (page_res when it has none). The decoded bytes are read where they are; a
// modified stream's rewritten bytes move into overrides[num] (any earlier
// buffer there is released); overrides may be null, and then the streams
// are only searched and counted. A form is tested against the regions at
// every place uses lists for it, and its glyphs under a region at any of
// them are removed; regions are never painted into a form (the page paints
// them). Returns 1, or -1 when a stream could not be decoded or memory ran
// out (message set).
int redact_form_obj(const RedactContext &ctx, int64_t num, uint8_t *form_map, GrowBuf *overrides,
                    int page_no, const ResourceRef &page_res, const FormUses *uses,
                    FormResult *result);

// The streams no page reached that still draw like content when anything
// paints them: Form XObjects, tiling patterns and Type3 fonts not yet
// visited in form_map (a form listed only in the form's default resources,
// say), each walked as redact_form_obj walks one, without regions. Objects
// n with skip[n] set (when skip is given: highest_obj + 64 entries) are left
// alone: those the output does not hold. Same outcomes as redact_form_obj.
// The page's /MediaBox (inherited through /Parent), normalised: the most
// any content of the page can paint. False when no usable one is found.
bool page_media_box(const Document *doc, const ObjectEntry *page, Box *out);

// Whether redact_unvisited_forms would find anything to walk: a Form
// XObject, tiling pattern or Type3 font form_map does not mark.
bool unvisited_forms_remain(const Document *doc, const uint8_t *form_map);

int redact_unvisited_forms(const RedactContext &ctx, uint8_t *form_map, GrowBuf *overrides,
                           FormResult *result, const uint8_t *skip);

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
// of each of its annotations. Returns 1, or -1 as soon as one fails.
int redact_page_forms(const RedactContext &ctx, const ObjectEntry *page, int page_no,
                      uint8_t *form_map, GrowBuf *overrides, const FormUses *uses,
                      FormResult *result, FormCache *cache = nullptr);

}  // namespace inkveil

#endif
