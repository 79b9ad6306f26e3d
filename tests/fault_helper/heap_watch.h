// The fault helper's watch on the heap and the system's locks in a Windows process, the
// counterpart of its allocator on glibc: ntdll's heap entry points and its blocking lock
// acquisitions are rewritten in the helper's own process, so that from the moment the watch
// starts the first call of any of them writes its name to standard error and ends the process
// with status 125.
//
// Watched: RtlAllocateHeap, RtlReAllocateHeap, RtlFreeHeap of a block (freeing nothing is
// allowed), RtlLockHeap, RtlEnterCriticalSection, RtlAcquireSRWLockExclusive and
// RtlAcquireSRWLockShared; every route to the heap or to such a lock (HeapAlloc, the C
// runtime's malloc, the loader's and the process environment block's locks) ends in one of them.
// The try-acquisitions stay free.
#pragma once

namespace heap_watch {

// Makes the entry points writable and checks that each has room for the rewrite. False when
// the watch cannot be set (not Windows, or an entry point shorter than the rewrite).
bool prepare();

// From now on, every watched call ends the process. Uses neither the heap nor a lock itself.
void start();

inline constexpr int kUsedStatus = 125;

}  // namespace heap_watch
