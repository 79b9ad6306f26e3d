// Preloaded into meshconv by the end-to-end tests (LD_PRELOAD): the C library's allocator
// with a limit of ALLOCATION_QUOTA bytes of memory in use at once, as a job's memory limit
// (a cgroup, a scheduler's quota) sets it. An allocation that would go past it fails as when
// memory runs out; memory given back makes room again. glibc only: its allocator is reached
// under its own names, and each block tells its usable size.
#include <errno.h>
#include <malloc.h>
#include <stddef.h>
#include <stdlib.h>

#include <atomic>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<size_t> g_in_use{0};

size_t quota() {
    static const size_t bytes = [] {
        const char* text = getenv("ALLOCATION_QUOTA");
        return text != nullptr ? static_cast<size_t>(strtoull(text, nullptr, 10)) : static_cast<size_t>(-1);
    }();
    return bytes;
}

// Whether `size` more bytes stay within the quota.
bool fits(size_t size) {
    const size_t limit = quota();
    return size <= limit && g_in_use.load() <= limit - size;
}

void* taken(void* block) {
    if (block != nullptr) g_in_use += malloc_usable_size(block);
    return block;
}

void* refused() {
    errno = ENOMEM;
    return nullptr;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return fits(size) ? taken(__libc_malloc(size)) : refused(); }

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > static_cast<size_t>(-1) / size) return refused();
    return fits(count * size) ? taken(__libc_calloc(count, size)) : refused();
}

void free(void* block) {
    if (block == nullptr) return;
    g_in_use -= malloc_usable_size(block);
    __libc_free(block);
}

void* realloc(void* block, size_t size) {
    if (block == nullptr) return malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const size_t before = malloc_usable_size(block);
    if (size > before && !fits(size - before)) return refused();
    void* moved = __libc_realloc(block, size);
    if (moved == nullptr) return nullptr;
    g_in_use -= before;
    g_in_use += malloc_usable_size(moved);
    return moved;
}

void* memalign(size_t alignment, size_t size) { return fits(size) ? taken(__libc_memalign(alignment, size)) : refused(); }

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* block = memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

}  // extern "C"
