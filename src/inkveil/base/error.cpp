// The last-error text. set_error is the one way a
// message is written: a bounded print that replaces the whole text, so a
// message longer than the buffer is cut and the text stays terminated.
#include "base/error.h"

#include <cstdarg>
#include <cstdio>

namespace inkveil {

thread_local char g_err[kErrSize];

namespace {
thread_local ErrorSink *t_sink = nullptr;
}  // namespace

ErrorSink::ErrorSink() : outer(t_sink) {
    text[0] = '\0';
    t_sink = this;
}

ErrorSink::~ErrorSink() { t_sink = outer; }

void set_error(const char *fmt, ...) {
    char *to = t_sink != nullptr ? t_sink->text : g_err;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(to, kErrSize, fmt, ap);
    va_end(ap);
}

}  // namespace inkveil
