// The fault helper's allocator, put in front of the C library's (malloc, calloc, realloc and free
// of the helper's process all pass through it): it can fault inside an allocation while it holds
// a lock of its own, as a damaged heap makes the real allocator do, and it can refuse every
// allocation from a moment on. Not built with a sanitizer, which owns the allocator itself.
#pragma once

namespace test_allocator {

// False when the helper was built without it (under a sanitizer).
bool available();

// The next allocation takes the allocator's lock and faults (a null write) while it holds it;
// every allocation after that waits for the lock for good.
void fault_in_next_allocation();

// From now on, an allocation or a release writes "heap used after the fault" to standard error
// and ends the process with status 125.
void forbid_allocations();

inline constexpr int kAllocatedStatus = 125;

}  // namespace test_allocator
