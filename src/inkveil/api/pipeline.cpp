#include "api/error.h"
#include "api/ops.h"

namespace inkveil {

int apply_redaction(const char *input_path, const char *output_path, const char *search_text,
                    const Region *regions, int region_count, int red, int green, int blue) {
    (void)input_path, (void)output_path, (void)search_text, (void)regions, (void)region_count;
    (void)red, (void)green, (void)blue;
    set_error("not implemented");
    return 0;
}

}  // namespace inkveil
