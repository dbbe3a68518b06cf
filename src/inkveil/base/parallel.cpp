// How many threads a pass may use (see parallel.h).
#include "base/parallel.h"

#include <atomic>
#include <thread>

namespace inkveil {

namespace {
std::atomic<int> g_pass_limit{0};
}  // namespace

int pass_threads() {
    const int limit = g_pass_limit.load(std::memory_order_relaxed);
    if (limit > 0) return limit < kPassThreadsMax ? limit : kPassThreadsMax;
    const unsigned hw = std::thread::hardware_concurrency();
    if (hw == 0) return 1;
    return hw < static_cast<unsigned>(kPassThreadsMax) ? static_cast<int>(hw) : kPassThreadsMax;
}

void set_pass_threads(int threads) {
    g_pass_limit.store(threads > 0 ? threads : 0, std::memory_order_relaxed);
}

}  // namespace inkveil
