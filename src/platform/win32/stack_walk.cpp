// Stack walking with the system's symbol support (StackWalk64 for x64), and module lookup by
// code address in a table of the modules taken at the start of the run.
#include "platform/stack_walk.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <imagehlp.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/module_table.h"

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

// The module names come from the table of the modules of the process at the start of the run
// (platform/module_table.h): GetModuleFileNameA takes the loader's lock and memory from the
// process heap, either of which another thread may hold while a fault is handled. The program
// loads no module after the start.

void take_module_table() {
    HANDLE process = GetCurrentProcess();
    HMODULE handles[module_table::kCapacity];
    DWORD needed = 0;
    if (!EnumProcessModules(process, handles, sizeof handles, &needed)) return;
    const std::size_t count = std::min<std::size_t>(needed / sizeof(HMODULE), module_table::kCapacity);
    for (std::size_t i = 0; i < count; ++i) {
        MODULEINFO info{};
        char name[MAX_PATH];
        if (!GetModuleInformation(process, handles[i], &info, sizeof info)) continue;
        // The file name without its folders, whatever the length of the path.
        const DWORD length = GetModuleBaseNameA(process, handles[i], name, MAX_PATH);
        if (length == 0) continue;
        const auto base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        if (!module_table::add(base, base + info.SizeOfImage, {name, length})) break;
    }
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
    // After the symbol support, which may have brought modules of its own.
    take_module_table();
    g_preparation.store(2);
    // A first walk does the rest of the walker's lazy work.
    int frames = 0;
    walk_stack(nullptr, count_frame, &frames);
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
    if (g_preparation.load() == 0) prepare_stack_walk();
    // The table is whole once the preparation is done.
    if (g_preparation.load() != 2) return {};
    if (const auto name = module_table::name_at(address)) return module_table::copy(*name, storage);
    // Outside every module of the start: an image mapped since then, or no module at all.
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &region, sizeof region) == 0 ||
        region.AllocationBase == nullptr || region.Type != MEM_IMAGE) {
        return {};
    }
    return module_table::copy(module_table::kLoadedLater, storage);
}

}  // namespace platform
