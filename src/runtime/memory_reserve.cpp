#include "runtime/memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>


namespace runtime {
namespace {

// Room for a few exceptions and for the report of the failure.
constexpr std::size_t kReserveSize = 64 * 1024;

std::atomic<void*> g_reserve{nullptr};

// The new-handler: runs when an allocation fails, which is then tried again. Once the reserve
// is gone (also when another thread took it first) the failure is thrown.
void give_back_reserve() {
    std::set_new_handler(nullptr);
    void* reserve = g_reserve.exchange(nullptr);
    if (reserve == nullptr) throw std::bad_alloc();
    std::free(reserve);
}

}  // namespace

bool hold_memory_reserve() {
    void* reserve = std::malloc(kReserveSize);
    if (reserve == nullptr) return false;
    g_reserve.store(reserve);
    std::set_new_handler(give_back_reserve);
    return true;
}

}  // namespace runtime
