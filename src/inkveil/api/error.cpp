// The last-error text and the inline-kids flag. set_error is the one way a
// message is written: a bounded print that replaces the whole text, so a
// message longer than the buffer is cut and the text stays terminated.
#include "api/error.h"

#include <cstdarg>
#include <cstdio>

namespace inkveil {

char g_err[kErrSize];
int g_inline_kids;

void set_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(g_err, sizeof g_err, fmt, ap);
    va_end(ap);
}

}  // namespace inkveil
