// How many threads a pass may use (see parallel.h): as many as the
// processors the process may run on, up to kPassThreadsMax.
#include "base/parallel.h"

#include <sched.h>

#include <atomic>
#include <thread>

namespace inkveil {

namespace {
std::atomic<int> g_pass_limit{0};
}  // namespace

int pass_threads() {
    const int limit = g_pass_limit.load(std::memory_order_relaxed);
    if (limit > 0) return limit < kPassThreadsMax ? limit : kPassThreadsMax;
    // The processors this process may run on (a container or taskset can
    // give it fewer than the machine has), else the machine's count.
    unsigned hw = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) hw = static_cast<unsigned>(CPU_COUNT(&set));
    if (hw == 0) hw = std::thread::hardware_concurrency();
    if (hw == 0) return 1;
    return hw < static_cast<unsigned>(kPassThreadsMax) ? static_cast<int>(hw) : kPassThreadsMax;
}

void set_pass_threads(int threads) {
    g_pass_limit.store(threads > 0 ? threads : 0, std::memory_order_relaxed);
}

}  // namespace inkveil
