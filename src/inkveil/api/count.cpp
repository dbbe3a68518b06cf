#include "api/error.h"
#include "api/ops.h"

namespace inkveil {

int count_matches(const char *input_path, const char *search_text) {
    (void)input_path, (void)search_text;
    set_error("not implemented");
    return -1;
}

}  // namespace inkveil
