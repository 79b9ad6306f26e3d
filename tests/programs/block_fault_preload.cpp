// Preloaded into meshconv by the end-to-end tests (LD_PRELOAD): a processor fault (a write
// through a null pointer) on a thread of the buffered conversion in blocks, never on the
// process's first thread. BLOCK_FAULT_IN names the function that faults, at its
// BLOCK_FAULT_AFTER-th call on such a thread:
//  - memchr, which the reading thread calls for every line it finds in a block;
//  - memcpy, which the workers call for every line they read from a copy (every line of an
//    export whose lines end with CR); the reading thread calls it once a block.
// It faults once: the report of the fault may call it again on the same thread.
#include <stddef.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local long calls = 0;

// string.h is not included: its C++ declarations of memchr would clash with the one here.
bool same_text(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}
int faulted = 0;

// Not instrumented: under the sanitizers the store must reach the processor as a fault.
__attribute__((no_sanitize("address", "undefined"))) void fault_if_due(const char* function) {
    if (__atomic_load_n(&faulted, __ATOMIC_RELAXED) != 0 || syscall(SYS_gettid) == getpid()) return;
    const char* in = getenv("BLOCK_FAULT_IN");
    if (in == nullptr || !same_text(in, function)) return;
    const char* after = getenv("BLOCK_FAULT_AFTER");
    if (++calls < (after != nullptr ? atol(after) : 1)) return;
    if (__atomic_exchange_n(&faulted, 1, __ATOMIC_SEQ_CST) == 0) *static_cast<volatile int*>(nullptr) = 0;
}

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void* memchr(const void* bytes, int value, size_t size) {
    fault_if_due("memchr");
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (at[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(at + i);
    }
    return nullptr;
}

// Byte by byte through volatile pointers, which no compiler turns back into a call of memcpy.
extern "C" __attribute__((no_sanitize("address", "undefined"))) void* memcpy(void* to, const void* from, size_t size) {
    fault_if_due("memcpy");
    volatile unsigned char* out = static_cast<volatile unsigned char*>(to);
    const volatile unsigned char* in = static_cast<const volatile unsigned char*>(from);
    for (size_t i = 0; i < size; ++i) out[i] = in[i];
    return to;
}
