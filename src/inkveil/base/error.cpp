// The last-error text. set_error is the one way a
// message is written: a bounded print that replaces the whole text, so a
// message longer than the buffer is cut and the text stays terminated.
#include "base/error.h"

#include <cstdarg>
#include <cstdio>

namespace inkveil {

char g_err[kErrSize];

void set_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(g_err, sizeof g_err, fmt, ap);
    va_end(ap);
}

}  // namespace inkveil
