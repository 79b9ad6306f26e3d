#include "fault_helper/heap_watch.h"

#if !defined(_WIN32)

namespace heap_watch {
bool prepare() { return false; }
void start() {}
}  // namespace heap_watch

#else

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace heap_watch {
namespace {

std::atomic<bool> g_tripped{false};

// Nothing here may depend on the heap: the name is a view of a literal, and WriteFile goes around
// the C runtime's buffers. exchange() lets only the first caller write, so a watched call made by
// WriteFile cannot recurse.
[[noreturn]] void tripped(std::string_view name) {
    // A watched call made by the writing below ends the process at once.
    if (!g_tripped.exchange(true)) {
        HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        DWORD written = 0;
        WriteFile(err, name.data(), static_cast<DWORD>(name.size()), &written, nullptr);
        static constexpr char kText[] = " called after the fault\r\n";
        WriteFile(err, kText, sizeof kText - 1, &written, nullptr);
    }
    // Unlike exit(), this runs no exit handlers or library detach code, which could enter the
    // watched functions again.
    TerminateProcess(GetCurrentProcess(), kUsedStatus);
    for (;;) Sleep(INFINITE);
}

// Each stands in for its entry point with the same arguments; none returns but the release of
// nothing.
void* WINAPI on_allocate(HANDLE, ULONG, SIZE_T) { tripped("RtlAllocateHeap"); }
void* WINAPI on_reallocate(HANDLE, ULONG, void*, SIZE_T) { tripped("RtlReAllocateHeap"); }
BOOLEAN WINAPI on_free(HANDLE, ULONG, void* block) {
    if (block == nullptr) return TRUE;
    tripped("RtlFreeHeap");
}
BOOLEAN WINAPI on_lock_heap(HANDLE) { tripped("RtlLockHeap"); }
LONG WINAPI on_enter_critical_section(void*) { tripped("RtlEnterCriticalSection"); }
void WINAPI on_acquire_exclusive(void*) { tripped("RtlAcquireSRWLockExclusive"); }
void WINAPI on_acquire_shared(void*) { tripped("RtlAcquireSRWLockShared"); }

struct Watched {
    const char* name;
    void* replacement;
    // Null until prepare() finds the address; start() writes through it unchecked.
    unsigned char* entry = nullptr;
};

Watched g_watched[] = {
    {"RtlAllocateHeap", reinterpret_cast<void*>(&on_allocate)},
    {"RtlReAllocateHeap", reinterpret_cast<void*>(&on_reallocate)},
    {"RtlFreeHeap", reinterpret_cast<void*>(&on_free)},
    {"RtlLockHeap", reinterpret_cast<void*>(&on_lock_heap)},
    {"RtlEnterCriticalSection", reinterpret_cast<void*>(&on_enter_critical_section)},
    {"RtlAcquireSRWLockExclusive", reinterpret_cast<void*>(&on_acquire_exclusive)},
    {"RtlAcquireSRWLockShared", reinterpret_cast<void*>(&on_acquire_shared)},
};

// movabs rax, replacement; jmp rax. rax carries no argument, so the replacement gets the
// entry point's own.
constexpr std::size_t kRewriteSize = 12;

// True when no other export of the module begins within the rewrite's bytes from `entry`.
bool room_for_rewrite(const unsigned char* base, const unsigned char* entry) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Without an export table the room cannot be checked, so the answer is no.
    if (directory.VirtualAddress == 0) return false;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    const std::uintptr_t at = static_cast<std::uintptr_t>(entry - base);
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) {
        const std::uintptr_t other = functions[i];
        // Both are offsets from the module base. For an entry at 0x1000, an export at 0x1008 rules
        // the rewrite out, one at 0x100C does not, and an alias at 0x1000 itself is accepted.
        if (other > at && other < at + kRewriteSize) return false;
    }
    return true;
}

}  // namespace

bool prepare() {
    auto* ntdll = reinterpret_cast<unsigned char*>(GetModuleHandleA("ntdll.dll"));
    if (ntdll == nullptr) return false;
    for (Watched& watched : g_watched) {
        watched.entry = reinterpret_cast<unsigned char*>(reinterpret_cast<void*>(GetProcAddress(
            reinterpret_cast<HMODULE>(ntdll), watched.name)));
        if (watched.entry == nullptr || !room_for_rewrite(ntdll, watched.entry)) return false;
        DWORD previous = 0;
        // The pages stay writable because start() writes to them later, and executable because
        // their code is still in use until then. A failure partway leaves earlier entries
        // unprotected but their code unchanged.
        if (!VirtualProtect(watched.entry, kRewriteSize, PAGE_EXECUTE_READWRITE, &previous)) return false;
    }
    return true;
}

void start() {
    for (Watched& watched : g_watched) {
        unsigned char rewrite[kRewriteSize] = {0x48, 0xB8};
        const auto target = reinterpret_cast<std::uintptr_t>(watched.replacement);
        std::memcpy(rewrite + 2, &target, sizeof target);
        rewrite[10] = 0xFF;
        rewrite[11] = 0xE0;
        std::memcpy(watched.entry, rewrite, kRewriteSize);
    }
}

}  // namespace heap_watch

#endif
