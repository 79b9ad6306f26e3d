// Locks of the process held by a second thread of the fault helper, as a thread inside an
// allocation, a library load or the C runtime's exit holds them when another thread faults.
#pragma once

#include <string_view>

namespace held_locks {

// Takes the lock and keeps it (returning or not); false when it cannot be had.
using Take = bool (*)();

// Windows: "process-heap" (HeapLock of the process heap, as HeapAlloc holds it), "loader-lock"
// (LdrLockLoaderLock), "exit-lock" (the C runtime's lock of its exit routines, held by a
// thread inside exit(), which atexit waits for), "crt-heap" (HeapLock of the C runtime's malloc
// heap). POSIX: "loader-lock" (a thread inside dlopen of a library whose constructor never
// returns), "loader-list-lock" (a thread inside a dl_iterate_phdr callback that never
// returns). nullptr for any other name.
Take find(std::string_view name);

// Starts a thread that takes the lock and keeps it until the process ends; returns once it has
// the lock. False when the thread could not take it.
bool hold_on_second_thread(Take take);

}  // namespace held_locks
