// Images under a region redaction: the image XObjects the pages with regions
// draw (directly, through the forms they draw, or in annotation
// appearances) and the inline images of every content stream they show are
// handed to the image layer (image/image_redact.h), which overwrites the
// samples under the regions; the results go back into the output as stream
// overrides (XObjects) or as rewritten BI ... EI operators (inline images).
//
// A text redaction never comes here: images stay as they are.
#ifndef INKVEIL_CONTENT_IMAGES_H
#define INKVEIL_CONTENT_IMAGES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/buf.h"
#include "content/forms.h"
#include "image/image_redact.h"
#include "inkveil.h"
#include "pdf/document.h"
#include "text/interp.h"
#include "text/resources.h"

namespace inkveil {

// One image (or form) a page's own content draws both where a region
// covers it and where none does: its Do operators at the covered places
// were made to name a copy, under a key of the page's /XObject resources
// that did not exist. A form's copy is made by content/form_copies.h.
struct ImageSplit {
    int page = 0;
    int64_t num = 0;
    std::string name;          // the new key, its bytes after the slash
    std::vector<Matrix> ctms;  // the covered places (of a form: its /BBox placed)
    bool form = false;
};

// What one redaction's images share: the parsed objects, the budget of
// decoded samples, the region colour and the images split by their pages.
struct ImageWork {
    Resolver resolver;
    ImageBudget budget;
    double rgb[3] = {0, 0, 0};
    int64_t rewritten = 0;  // images whose samples were overwritten
    std::vector<ImageSplit> splits;
};

void image_work_init(ImageWork *w, const Document *doc, int red, int green, int blue);

// The inline image op (BI ... EI) of a content stream (data, with resources
// res) drawn at uses, against the regions of their pages. Returns 1 with
// *replacement set to the new operator text, 0 when no region covers it,
// -1 with the message set.
int redact_inline_image(ImageWork *w, const Document *doc, const ResourceRef &res, const uint8_t *data,
                        const WalkOp &op, const ContentUse *uses, int use_count, const Region *regions,
                        int region_count, std::string *replacement);

// Whether an image drawn with the CTM ctm on page meets one of the regions
// there.
bool image_place_covered(const Matrix &ctm, const Region *regions, int region_count, int page);

// The image XObjects and the forms that can be copied (form_copyable) a
// page's own content draws (dos, in content order: the object and the CTM
// at each Do, in the page's space), read while the content is rewritten.
// Whether a place is covered is covered[i] where that is 0 or 1 (the
// caller's answer for a form), else whether a region meets the image
// there. For each one drawn both at a covered and at an uncovered
// place, the covered Do operators get a new name (names[i] for dos[i];
// empty: the Do keeps its name), which must be written into the content,
// and the split is recorded in w (its index in splits[i]) for
// redact_image_xobjects or, for a form, content/form_copies.h. One for
// which no free name is found is not split. May throw std::bad_alloc.
void plan_image_splits(ImageWork *w, const Document *doc, const ResourceRef &res, int page,
                       const Region *regions, int region_count, const std::vector<FormDraw> &dos,
                       const std::vector<int8_t> &covered, std::vector<std::string> *names,
                       std::vector<int32_t> *splits);

// A Do of an image XObject in a page's own content: the image, the page
// (from 1) and the CTM there.
struct ImageDraw {
    int64_t num = 0;
    int page = 0;
    Matrix ctm;
};

// A new stream object for the output: the copy of an image (or of its
// mask) for the places a region covers, when the original is still shown
// elsewhere.
struct ImageCopy {
    int64_t num = 0;
    std::string dict;
    GrowBuf data;
};

// Where the image XObjects' results go.
struct ImageOutputs {
    char **dict_overrides = nullptr;    // per object number (malloc'ed texts)
    GrowBuf *stream_overrides = nullptr;
    uint8_t *whole = nullptr;           // per object number: set where both make the whole object
    int64_t map_size = 0;
    int64_t next_num = 0;               // the last object number in use; copies take the next ones
    std::vector<ImageCopy> copies;
};

// Gives page page_num (an object of doc) its own /Resources: every
// /XObject entry naming object from (when above 0) names object to instead,
// and the entries add (" /Key n 0 R") are appended to its /XObject
// dictionary; the text goes into out->dict_overrides (building on one an
// earlier copy left there). Returns 0; 1, with nothing changed, when the
// page's resources cannot be read or an entry would still name from; -1
// when memory ran out. May throw std::bad_alloc.
int rebind_page_xobjects(ImageWork *w, const Document *doc, int64_t page_num, int64_t from, int64_t to,
                         const std::string &add, ImageOutputs *out);

// The resources res written out as a dictionary of their own, in which
// every /XObject entry naming an object that swap holds names the object
// swap maps it to. Returns 0, or 1 when they cannot be read or an entry
// would still name one that swap holds. May throw std::bad_alloc.
int xobjects_swapped(ImageWork *w, const Document *doc, const ResourceRef &res,
                     const std::map<int64_t, int64_t> &swap, std::string *out);

// A copy of image num for the given places (on page), redacted there, put
// in out->copies under a new number (*copy_num), with copies of its masks.
// Returns 1, 0 when no sample at those places is covered (no copy), -1 with
// the message set.
int copy_image_for(ImageWork *w, int64_t num, int page, const std::vector<ContentUse> &places,
                   const Region *regions, int region_count, ImageOutputs *out, int64_t *copy_num);

// Every image XObject that uses lists (FormUses holds images beside forms)
// and that a region covers somewhere is redacted, once:
//   - when no place shows it uncovered (no use of it on a page with regions
//     that no region meets, and none on a page without regions: those are
//     marked in shown_elsewhere, per object number), in place, at all its
//     covered places together;
//   - otherwise each page that draws it only under regions, in its own
//     content (direct), gets a copy, and that page alone gets its own
//     resources naming the copy; each split of w (a page that draws it
//     itself both covered and uncovered) gets a copy for its covered
//     places, under the split's new name in that page's own resources;
//     covered places left over (inside forms) are redacted in the original,
//     which then shows blanked there too.
// The new dictionaries go into dict_overrides (the page dictionaries with
// their own resources too) and the data into stream_overrides, or into
// copies. Every result is read back before it is kept. Returns 0, or -1
// with the message set.
int redact_image_xobjects(ImageWork *w, const Document *doc, const FormUses &uses,
                          const std::vector<ImageDraw> &direct, const std::vector<uint8_t> &shown_elsewhere,
                          const Region *regions, int region_count, ImageOutputs *out);

}  // namespace inkveil

#endif
