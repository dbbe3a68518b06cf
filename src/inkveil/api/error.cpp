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
