// Stack walking with the toolchain's own unwinder (the one C++ exceptions use), and module
// lookup through the dynamic loader.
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
#include <cstring>

#include "platform/posix/walk_recovery.h"

namespace platform {
namespace {

// Where a fault during this thread's walk returns to.
thread_local sigjmp_buf* t_walk_recovery = nullptr;

// The executable's path, which the loader does not know by name; read once.
char g_executable[4096];
std::size_t g_executable_length = 0;
std::atomic<bool> g_prepared{false};

// The bounds of the executable's own image, which the linker defines. A statically linked
// program has no loader list for dladdr to search: its one image is the executable, and every
// one of its addresses lies between these two.
extern "C" const char __executable_start[];
extern "C" const char _end[];

bool in_executable(std::uint64_t address) {
    return address >= reinterpret_cast<std::uintptr_t>(__executable_start) &&
           address < reinterpret_cast<std::uintptr_t>(_end);
}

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

std::string_view copy_file_name(std::string_view path, std::span<char> storage) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const std::size_t length = std::min(path.size(), storage.size());
    std::memcpy(storage.data(), path.data(), length);
    return {storage.data(), length};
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
    if (g_prepared.exchange(true)) return;
    const ssize_t length = readlink("/proc/self/exe", g_executable, sizeof g_executable);
    if (length > 0) {
        g_executable_length = static_cast<std::size_t>(length);
    } else if (program_invocation_name != nullptr) {
        // No /proc (a bare chroot, say): the name the program was started by.
        g_executable_length = std::min(std::strlen(program_invocation_name), sizeof g_executable);
        std::memcpy(g_executable, program_invocation_name, g_executable_length);
    }
    // A first walk and a module look-up: the unwinder and the loader set up what they keep.
    int frames = 0;
    walk_stack(nullptr, count_frame, &frames);
    char name[256];
    module_file_name(reinterpret_cast<std::uintptr_t>(&prepare_stack_walk), name);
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
    Dl_info info{};
    link_map* map = nullptr;
    const bool found =
        dladdr1(reinterpret_cast<void*>(address), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0;
    // The loader knows the executable only by the name it was started with (and a static
    // program's not at all); the kernel's name was read at the start.
    if (found ? map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0' : in_executable(address)) {
        if (!g_prepared.load()) prepare_stack_walk();
        if (g_executable_length > 0) return copy_file_name({g_executable, g_executable_length}, storage);
    }
    if (!found) return {};
    if (info.dli_fname == nullptr) return {};
    return copy_file_name(info.dli_fname, storage);
}

}  // namespace platform
