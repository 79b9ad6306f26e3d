// Stack walking with the system's symbol support (StackWalk64 for x64), and module lookup by
// code address through the memory manager.
#include "platform/stack_walk.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <imagehlp.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform {
namespace {

using CaptureContext = VOID(WINAPI*)(PCONTEXT);

// Looked up by name: the import libraries of every toolchain do not carry it.
CaptureContext capture_context_routine() {
    HMODULE ntdll = GetModuleHandleA("NTDLL.DLL");
    if (ntdll == nullptr) return nullptr;
    return reinterpret_cast<CaptureContext>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlCaptureContext")));
}

AddressMode mode_of(ADDRESS_MODE mode) {
    switch (mode) {
        case AddrMode1616: return AddressMode::Mode1616;
        case AddrMode1632: return AddressMode::Mode1632;
        case AddrModeReal: return AddressMode::Real;
        default: return AddressMode::Flat;
    }
}

FrameAddress address_of(const ADDRESS64& address) { return {address.Offset, address.Segment, mode_of(address.Mode)}; }

StackFrame frame_of(const STACKFRAME64& walked) {
    StackFrame frame;
    frame.pc = address_of(walked.AddrPC);
    frame.return_address = address_of(walked.AddrReturn);
    frame.frame = address_of(walked.AddrFrame);
    frame.stack = address_of(walked.AddrStack);
    for (int i = 0; i < 4; ++i) frame.params[i] = walked.Params[i];
    return frame;
}

// Walks from `context`, which StackWalk64 updates frame by frame.
void walk_from(CONTEXT& context, FrameVisitor visit, void* state) {
    HANDLE process = GetCurrentProcess();
    HANDLE thread = GetCurrentThread();
    STACKFRAME64 walked{};
    walked.AddrPC.Offset = context.Rip;
    walked.AddrPC.Mode = AddrModeFlat;
    walked.AddrFrame.Offset = context.Rbp;
    walked.AddrFrame.Mode = AddrModeFlat;
    walked.AddrStack.Offset = context.Rsp;
    walked.AddrStack.Mode = AddrModeFlat;
    while (StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, thread, &walked, &context, nullptr, SymFunctionTableAccess64,
                       SymGetModuleBase64, nullptr)) {
        if (!visit(frame_of(walked), state)) break;
    }
}

bool count_frame(const StackFrame&, void* state) {
    ++*static_cast<int*>(state);
    return true;
}

// 0: not yet, 1: being prepared, 2: prepared.
std::atomic<int> g_preparation{0};
bool g_symbols_ready = false;

}  // namespace

void prepare_stack_walk() {
    int expected = 0;
    if (!g_preparation.compare_exchange_strong(expected, 1)) return;
    // Every loaded module is made known to the walker, but symbol files are looked for only
    // when asked for, which the listing never does: a symbol path in the environment (a
    // symbol server, say) costs the report nothing, and no prompt or dialog can appear.
    SymSetOptions(SymGetOptions() | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS);
    // No search path of our own; the modules of the whole process. Initialised once for the
    // run and never cleaned up: a filter handling a fault must not set up the symbol support.
    g_symbols_ready = SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
    g_preparation.store(2);
    // A first walk and a module look-up do the rest of the lazy work.
    int frames = 0;
    walk_stack(nullptr, count_frame, &frames);
    char name[MAX_PATH];
    module_file_name(reinterpret_cast<std::uintptr_t>(&prepare_stack_walk), name);
}

bool walk_stack(const FaultRecord* fault, FrameVisitor visit, void* state) {
    if (g_preparation.load() == 0) prepare_stack_walk();
    if (g_preparation.load() != 2 || !g_symbols_ready) return false;
    // A fault is walked from its own context only: without it there is nowhere to start.
    CONTEXT context{};
    bool started = true;
    if (fault != nullptr) {
        if (fault->context != nullptr) {
            context = *static_cast<const CONTEXT*>(fault->context);
        } else {
            started = false;
        }
    } else if (CaptureContext capture = capture_context_routine()) {
        capture(&context);
    } else {
        started = false;
    }
    if (started) walk_from(context, visit, state);
    return started;
}

std::string_view module_file_name(std::uint64_t address, std::span<char> storage) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &region, sizeof region) == 0 ||
        region.AllocationBase == nullptr) {
        return {};
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::string_view name(path, length);
    const std::size_t separator = name.find_last_of("\\/");
    if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
    const std::size_t copied = std::min(name.size(), storage.size());
    std::memcpy(storage.data(), name.data(), copied);
    return {storage.data(), copied};
}

}  // namespace platform
