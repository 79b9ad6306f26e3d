// The guarded call on Windows. g++ has no __try/__except, so the exception frame is made of
// the process's exception filters, active for the guarded thread while the call runs:
//  - the unhandled-exception filter sees every exception that no frame of the call handled,
//    after the C runtime's translation of exceptions into signals (the filter it replaces);
//  - a vectored handler takes a stack overflow at once, because dispatching it through the
//    frames of an exhausted stack may never reach the unhandled-exception filter.
// The filter runs on a fiber of its own with a large stack, on the faulting thread. When it
// answers Handled, the faulting thread resumes in run_guarded from a context saved there.
#include "platform/exceptions.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mutex>

namespace platform {
namespace {

// Room for a whole report on the filter's stack: composing it, walking the faulting stack with
// the symbol support, closing the units and ending the process.
constexpr SIZE_T kFilterStackSize = 1024 * 1024;

// Kept back on the thread's own stack for the handling of its overflow, where the system
// honours the guarantee: enough to reach the handler and switch to the filter's fiber.
constexpr ULONG kStackGuarantee = 64 * 1024;

// C++ exceptions of the GCC runtime travel as exceptions with these codes ("GCC" and a kind
// in the top byte); they are the C++ runtime's business, never a program exception.
bool is_cxx_exception(DWORD code) { return (code & 0x20FFFFFFu) == 0x20474343u; }

struct Guard {
    FaultFilter filter = nullptr;
    CONTEXT resume{};                  // where the thread goes on after a Handled answer
    volatile LONG abandoned = 0;       // set when it did
    LPVOID caller_fiber = nullptr;
    LPVOID filter_fiber = nullptr;
    const FaultRecord* pending = nullptr;
    FaultAnswer answer = FaultAnswer::ContinueSearch;
    bool filtering = false;            // a fault met while the filter runs is not filtered again
    const EXCEPTION_RECORD* filtered = nullptr;  // the exception the vectored handler passed on
};

// Each thread's innermost guard; the handlers are process-wide and installed while any thread
// has a guard (the conversion's reading thread runs in a frame of its own beside the main one).
thread_local Guard* t_guard = nullptr;
std::mutex g_install_lock;
int g_guarded_threads = 0;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;
PVOID g_overflow_handler = nullptr;

void save_registers(const CONTEXT& context, RegisterContext& r) {
    const DWORD flags = context.ContextFlags;
    if ((flags & CONTEXT_CONTROL) == CONTEXT_CONTROL) {
        r.has_control = true;
        r.flags = context.EFlags;
        r.cs = context.SegCs;
        r.ss = context.SegSs;
        r.rip = context.Rip;
        r.rsp = context.Rsp;
        r.rbp = context.Rbp;
    }
    if ((flags & CONTEXT_INTEGER) == CONTEXT_INTEGER) {
        r.has_integer = true;
        const DWORD64 values[RegisterContext::kIntegerCount] = {
            context.Rax, context.Rbx, context.Rcx, context.Rdx, context.Rsi, context.Rdi, context.R8,
            context.R9,  context.R10, context.R11, context.R12, context.R13, context.R14, context.R15,
        };
        for (int i = 0; i < RegisterContext::kIntegerCount; ++i) r.integer[i] = values[i];
    }
    if ((flags & CONTEXT_SEGMENTS) == CONTEXT_SEGMENTS) {
        r.has_segments = true;
        r.ds = context.SegDs;
        r.es = context.SegEs;
        r.fs = context.SegFs;
        r.gs = context.SegGs;
    }
    if ((flags & CONTEXT_FLOATING_POINT) == CONTEXT_FLOATING_POINT) {
        r.has_vectors = true;
        const M128A* xmm = &context.Xmm0;
        for (int i = 0; i < 16; ++i) {
            r.xmm[i].low = xmm[i].Low;
            r.xmm[i].high = static_cast<std::uint64_t>(xmm[i].High);
        }
    }
}

VOID CALLBACK filter_fiber_main(LPVOID parameter) {
    Guard& guard = *static_cast<Guard*>(parameter);
    for (;;) {
        guard.answer = guard.filter(*guard.pending);
        SwitchToFiber(guard.caller_fiber);
    }
}

// The guard of the calling thread, when an exception of it is to go to the filter now.
Guard* guard_for(const EXCEPTION_POINTERS* info) {
    Guard* guard = t_guard;
    if (guard == nullptr || guard->filtering) return nullptr;
    if (is_cxx_exception(info->ExceptionRecord->ExceptionCode)) return nullptr;
    return guard;
}

// Hands the exception to the filter on its fiber; Handled resumes the thread in run_guarded.
LONG filter_exception(Guard& guard, EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& exception = *info->ExceptionRecord;
    FaultRecord record(exception.ExceptionCode, reinterpret_cast<std::uintptr_t>(exception.ExceptionAddress),
                       info->ContextRecord);
    save_registers(*info->ContextRecord, record.registers);
    guard.pending = &record;
    guard.filtering = true;
    SwitchToFiber(guard.filter_fiber);
    guard.filtering = false;
    guard.pending = nullptr;
    if (guard.answer != FaultAnswer::Handled) return EXCEPTION_CONTINUE_SEARCH;
    guard.abandoned = 1;
    *info->ContextRecord = guard.resume;
    return EXCEPTION_CONTINUE_EXECUTION;
}

LONG WINAPI on_stack_overflow(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
    Guard* guard = guard_for(info);
    if (guard == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    const LONG action = filter_exception(*guard, info);
    if (action != EXCEPTION_CONTINUE_SEARCH) return action;
    // Passed on to a debugger, the overflow goes its way; should it reach the unhandled-exception
    // filter too, it has been filtered.
    if (IsDebuggerPresent()) {
        guard->filtered = info->ExceptionRecord;
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // Otherwise the process ends by the overflow here, as the system's last handler would end
    // it: the dispatch through the frames of the exhausted stack may not get that far (under
    // Wine it does not, and the process would end with status 0).
    TerminateProcess(GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    // The C runtime's translation into signals comes first; it also lets C++ exceptions that
    // nobody catches go on to std::terminate.
    if (g_previous_filter != nullptr) {
        const LONG action = g_previous_filter(info);
        if (action != EXCEPTION_CONTINUE_SEARCH) return action;
    }
    Guard* guard = guard_for(info);
    if (guard == nullptr || guard->filtered == info->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
    return filter_exception(*guard, info);
}

// GetCurrentFiber reads the thread's information block through gs, which g++ 12 mistakes for
// an out-of-bounds access of address 0.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
LPVOID current_fiber() { return GetCurrentFiber(); }
#pragma GCC diagnostic pop

void install_handlers() {
    std::lock_guard lock(g_install_lock);
    if (g_guarded_threads++ != 0) return;
    g_previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
    g_overflow_handler = AddVectoredExceptionHandler(1, on_stack_overflow);
}

void remove_handlers() {
    std::lock_guard lock(g_install_lock);
    if (--g_guarded_threads != 0) return;
    if (g_overflow_handler != nullptr) RemoveVectoredExceptionHandler(g_overflow_handler);
    g_overflow_handler = nullptr;
    SetUnhandledExceptionFilter(g_previous_filter);
    g_previous_filter = nullptr;
}

// The body is called from here so that run_guarded's own frame holds nothing but the guard.
__attribute__((noinline)) void call_body(void (*body)(void*), void* context) { body(context); }

}  // namespace

bool run_guarded(void (*body)(void* context), void* context, FaultFilter filter) {
    Guard guard;
    guard.filter = filter;

    ULONG guarantee = kStackGuarantee;
    SetThreadStackGuarantee(&guarantee);

    const bool was_fiber = IsThreadAFiber() != FALSE;
    guard.caller_fiber = was_fiber ? current_fiber() : ConvertThreadToFiber(nullptr);
    if (guard.caller_fiber != nullptr) {
        guard.filter_fiber = CreateFiberEx(0, kFilterStackSize, 0, filter_fiber_main, &guard);
    }
    if (guard.filter_fiber == nullptr) {
        // Without the filter's fiber the call runs unguarded: its faults get the default handling.
        if (!was_fiber && guard.caller_fiber != nullptr) ConvertFiberToThread();
        body(context);
        return true;
    }

    install_handlers();
    Guard* const outer = t_guard;
    t_guard = &guard;

    // A Handled fault resumes here, as if this call returned a second time.
    RtlCaptureContext(&guard.resume);
    if (guard.abandoned == 0) call_body(body, context);
    const bool returned = guard.abandoned == 0;

    t_guard = outer;
    remove_handlers();
    DeleteFiber(guard.filter_fiber);
    if (!was_fiber) ConvertFiberToThread();
    return returned;
}

}  // namespace platform
