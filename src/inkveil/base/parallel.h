// Work shared out over a few threads: the items of a pass (the pages of a
// document, say) in chunks, taken in order from one counter by the
// caller's thread and its helpers. What each chunk produces is the
// caller's to keep apart (one slot per item or per worker); the pass only
// guarantees that every chunk runs exactly once and that all of them have
// finished when it returns.
//
// Helpers cost tens of microseconds to start, so a pass is worth its
// threads only when its chunks are; callers run small passes on their own
// thread (workers = 1 starts none).
#ifndef INKVEIL_BASE_PARALLEL_H
#define INKVEIL_BASE_PARALLEL_H

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace inkveil {

// Most threads one pass runs on, the caller's own included.
constexpr int kPassThreadsMax = 16;

// The threads a pass may use: the processors the process may run on, at
// most kPassThreadsMax, or the limit set_pass_threads gave.
int pass_threads();

// Limits later passes to threads threads (1: the caller's own alone), or
// lifts the limit (0). For tests and benchmarks, which compare the results
// of one thread and of many; not meant to change while a pass runs.
void set_pass_threads(int threads);

// The workers a pass over count items should use: one per min_per_worker
// items, at least 1, at most threads.
inline int pass_workers(int64_t count, int64_t min_per_worker, int threads) {
    if (min_per_worker < 1) min_per_worker = 1;
    const int64_t want = count / min_per_worker;
    if (want < 1) return 1;
    return want < threads ? static_cast<int>(want) : threads;
}

// Calls work(worker, begin, end) for the consecutive chunks [begin, end) of
// [0, count), chunk items each (the last may be shorter), every chunk once,
// with worker < workers naming the thread that runs it (0 is the caller's).
// A helper that cannot be started (no memory, no thread) leaves its chunks
// to the others. work must not throw. Returns when every chunk is done.
template <class Work>
void parallel_chunks(int64_t count, int64_t chunk, int workers, Work &&work) {
    if (chunk < 1) chunk = 1;
    std::atomic<int64_t> next{0};
    auto run = [&](int worker) {
        for (;;) {
            const int64_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= count) return;
            const int64_t end = count - begin < chunk ? count : begin + chunk;
            work(worker, begin, end);
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(workers > 1 ? static_cast<size_t>(workers - 1) : 0);
        for (int w = 1; w < workers; w++) helpers.emplace_back(run, w);
    } catch (...) {
        // Those that started share the chunks with this thread.
    }
    run(0);
    for (std::thread &t : helpers) t.join();
}

}  // namespace inkveil

#endif
