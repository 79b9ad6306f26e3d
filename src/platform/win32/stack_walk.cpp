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

// The modules of the process as they were at the start of the run: where each lies and its
// file name. A listing made while a fault is handled looks names up here, because
// GetModuleFileNameA takes the loader's lock and memory from the process heap, either of which
// another thread may hold. The program loads no module after the start.
struct Module {
    std::uintptr_t base = 0;
    std::size_t size = 0;
    std::uint32_t name_at = 0;      // in g_module_names
    std::uint32_t name_length = 0;
};
constexpr std::size_t kMaxModules = 1024;
constexpr std::size_t kModuleNameRoom = 64 * 1024;
Module g_modules[kMaxModules];
char g_module_names[kModuleNameRoom];
std::size_t g_module_count = 0;

// What the image column shows for a frame in a module that came after the table was taken.
constexpr std::string_view kLaterModule = "(loaded later)";

std::string_view file_part(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos) path.remove_prefix(separator + 1);
    return path;
}

void take_module_table() {
    HANDLE process = GetCurrentProcess();
    HMODULE handles[kMaxModules];
    DWORD needed = 0;
    if (!EnumProcessModules(process, handles, sizeof handles, &needed)) return;
    const std::size_t count = std::min<std::size_t>(needed / sizeof(HMODULE), kMaxModules);
    std::size_t names_used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        MODULEINFO info{};
        char path[MAX_PATH];
        if (!GetModuleInformation(process, handles[i], &info, sizeof info)) continue;
        const DWORD length = GetModuleFileNameA(handles[i], path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) continue;
        const std::string_view name = file_part({path, length});
        if (names_used + name.size() > kModuleNameRoom) break;
        std::memcpy(g_module_names + names_used, name.data(), name.size());
        Module& module = g_modules[g_module_count++];
        module.base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        module.size = info.SizeOfImage;
        module.name_at = static_cast<std::uint32_t>(names_used);
        module.name_length = static_cast<std::uint32_t>(name.size());
        names_used += name.size();
    }
}

const Module* module_at(std::uint64_t address) {
    for (std::size_t i = 0; i < g_module_count; ++i) {
        const Module& module = g_modules[i];
        if (address >= module.base && address - module.base < module.size) return &module;
    }
    return nullptr;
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
    std::string_view name;
    if (const Module* module = module_at(address)) {
        name = {g_module_names + module->name_at, module->name_length};
    } else {
        // Outside every module of the start: an image mapped since then, or no module at all.
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &region, sizeof region) == 0 ||
            region.AllocationBase == nullptr || region.Type != MEM_IMAGE) {
            return {};
        }
        name = kLaterModule;
    }
    const std::size_t copied = std::min(name.size(), storage.size());
    std::memcpy(storage.data(), name.data(), copied);
    return {storage.data(), copied};
}

}  // namespace platform
