// The last-error text, one for each thread, so that operations may run on
// several threads at once and each caller reads its own message. Besides
// the tests' thread limit (base/parallel.h, an atomic that only tests and
// benchmarks set), the library has no mutable state outside a call; its
// tables are constants, built once where they are built at all. Helper
// threads of an operation write their messages elsewhere (ErrorSink).
//
// Outcome conventions, the same in every folder:
//   - A function that can fail returns an int: 0 for success and -1 for
//     failure, unless its header says otherwise. Where "nothing found" is an
//     ordinary answer the header says so (a search gives -1, a count 0).
//   - The public redactions answer 1 (file written) or 0 (failure), and the
//     count -1 for failure; those values exist only at the C interface and
//     in the operations just behind it (api/ops.h).
//   - The code that detects a failure writes ONE message with set_error;
//     every caller above it only passes its failure value up, and never
//     writes a second message over the first. A successful public
//     operation clears the text.
//   - Running out of memory is a failure like any other: a C allocation that
//     returns null, or a std::bad_alloc caught at the nearest place that
//     knows what was being built, becomes "out of memory <doing what>". No
//     exception ever leaves the library (api/api.cpp catches what is left).
//   - Messages are short phrases without a final full stop; where one tells
//     what was not done it follows an em dash (INKVEIL_DASH), as in "... could not
//     be decompressed — the text was not redacted".
#ifndef INKVEIL_BASE_ERROR_H
#define INKVEIL_BASE_ERROR_H

namespace inkveil {

constexpr int kErrSize = 1024;

// The em dash of the messages, in UTF-8. A macro, so that it joins the
// string literals of a format: "cannot do X " INKVEIL_DASH " no output".
#define INKVEIL_DASH "\xE2\x80\x94"

// Last-error text of the calling thread, NUL-terminated, empty when no
// error is recorded.
extern thread_local char g_err[kErrSize];

// Formats a message into g_err, replacing what was there. A message longer
// than 1023 bytes is cut (possibly inside a multi-byte character).
void set_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

inline void clear_error() { g_err[0] = '\0'; }

// Where a helper thread's messages go. g_err belongs to the thread that
// runs the operation; a thread that works beside it (base/parallel.h)
// keeps an ErrorSink alive, and set_error on that thread then writes into
// the sink's text instead. The operation's thread decides what of it, if
// anything, becomes the operation's message.
struct ErrorSink {
    char text[kErrSize];
    ErrorSink *outer;
    ErrorSink();
    ~ErrorSink();
    ErrorSink(const ErrorSink &) = delete;
    ErrorSink &operator=(const ErrorSink &) = delete;
};

}  // namespace inkveil

#endif
