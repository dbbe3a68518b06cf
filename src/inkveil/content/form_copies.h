// Copies of Form XObjects for a region redaction: a form that pages draw
// both where a region covers it and where none does (twice on one page, or
// on several pages) is copied for the covered places a page draws it at
// itself, the copy is redacted at those places only, and the original keeps
// what it shows at the others. Without a copy, what a region removes from
// a form at one place would go at every place the form is drawn.
//
// A page's own content names the copy in one of two ways:
//   - a split (content/images.h, plan_image_splits): the page draws the form
//     at covered and uncovered places; the covered Do operators were renamed
//     while the content was rewritten, and the new key goes into the page's
//     own /XObject resources;
//   - in place of the form: the page draws it only at covered places while
//     something else shows it uncovered (another page, a form, an
//     appearance); the page's own resources name the copy wherever they
//     named the form.
// The image XObjects the form draws itself are copied for the copy in turn
// where its places cover them, and the copy's own resources name those
// copies. What the form draws through further forms keeps the rule without
// copies: those forms lose what a region covers at any of their places.
//
// The stages follow the redaction's phases: plan_form_copies once the pages
// are read (their FormUses gathered), redact_form_copies beside the forms,
// finish_form_copies before the image XObjects are redacted. Where a copy
// cannot be made soundly (resources that do not read, say) the form keeps
// all its places, and so loses what a region covers at any of them.
#ifndef INKVEIL_CONTENT_FORM_COPIES_H
#define INKVEIL_CONTENT_FORM_COPIES_H

#include <cstdint>
#include <vector>

#include "content/forms.h"
#include "content/images.h"

namespace inkveil {

// Numbers the copies the splits made (uses->copies, from form_uses_add_page)
// and names each in its page's own resources; then makes the copies that
// replace a form on a page: for each form a page draws itself (uses->direct)
// whose /BBox some place shows clear of every region (a use of it, or
// shown_elsewhere[num]: a page without regions draws it), each page that
// draws it itself only at covered places gets a copy, with those uses (and
// the images' uses through them) moved from uses->by_form to the copy.
// Copies take the numbers after out->next_num (which is advanced); page
// dictionaries go into out->dict_overrides. Needs ctx.images. Returns 0, or
// -1 with the message set (memory, or a split's page that cannot be given
// its copy).
int plan_form_copies(const RedactContext &ctx, FormUses *uses, const std::vector<uint8_t> &shown_elsewhere,
                     ImageOutputs *out);

// Rewrites the content of every copy into its data: the form's content with
// what the regions remove at the copy's places (glyphs, paths, shadings,
// inline images). Returns 0, or -1 with the message set.
int redact_form_copies(const RedactContext &ctx, FormUses *uses);

// Makes the copies' objects: copies of the images each draws at covered
// places (copy_image_for), the copy's dictionary (the form's, with its own
// /Resources naming those copies, its data compressed with Flate), put in
// out->copies. When the copy's resources cannot be written, its images'
// places go back to uses->by_form (the originals are redacted there).
// Returns 0, or -1 with the message set.
int finish_form_copies(const RedactContext &ctx, FormUses *uses, ImageOutputs *out);

}  // namespace inkveil

#endif
