// The seven exported functions. Each checks its arguments in a fixed order,
// hands the work to the pipeline or the counter, and makes sure nothing but
// a result value leaves the library: an exception (in practice only running
// out of memory inside a standard container) becomes a failure with a
// message.
#include <cmath>
#include <new>

#include "base/error.h"
#include "api/ops.h"
#include "inkveil.h"

#define INKVEIL_EXPORT extern "C" __attribute__((visibility("default")))

using namespace inkveil;

namespace {

template <typename F>
int guarded(int failure, F &&f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
    } catch (...) {
        set_error("internal error");
    }
    return failure;
}

}  // namespace

INKVEIL_EXPORT int inkveil_init(void) {
    clear_error();
    return 1;
}

INKVEIL_EXPORT void inkveil_cleanup(void) { clear_error(); }

INKVEIL_EXPORT int inkveil_text(const char *input_path, const char *output_path,
                                const char *search_text, int red, int green, int blue) {
    if (search_text == nullptr || search_text[0] == '\0') {
        set_error("search_text cannot be empty");
        return 0;
    }
    return guarded(0, [&] {
        return apply_redaction(input_path, output_path, search_text, nullptr, 0, red, green, blue);
    });
}

INKVEIL_EXPORT int inkveil_region(const char *input_path, const char *output_path, int page,
                                  float x, float y, float width, float height, int red,
                                  int green, int blue) {
    if (page <= 0) {
        set_error("page number must be >= 1 (got %d)", page);
        return 0;
    }
    if (!(width > 0) || !(height > 0)) {
        set_error("invalid region dimensions: width and height must be positive");
        return 0;
    }
    // An infinite or NaN value would be painted as "inf" or "nan", which is
    // no number in a content stream: the cover would be lost.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
        set_error("invalid region: position and size must be finite numbers");
        return 0;
    }
    Region r{static_cast<float>(page), x, y, width, height};
    return guarded(0, [&] {
        return apply_redaction(input_path, output_path, nullptr, &r, 1, red, green, blue);
    });
}

INKVEIL_EXPORT int inkveil_regions(const char *input_path, const char *output_path,
                                   const Region *regions, int region_count, int red, int green,
                                   int blue) {
    if (regions == nullptr && region_count > 0) {
        set_error("NULL regions pointer with count > 0");
        return 0;
    }
    if (region_count <= 0) {
        set_error("region_count must be > 0 (got %d)", region_count);
        return 0;
    }
    return guarded(0, [&] {
        return apply_redaction(input_path, output_path, nullptr, regions, region_count, red,
                               green, blue);
    });
}

INKVEIL_EXPORT int inkveil_count_matches(const char *input_path, const char *search_text) {
    return guarded(-1, [&] { return count_matches(input_path, search_text); });
}

INKVEIL_EXPORT const char *inkveil_last_error(void) { return g_err; }
