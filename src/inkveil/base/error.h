// The last-error text: with the page tree's inline-kids flag, the only
// process-wide state besides the DEFLATE decoder's fixed tables.
//
// The code that detects a failure writes one message with set_error; every
// caller above it only passes its failure value up. A successful public
// operation clears the text.
#ifndef INKVEIL_BASE_ERROR_H
#define INKVEIL_BASE_ERROR_H

namespace inkveil {

constexpr int kErrSize = 1024;

// Last-error text, NUL-terminated, empty when no error is recorded.
extern char g_err[kErrSize];

// Formats a message into g_err, replacing what was there. A message longer
// than 1023 bytes is cut (possibly inside a multi-byte character).
void set_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

inline void clear_error() { g_err[0] = '\0'; }

}  // namespace inkveil

#endif
