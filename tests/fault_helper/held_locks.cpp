#include "fault_helper/held_locks.h"

#if !defined(_WIN32)

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace held_locks {
namespace {

// The holding thread writes one byte here once it holds the lock ('r'), or when it could not
// take it ('n').
int g_ready[2] = {-1, -1};
Take g_take = nullptr;

void say(char byte) {
    if (write(g_ready[1], &byte, 1) != 1) std::_Exit(123);
}

// The library's constructor says it runs, then never returns: dlopen keeps the lock.
bool take_loader_lock() {
#if defined(MESHCONV_LATER_LIBRARY)
    dlopen(MESHCONV_LATER_LIBRARY, RTLD_NOW);
#endif
    return false;
}

int stay(dl_phdr_info*, std::size_t, void*) {
    say('r');
    for (;;) pause();
}

// dl_iterate_phdr holds the lock of the loader's list of objects while its callback runs.
bool take_loader_list_lock() {
    dl_iterate_phdr(stay, nullptr);
    return false;
}

void* hold(void*) {
    if (!g_take()) say('n');
    return nullptr;
}

}  // namespace

Take find(std::string_view name) {
    if (name == "loader-lock") return take_loader_lock;
    if (name == "loader-list-lock") return take_loader_list_lock;
    return nullptr;
}

bool hold_on_second_thread(Take take) {
    g_take = take;
    if (pipe(g_ready) != 0) return false;
    if (setenv("MESHCONV_TEST_READY_FD", std::to_string(g_ready[1]).c_str(), 1) != 0) return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, hold, nullptr) != 0) return false;
    char byte = 'n';
    if (read(g_ready[0], &byte, 1) != 1) return false;
    return byte == 'r';
}

}  // namespace held_locks

#else

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace held_locks {
namespace {

template <typename Routine>
Routine routine(const char* module, const char* name) {
    HMODULE handle = GetModuleHandleA(module);
    return handle == nullptr ? nullptr : reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

bool take_process_heap() { return HeapLock(GetProcessHeap()) != FALSE; }

bool take_loader_lock() {
    using Lock = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
    const auto lock = routine<Lock>("ntdll.dll", "LdrLockLoaderLock");
    ULONG_PTR cookie = 0;
    return lock != nullptr && lock(0, nullptr, &cookie) >= 0;
}

struct Holding {
    Take take = nullptr;
    HANDLE ready = nullptr;
    bool held = false;
};

// Lives as long as the process: the holding thread uses it.
Holding g_holding;

void have_it() {
    g_holding.held = true;
    SetEvent(g_holding.ready);
    for (;;) Sleep(INFINITE);
}

// The C runtime runs the exit routines with its exit lock held (atexit takes the same lock to
// add one): the thread ends the process with exit() and stays in the routine added last.
bool take_exit_lock() {
    if (std::atexit(have_it) != 0) return false;
    std::exit(0);
}

bool take_runtime_heap() {
    using HeapHandle = std::intptr_t(__cdecl*)();
    const auto heap = routine<HeapHandle>("msvcrt.dll", "_get_heap_handle");
    return heap != nullptr && HeapLock(reinterpret_cast<HANDLE>(heap())) != FALSE;
}

DWORD WINAPI hold(void*) {
    if (g_holding.take()) have_it();
    SetEvent(g_holding.ready);
    return 0;
}

}  // namespace

Take find(std::string_view name) {
    if (name == "process-heap") return take_process_heap;
    if (name == "loader-lock") return take_loader_lock;
    if (name == "exit-lock") return take_exit_lock;
    if (name == "crt-heap") return take_runtime_heap;
    return nullptr;
}

bool hold_on_second_thread(Take take) {
    g_holding.take = take;
    g_holding.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_holding.ready == nullptr) return false;
    HANDLE thread = CreateThread(nullptr, 0, hold, nullptr, 0, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(g_holding.ready, INFINITE);
    return g_holding.held;
}

}  // namespace held_locks

#endif
