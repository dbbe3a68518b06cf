// A pass over the pages of a document on helper threads (base/parallel.h),
// each helper with what it needs to work beside the operation's thread: an
// ErrorSink for its messages, and a decoding budget of its own, its share
// of what the document has left (DecodeBudget), for all its pages.
// What a helper produced is the caller's to take in page order afterwards;
// a page a helper did not finish is the caller's to read again in order.
#ifndef INKVEIL_DECODE_HELPER_PASS_H
#define INKVEIL_DECODE_HELPER_PASS_H

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/parallel.h"
#include "decode/filter.h"

namespace inkveil {

// Calls page(worker, p) for the pages p of [0, count), chunk at a time, on
// workers threads (the caller's among them), each worker with share left
// to decode for all its pages. A call that returns false or throws stops
// its worker for good: stopped[worker] (workers bytes, zero on entry) is set, and the pages it
// would still have taken are left undone. page's results of a stopped
// worker are not to be used.
template <class Page>
void helper_pass(int64_t count, int64_t chunk, int workers, int64_t share, uint8_t *stopped,
                 Page &&page) {
    // What each worker has left of its share, carried from chunk to chunk:
    // one share for the whole pass, not one a page or a chunk, so that what
    // a helper decodes that is not charged to the document (the fonts it
    // reads again) stays bounded by it, however many pages ask.
    std::vector<int64_t> left_of(static_cast<size_t>(workers > 0 ? workers : 1), share);
    parallel_chunks(count, chunk, workers, [&](int worker, int64_t begin, int64_t end) {
        ErrorSink sink;
        DecodeBudget left(left_of[static_cast<size_t>(worker)]);
        for (int64_t p = begin; p < end && !stopped[worker]; p++) {
            bool ok = false;
            try {
                ok = page(worker, p);
            } catch (...) {
                ok = false;
            }
            if (!ok) stopped[worker] = 1;
        }
        left_of[static_cast<size_t>(worker)] = left.left;
    });
}

}  // namespace inkveil

#endif
