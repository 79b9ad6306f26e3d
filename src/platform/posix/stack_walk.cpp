// Stack walking with the toolchain's own unwinder (the one C++ exceptions use), and module
// lookup by code address in a table of the loaded objects taken at the start of the run.
#include "platform/stack_walk.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/module_table.h"
#include "platform/posix/walk_recovery.h"

namespace platform {
namespace {

// Where a fault during this thread's walk returns to.
thread_local sigjmp_buf* t_walk_recovery = nullptr;

// 0: not yet, 1: being prepared, 2: prepared.
std::atomic<int> g_preparation{0};

FrameAddress flat(std::uint64_t offset) { return {offset, 0, AddressMode::Flat}; }

// Reads the four words at `address` without risking a fault: an unreadable address (the
// frame of a stack that overflowed, say) leaves them 0.
void read_params(std::uint64_t address, std::uint64_t (&params)[4]) {
    iovec local{params, sizeof params};
    iovec remote{reinterpret_cast<void*>(address), sizeof params};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof params)) {
        std::fill(std::begin(params), std::end(params), 0);
    }
}

// For each frame the unwinder gives its program counter and the canonical frame address of
// the frame called from it, which is this frame's stack pointer at that call. A frame's own
// canonical frame address (the stack pointer at the call into it, just above its return
// address) and its return address come with the next frame, so each frame is delivered one
// step late.
struct Walk {
    const FaultRecord* fault = nullptr;
    FrameVisitor visit = nullptr;
    void* state = nullptr;
    bool skipped_entry = false; // the unwinder's own frame has been passed over
    bool started = false;       // the starting frame has been met
    bool stopped = false;       // the visitor asked to stop
    bool pending = false;
    StackFrame frame;           // the frame waiting for its caller

    // The caller's counter and stack pointer complete the pending frame (0, 0: none known).
    bool deliver(std::uint64_t caller_pc, std::uint64_t caller_sp) {
        pending = false;
        frame.return_address = flat(caller_pc);
        frame.frame = flat(caller_sp);
        if (caller_sp != 0) read_params(caller_sp, frame.params);
        return visit(frame, state);
    }
};

_Unwind_Reason_Code on_frame(_Unwind_Context* context, void* argument) {
    Walk& walk = *static_cast<Walk*>(argument);
    int exact = 0;
    const std::uint64_t pc = _Unwind_GetIPInfo(context, &exact);
    const std::uint64_t sp = _Unwind_GetCFA(context);
    if (!walk.started) {
        if (walk.fault != nullptr) {
            // Skip the frames of the fault handling down to the interrupted one, whose counter
            // is exactly the faulting instruction.
            if (pc != walk.fault->address) return _URC_NO_REASON;
        } else if (!walk.skipped_entry) {
            // The first frame is the unwinder's own entry; the walk starts at its caller.
            walk.skipped_entry = true;
            return _URC_NO_REASON;
        }
        walk.started = true;
    }
    if (walk.pending && !walk.deliver(pc, sp)) {
        walk.stopped = true;
        return _URC_END_OF_STACK;
    }
    // Past the outermost frame the unwinder may still offer one with a counter of 0.
    if (pc == 0) {
        walk.stopped = true;
        return _URC_END_OF_STACK;
    }
    walk.frame = StackFrame{};
    walk.frame.pc = flat(pc);
    walk.frame.stack = flat(sp);
    walk.pending = true;
    return _URC_NO_REASON;
}

std::string_view file_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return path;
}

// The loader has no name of its own for the executable: the kernel's is listed, or the one it
// was started with where the kernel's cannot be read (the loader's own look-up gives that).
std::string_view executable_name(std::span<char> path) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length > 0) return file_part({path.data(), static_cast<std::size_t>(length)});
    return program_invocation_name != nullptr ? file_part(program_invocation_name) : std::string_view{};
}

// The module names come from the table of the objects the loader had mapped at the start of
// the run (platform/module_table.h): the loader's look-ups (dladdr and its kin) take the
// loader's lock, which another thread holds for as long as it is inside dlopen, a library's
// constructor included. The program loads no object after the start.
int add_module(dl_phdr_info* info, std::size_t, void*) {
    std::uintptr_t lowest = UINTPTR_MAX;
    std::uintptr_t highest = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || segment.p_memsz == 0) continue;
        lowest = std::min<std::uintptr_t>(lowest, segment.p_vaddr);
        highest = std::max<std::uintptr_t>(highest, segment.p_vaddr + segment.p_memsz);
    }
    if (highest == 0) return 0;
    char path[4096];
    const bool unnamed = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
    const std::string_view name = unnamed ? executable_name(path) : file_part(info->dlpi_name);
    return module_table::add(info->dlpi_addr + lowest, info->dlpi_addr + highest, name) ? 0 : 1;
}

// Whether an object the loader has mapped holds `address`: asked of the loader's lock-free
// look-up (the one the unwinder itself uses), which may be called from a signal handler.
bool mapped_object_holds(std::uint64_t address) {
#if defined(DLFO_STRUCT_HAS_EH_DBASE)
    dl_find_object found{};
    return _dl_find_object(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), &found) == 0;
#else
    static_cast<void>(address);
    return false;
#endif
}

// The unwinder reads the stack as it goes; on a damaged stack that read may fault. The fault
// signals are unblocked for the walk (a walk from a fault runs inside its handler), so such a
// fault comes back here and the walk ends at the last good frame.
void run_unwinder(Walk& walk) {
    sigset_t fault_signals;
    sigemptyset(&fault_signals);
    sigaddset(&fault_signals, SIGSEGV);
    sigaddset(&fault_signals, SIGBUS);
    sigset_t previous;
    pthread_sigmask(SIG_UNBLOCK, &fault_signals, &previous);
    sigjmp_buf recovery;
    if (sigsetjmp(recovery, 0) == 0) {
        t_walk_recovery = &recovery;
        _Unwind_Backtrace(on_frame, &walk);
    }
    t_walk_recovery = nullptr;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool count_frame(const StackFrame&, void* state) {
    ++*static_cast<int*>(state);
    return true;
}

}  // namespace

void prepare_stack_walk() {
    int expected = 0;
    if (!g_preparation.compare_exchange_strong(expected, 1)) return;
    dl_iterate_phdr(add_module, nullptr);
    g_preparation.store(2);
    // A first walk and a look-up outside the table: the unwinder and the loader set up what
    // they keep.
    int frames = 0;
    walk_stack(nullptr, count_frame, &frames);
    mapped_object_holds(0);
}

void posix::leave_faulting_walk() {
    if (t_walk_recovery != nullptr) siglongjmp(*t_walk_recovery, 1);
}

bool walk_stack(const FaultRecord* fault, FrameVisitor visit, void* state) {
    Walk walk;
    walk.fault = fault;
    walk.visit = visit;
    walk.state = state;
    run_unwinder(walk);
    if (!walk.started) return false;
    if (walk.pending && !walk.stopped) walk.deliver(0, 0);
    return true;
}

std::string_view module_file_name(std::uint64_t address, std::span<char> storage) {
    if (g_preparation.load() == 0) prepare_stack_walk();
    // The table is whole once the preparation is done.
    if (g_preparation.load() != 2) return {};
    if (const auto name = module_table::name_at(address)) return module_table::copy(*name, storage);
    // Outside every object of the start: one mapped since then, or no object at all.
    return mapped_object_holds(address) ? module_table::copy(module_table::kLoadedLater, storage) : std::string_view{};
}

}  // namespace platform
