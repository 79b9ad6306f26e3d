// Preloaded into meshconv by the end-to-end tests (LD_PRELOAD): memchr, which the thread that
// reads the export's blocks calls for every line it finds, raises a processor fault (a write
// through a null pointer) at its READING_FAULT_AFTER-th call on any thread but the process's
// first. The conversion's own thread, which calls it too, is never the one that faults. It faults once:
// the report of the fault may call it again on the same thread.
#include <stddef.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long fault_after() {
    const char* text = getenv("READING_FAULT_AFTER");
    return text != nullptr ? atol(text) : 1;
}

thread_local long calls = 0;
volatile int faulted = 0;

}  // namespace

// Not instrumented: under the sanitizers the store must reach the processor as a fault.
extern "C" __attribute__((no_sanitize("address", "undefined"))) void* memchr(const void* bytes, int value, size_t size) {
    if (faulted == 0 && syscall(SYS_gettid) != getpid() && ++calls >= fault_after() &&
        __atomic_exchange_n(&faulted, 1, __ATOMIC_SEQ_CST) == 0) {
        *static_cast<volatile int*>(nullptr) = 0;
    }
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (at[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(at + i);
    }
    return nullptr;
}
