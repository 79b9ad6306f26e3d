// Processor faults as signals: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP are caught on an
// alternate stack, described in the Windows exception numbering and handed to the filter.
#include "platform/exceptions.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <iterator>

#include "platform/posix/walk_recovery.h"

namespace platform {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr std::size_t kSignalCount = std::size(kFaultSignals);

// Room for a whole report made on the handler's stack: composing it, walking the faulting
// stack, closing the units and ending the process. The handler takes no memory from the heap
// and waits for no lock: the fault may have struck inside the allocator or under any lock.
constexpr std::size_t kHandlerStackSize = 512 * 1024;

// Set in uc_flags when the kernel saved the stack segment in the context.
constexpr unsigned long kContextHoldsSs = 0x2;

struct StackBounds {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

struct Frame {
    sigjmp_buf jump;
    FaultFilter filter = nullptr;
    StackBounds stack;  // of the guarded thread, to tell a stack overflow from other faults
};

thread_local Frame* t_frame = nullptr;
thread_local bool t_handling = false;

StackBounds thread_stack_bounds() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {};
    void* base = nullptr;
    std::size_t size = 0;
    StackBounds bounds;
    if (pthread_attr_getstack(&attributes, &base, &size) == 0) {
        bounds.low = reinterpret_cast<std::uintptr_t>(base);
        bounds.high = bounds.low + size;
    }
    pthread_attr_destroy(&attributes);
    return bounds;
}

// A stack overflow shows as an access next to the stack pointer (a push, a call, a new frame
// beyond the end) or below the lowest address the stack may grow to (its guard gap).
bool is_stack_overflow(std::uintptr_t address, std::uintptr_t sp, const StackBounds& stack) {
    constexpr std::uintptr_t kNearStackPointer = 64 * 1024;
    constexpr std::uintptr_t kGuardGap = 2 * 1024 * 1024;
    if (address <= sp + kNearStackPointer && address + kNearStackPointer >= sp) return true;
    return stack.low != 0 && address < stack.low + 4096 && address + kGuardGap >= stack.low;
}

std::uint32_t exception_code(int signal, int si_code, bool stack_overflow) {
    switch (signal) {
        case SIGSEGV:
            return stack_overflow ? fault_code::kStackOverflow : fault_code::kAccessViolation;
        case SIGBUS:
            return si_code == BUS_ADRALN ? fault_code::kDatatypeMisalignment : fault_code::kInPageError;
        case SIGILL:
            return si_code == ILL_PRVOPC || si_code == ILL_PRVREG ? fault_code::kPrivilegedInstruction
                                                                   : fault_code::kIllegalInstruction;
        case SIGFPE:
            switch (si_code) {
                case FPE_INTDIV: return fault_code::kIntegerDivideByZero;
                case FPE_INTOVF: return fault_code::kIntegerOverflow;
                case FPE_FLTDIV: return fault_code::kFloatDivideByZero;
                case FPE_FLTOVF: return fault_code::kFloatOverflow;
                case FPE_FLTUND: return fault_code::kFloatUnderflow;
                case FPE_FLTRES: return fault_code::kFloatInexactResult;
                case FPE_FLTSUB: return fault_code::kArrayBoundsExceeded;
                default: return fault_code::kFloatInvalidOperation;  // also the unclassified floating faults
            }
        case SIGTRAP:
            return si_code == TRAP_TRACE || si_code == TRAP_HWBKPT ? fault_code::kSingleStep : fault_code::kBreakpoint;
        default:
            return 0;
    }
}

std::uint16_t live_selector_ds() {
    std::uint16_t value;
    asm volatile("movw %%ds, %0" : "=r"(value));
    return value;
}

std::uint16_t live_selector_es() {
    std::uint16_t value;
    asm volatile("movw %%es, %0" : "=r"(value));
    return value;
}

std::uint16_t live_selector_ss() {
    std::uint16_t value;
    asm volatile("movw %%ss, %0" : "=r"(value));
    return value;
}

void save_registers(const ucontext_t& context, RegisterContext& r) {
    const greg_t* g = context.uc_mcontext.gregs;
    r.has_control = true;
    r.flags = static_cast<std::uint32_t>(g[REG_EFL]);
    r.rip = static_cast<std::uint64_t>(g[REG_RIP]);
    r.rsp = static_cast<std::uint64_t>(g[REG_RSP]);
    r.rbp = static_cast<std::uint64_t>(g[REG_RBP]);
    const auto selectors = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    r.cs = static_cast<std::uint16_t>(selectors);
    r.gs = static_cast<std::uint16_t>(selectors >> 16);
    r.fs = static_cast<std::uint16_t>(selectors >> 32);
    r.ss = (context.uc_flags & kContextHoldsSs) != 0 ? static_cast<std::uint16_t>(selectors >> 48) : live_selector_ss();
    // The kernel keeps no ds and es in the context; a signal's delivery leaves them as they
    // were at the fault, so the handler's own are the faulting thread's.
    r.ds = live_selector_ds();
    r.es = live_selector_es();
    r.has_segments = true;

    static constexpr int kIntegerSlots[RegisterContext::kIntegerCount] = {
        REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_R8,
        REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15,
    };
    for (int i = 0; i < RegisterContext::kIntegerCount; ++i) {
        r.integer[i] = static_cast<std::uint64_t>(g[kIntegerSlots[i]]);
    }
    r.has_integer = true;

    if (const auto* fp = context.uc_mcontext.fpregs; fp != nullptr) {
        for (int i = 0; i < 16; ++i) {
            const auto* e = fp->_xmm[i].element;
            r.xmm[i].low = e[0] | static_cast<std::uint64_t>(e[1]) << 32;
            r.xmm[i].high = e[2] | static_cast<std::uint64_t>(e[3]) << 32;
        }
        r.has_vectors = true;
    }
}

// A faulting access with the alignment-check flag set would fault again inside the handler,
// whose library calls make unaligned accesses of their own. (Not instrumented: a sanitizer's
// bookkeeping makes unaligned accesses too.)
[[gnu::no_sanitize_address]] void clear_alignment_check() {
    constexpr unsigned long long kAlignmentCheck = 1ull << 18;
    __builtin_ia32_writeeflags_u64(__builtin_ia32_readeflags_u64() & ~kAlignmentCheck);
}

// Hands the signal to the default action: it is blocked while its handler runs, so the raised
// copy arrives, and ends the process, as soon as the handler returns.
void fall_back_to_default(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// The program's own breakpoint trap (raised by a report for the debugger) that the debugger, or a
// tracer such as strace, hands back to the program: on whichever thread, it changes nothing and
// the report goes on to its end.
bool is_own_trap(int signal, const siginfo_t* info) {
    return signal == SIGTRAP && info->si_code == SI_TKILL && info->si_pid == getpid();
}

void handle_fault(int signal, siginfo_t* info, void* raw_context) {
    posix::leave_faulting_walk();
    if (is_own_trap(signal, info)) return;
    Frame* frame = t_frame;
    if (frame == nullptr || t_handling) {
        fall_back_to_default(signal);
        return;
    }
    t_handling = true;
    const auto& context = *static_cast<const ucontext_t*>(raw_context);
    FaultRecord record;
    save_registers(context, record.registers);
    record.address = record.registers.rip;
    record.context = &context;
    const bool overflow = signal == SIGSEGV && is_stack_overflow(reinterpret_cast<std::uintptr_t>(info->si_addr),
                                                                 record.registers.rsp, frame->stack);
    record.code = exception_code(signal, info->si_code, overflow);
    const FaultAnswer answer = frame->filter(record);
    t_handling = false;
    if (answer == FaultAnswer::Handled) siglongjmp(frame->jump, 1);
    fall_back_to_default(signal);
}

[[gnu::no_sanitize_address]] void on_fault(int signal, siginfo_t* info, void* raw_context) {
    clear_alignment_check();
    handle_fault(signal, info, raw_context);
}

// For its lifetime: the fault handlers, the handlers' own stack for this thread, and this
// thread's frame as the one faults return to. Restores what was there before.
class Guard {
public:
    explicit Guard(FaultFilter filter) {
        frame_.filter = filter;
        frame_.stack = thread_stack_bounds();
        install_handler_stack();

        struct sigaction action = {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int signal : kFaultSignals) sigaddset(&action.sa_mask, signal);
        for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &action, &previous_[i]);

        outer_ = t_frame;
        t_frame = &frame_;
    }

    ~Guard() {
        t_frame = outer_;
        for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &previous_[i], nullptr);
        if (area_ != nullptr) {
            sigaltstack(&previous_stack_, nullptr);
            munmap(area_, area_size_);
        }
    }

    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    Frame& frame() { return frame_; }

private:
    // The stack has an inaccessible page below it, so that overrunning it ends the process
    // instead of overwriting other memory.
    void install_handler_stack() {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t size = kHandlerStackSize + page;
        void* area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (area == MAP_FAILED) return;
        mprotect(area, page, PROT_NONE);
        stack_t stack = {};
        stack.ss_sp = static_cast<char*>(area) + page;
        stack.ss_size = kHandlerStackSize;
        if (sigaltstack(&stack, &previous_stack_) != 0) {
            munmap(area, size);
            return;
        }
        area_ = area;
        area_size_ = size;
    }

    Frame frame_;
    Frame* outer_ = nullptr;
    struct sigaction previous_[kSignalCount] = {};
    stack_t previous_stack_ = {};
    void* area_ = nullptr;
    std::size_t area_size_ = 0;
};

}  // namespace

bool run_guarded(void (*body)(void* context), void* context, FaultFilter filter) {
    Guard guard(filter);
    if (sigsetjmp(guard.frame().jump, 1) != 0) return false;
    body(context);
    return true;
}

}  // namespace platform
