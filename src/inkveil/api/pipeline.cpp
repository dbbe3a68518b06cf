// The redaction pipeline: load, check the regions, then (arriving with the
// writer) redact pages and forms, sanitise, write and verify.
#include "api/error.h"
#include "api/ops.h"
#include "pdf/loader.h"

namespace inkveil {

// Reports the no-pages failure of a loaded document: the inline page
// dictionaries message when the page-tree walk met one, else the plain one.
void report_no_pages(const char *input_path) {
    if (g_inline_kids) {
        g_inline_kids = 0;
        set_error("page tree uses inline page dictionaries in /Kids \xE2\x80\x94 pages must be "
                  "indirect objects: %s",
                  input_path);
    } else {
        set_error("PDF has no pages: %s", input_path);
    }
}

// Truncates a region's page toward zero without leaving int's range (a
// float beyond it, or NaN, names no page).
int region_page(float page) {
    if (!(page > -2147483648.0f && page < 2147483648.0f)) return 0;
    return static_cast<int>(page);
}

int apply_redaction(const char *input_path, const char *output_path, const char *search_text,
                    const Region *regions, int region_count, int red, int green, int blue) {
    (void)red, (void)green, (void)blue;
    if (input_path == nullptr || output_path == nullptr) {
        set_error("NULL path argument");
        return 0;
    }
    if (search_text != nullptr && search_text[0] == '\0') {
        set_error("search_text cannot be empty");
        return 0;
    }
    Document doc;
    if (doc_load(input_path, &doc) < 0) return 0;
    if (doc.page_count < 1) {
        report_no_pages(input_path);
        return 0;
    }
    if (regions != nullptr) {
        for (int i = 0; i < region_count; i++) {
            int page = region_page(regions[i].page);
            if (page < 1 || page > doc.page_count) {
                set_error("page %d in regions[%ld] is out of range (document has %ld pages)", page,
                          static_cast<long>(i), static_cast<long>(doc.page_count));
                return 0;
            }
            if (!(regions[i].width > 0) || !(regions[i].height > 0)) {
                set_error("region %ld has invalid non-positive dimensions: %.2fx%.2f",
                          static_cast<long>(i), static_cast<double>(regions[i].width),
                          static_cast<double>(regions[i].height));
                return 0;
            }
        }
    }
    set_error("redaction is not implemented yet: nothing was written");
    return 0;
}

}  // namespace inkveil
