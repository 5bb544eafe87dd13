#include "base/heap_block.h"

#include <atomic>

namespace pelmora {
namespace {
std::atomic<int> g_allocationsUntilFailure{0};
}

void FailNthAllocation(int n) {
    g_allocationsUntilFailure.store(n);
}

namespace detail {
bool ConsumeInjectedFailure() {
    int left = g_allocationsUntilFailure.load();
    while (left > 0) {
        if (g_allocationsUntilFailure.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
}
}  // namespace detail

}  // namespace pelmora
