#include "fault_helper/test_allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "fault_helper/fault_raisers.h"

#if defined(__GLIBC__)
#include <unistd.h>
#endif

// glibc lets a program replace its allocator and still reach its own under these names. A
// sanitizer's runtime replaces it itself and must see every block.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)

namespace test_allocator {
bool available() { return false; }
void fault_in_next_allocation() {}
void forbid_allocations() {}
}  // namespace test_allocator

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}

namespace test_allocator {
namespace {

enum Mode { kPassOn, kFaultNext, kForbidden };

std::atomic<int> g_mode{kPassOn};
std::atomic<bool> g_lock{false};

// The lock every allocation takes, as the C library's arena lock; a waiter never gives up.
void lock() {
    while (g_lock.exchange(true, std::memory_order_acquire)) {
        ::usleep(1000);
    }
}

void unlock() { g_lock.store(false, std::memory_order_release); }

// Called on every allocation, with the lock held.
void on_allocation() {
    const int mode = g_mode.load();
    if (mode == kForbidden) {
        static constexpr char kText[] = "heap used after the fault\r\n";
        (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
        ::_exit(kAllocatedStatus);
    }
    if (mode == kFaultNext) {
        g_mode.store(kPassOn);
        fault_raisers::null_write();  // returns never: the lock stays held
    }
}

}  // namespace

bool available() { return true; }
void fault_in_next_allocation() { g_mode.store(kFaultNext); }
void forbid_allocations() { g_mode.store(kForbidden); }

}  // namespace test_allocator

using test_allocator::lock;
using test_allocator::on_allocation;
using test_allocator::unlock;

extern "C" {

void* malloc(std::size_t size) {
    lock();
    on_allocation();
    void* block = __libc_malloc(size);
    unlock();
    return block;
}

void* calloc(std::size_t count, std::size_t size) {
    lock();
    on_allocation();
    void* block = __libc_calloc(count, size);
    unlock();
    return block;
}

void* realloc(void* block, std::size_t size) {
    lock();
    on_allocation();
    void* moved = __libc_realloc(block, size);
    unlock();
    return moved;
}

// Freeing takes the lock too (a fault path that frees waits like one that allocates).
void free(void* block) {
    if (block == nullptr) return;
    lock();
    if (test_allocator::g_mode.load() == test_allocator::kForbidden) on_allocation();
    __libc_free(block);
    unlock();
}

}  // extern "C"

#endif
