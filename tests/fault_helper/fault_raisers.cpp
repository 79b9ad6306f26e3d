/*
 * Raises processor faults at known instructions, so that a test can compare the address a fault
 * handler reports with the one stored in g_site. Most raisers are inline assembly that takes the
 * address of a local label, stores it and then runs the instruction at that label. The
 * floating-point ones first unmask their trap in MXCSR, which belongs to the calling thread and
 * stays changed afterwards. Two routines that move the stack pointer or falsify their frame are
 * written as whole assembly functions, and stack exhaustion comes from plain recursion.
 */
#include "fault_helper/fault_raisers.h"

#include <xmmintrin.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fault_raisers {
namespace {

// Each raiser stores the address of its faulting instruction here before executing it (for a
// trap, the address the processor resumes at, just behind the trapping instruction).
volatile std::uintptr_t g_site = 0;

}  // namespace

std::uintptr_t last_site() { return g_site; }

// rax first carries the label's address to g_site and only then becomes the null pointer, so the
// site is recorded before the store to address 0. The marker registers are loaded ahead of the
// fault, so a handler's register dump can be checked against them.
void null_write() {
    asm volatile(
        "lea 1f(%%rip), %%rax\n\t"
        "mov %%rax, %0\n\t"
        "movabs %1, %%r12\n\t"
        "movabs %2, %%r13\n\t"
        "movq %%r13, %%xmm5\n\t"
        "xor %%eax, %%eax\n"
        "1:\tmovl $1, (%%rax)"
        : "=m"(g_site)
        : "i"(kR12), "i"(kR13)
        : "rax", "r12", "r13", "xmm5", "memory");
}

void illegal_instruction() {
    asm volatile(
        "lea 1f(%%rip), %%rax\n\t"
        "mov %%rax, %0\n"
        "1:\tud2"
        : "=m"(g_site)
        :
        : "rax", "memory");
}

// int3 is a trap: the saved instruction pointer is already past it, so the label stands behind the
// instruction, where ud2 has it in front.
void breakpoint() {
    asm volatile(
        "lea 1f(%%rip), %%rax\n\t"
        "mov %%rax, %0\n\t"
        "int3\n"
        "1:"
        : "=m"(g_site)
        :
        : "rax", "memory");
}

// The dividend takes edx:eax, so the divisor goes in ecx. cltd extends the sign of 7 into edx; the
// dividend is then really 7 and the zero divisor alone causes the fault, not a quotient too large
// for eax, which raises the same one.
void integer_divide_by_zero() {
    asm volatile(
        "lea 1f(%%rip), %%rcx\n\t"
        "mov %%rcx, %0\n\t"
        "xor %%ecx, %%ecx\n\t"
        "mov $7, %%eax\n\t"
        "cltd\n"
        "1:\tidivl %%ecx"
        : "=m"(g_site)
        :
        : "rax", "rcx", "rdx", "memory", "cc");
}

void float_divide_by_zero() {
    // A set mask bit in MXCSR suppresses the trap, so clearing it makes 1.0 / 0.0 fault instead of
    // giving infinity.
    _mm_setcsr(_mm_getcsr() & ~_MM_MASK_DIV_ZERO);
    asm volatile(
        "lea 1f(%%rip), %%rax\n\t"
        "mov %%rax, %0\n\t"
        "mov $1, %%eax\n\t"
        "cvtsi2sd %%eax, %%xmm0\n\t"
        "xorpd %%xmm1, %%xmm1\n"
        "1:\tdivsd %%xmm1, %%xmm0"
        : "=m"(g_site)
        :
        : "rax", "xmm0", "xmm1", "memory");
}

namespace {

// The status flags cleared (a flag set earlier would name another fault) and `mask` unmasked.
void unmask_only(unsigned mask) { _mm_setcsr((_mm_getcsr() & ~0x3Fu) & ~mask); }

// Just under 2^1024, so its square, near 2^2048, is beyond the range of a double.
constexpr std::uint64_t kLargestDouble = 0x7FEFFFFFFFFFFFFFu;
// This is 2^-1022; its square, 2^-2044, lies far below even the smallest subnormal, 2^-1074.
constexpr std::uint64_t kSmallestNormalDouble = 0x0010000000000000u;

// `bits` as a double, multiplied by itself.
inline void square(std::uint64_t bits) {
    // Naming rax as clobbered keeps the compiler from passing `bits` in it, where the first lea
    // would destroy the value before it is used.
    asm volatile(
        "lea 1f(%%rip), %%rax\n\t"
        "mov %%rax, %0\n\t"
        "mov %1, %%rax\n\t"
        "movq %%rax, %%xmm0\n"
        "1:\tmulsd %%xmm0, %%xmm0"
        : "=m"(g_site)
        : "r"(bits)
        : "rax", "xmm0", "memory");
}

// `numerator` / `denominator`, both converted from integers.
inline void divide(int numerator, int denominator) {
    // Small integers convert to double exactly, so the conversions raise nothing and the division
    // at the label is the first instruction that can trap.
    asm volatile(
        "lea 1f(%%rip), %%rax\n\t"
        "mov %%rax, %0\n\t"
        "cvtsi2sd %1, %%xmm0\n\t"
        "cvtsi2sd %2, %%xmm1\n"
        "1:\tdivsd %%xmm1, %%xmm0"
        : "=m"(g_site)
        : "r"(numerator), "r"(denominator)
        : "rax", "xmm0", "xmm1", "memory");
}

}  // namespace

void float_overflow() {
    unmask_only(_MM_MASK_OVERFLOW);
    square(kLargestDouble);
}

void float_underflow() {
    unmask_only(_MM_MASK_UNDERFLOW);
    square(kSmallestNormalDouble);
}

// 1/3 has no finite binary form, so the quotient must be rounded, which is what this trap reports.
void float_inexact() {
    unmask_only(_MM_MASK_INEXACT);
    divide(1, 3);
}

// Zero over zero counts as an invalid operation, not as a division by zero, which needs a nonzero
// dividend.
void float_invalid() {
    unmask_only(_MM_MASK_INVALID);
    divide(0, 0);
}

// Test routines in assembly, with unwind information of their own, because they move the
// stack pointer in ways inline assembly cannot describe to the unwinder. The Windows forms
// take their arguments in rcx and rdx and describe their frames to the system's unwinder.
#if defined(_WIN32)
asm(R"(
    .text
    .globl meshconv_test_misaligned_load
    .def meshconv_test_misaligned_load; .scl 2; .type 32; .endef
    .seh_proc meshconv_test_misaligned_load
# (address, site): a load from `address` with the alignment-check flag set; stores the load's
# address at `site` first, and 0 there when the processor did not trap. The flags are pushed
# and popped around the load only, so at the load the frame is the one of the entry.
meshconv_test_misaligned_load:
    .seh_endprologue
    pushfq
    orq $0x40000, (%rsp)
    popfq
    lea 1f(%rip), %rax
    mov %rax, (%rdx)
1:  movl (%rcx), %eax
    pushfq
    andq $~0x40000, (%rsp)
    popfq
    movq $0, (%rdx)
    ret
    .seh_endproc

    .globl meshconv_test_call_in_damaged_frame
    .def meshconv_test_call_in_damaged_frame; .scl 2; .type 32; .endef
    .seh_proc meshconv_test_call_in_damaged_frame
# (function, argument): calls function(argument) from a frame whose unwind information finds
# the frame through rbp, which points at unmapped memory during the call.
meshconv_test_call_in_damaged_frame:
    push %rbx
    .seh_pushreg %rbx
    push %rbp
    .seh_pushreg %rbp
    sub $40, %rsp
    .seh_stackalloc 40
    mov %rsp, %rbp
    .seh_setframe %rbp, 0
    .seh_endprologue
    mov %rcx, %rax
    mov %rdx, %rcx
    mov $0x10, %ebp
    call *%rax
    add $40, %rsp
    pop %rbp
    pop %rbx
    ret
    .seh_endproc
)");
#else
// In the first routine each push or pop of the flags is matched by an offset of 8, so the unwinder
// finds the caller at the load. In the second, the frame address is declared as rbx + 16 with rbx
// = 0x10, that is 0x20, so the return address would be read from 0x18. The called function must
// preserve rbx, so this holds throughout the call; afterwards the frame is described through rsp
// again.
asm(R"(
    .text
    .globl meshconv_test_misaligned_load
    .type meshconv_test_misaligned_load, @function
# (address, site): a load from `address` with the alignment-check flag set; stores the load's
# address at `site` first, and 0 there when the processor did not trap.
meshconv_test_misaligned_load:
    .cfi_startproc
    pushfq
    .cfi_adjust_cfa_offset 8
    orq $0x40000, (%rsp)
    popfq
    .cfi_adjust_cfa_offset -8
    lea 1f(%rip), %rax
    mov %rax, (%rsi)
1:  movl (%rdi), %eax
    pushfq
    .cfi_adjust_cfa_offset 8
    andq $~0x40000, (%rsp)
    popfq
    .cfi_adjust_cfa_offset -8
    movq $0, (%rsi)
    ret
    .cfi_endproc
    .size meshconv_test_misaligned_load, .-meshconv_test_misaligned_load

    .globl meshconv_test_call_in_damaged_frame
    .type meshconv_test_call_in_damaged_frame, @function
# (function, argument): calls function(argument) from a frame whose call-frame information
# points the unwinder at unmapped memory.
meshconv_test_call_in_damaged_frame:
    .cfi_startproc
    push %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbx, 0
    mov $0x10, %ebx
    .cfi_def_cfa %rbx, 16
    mov %rdi, %rax
    mov %rsi, %rdi
    call *%rax
    .cfi_def_cfa %rsp, 16
    pop %rbx
    .cfi_def_cfa_offset 8
    ret
    .cfi_endproc
    .size meshconv_test_call_in_damaged_frame, .-meshconv_test_call_in_damaged_frame
)");

#endif

// C linkage keeps these names unmangled, so they match the assembly labels.
extern "C" void meshconv_test_misaligned_load(const void* address, volatile std::uintptr_t* site);
extern "C" void meshconv_test_call_in_damaged_frame(void (*function)(void*), void* argument);

// `function` has to return normally: an exception could not be unwound through this frame.
void call_in_damaged_frame(void (*function)(void*), void* argument) {
    meshconv_test_call_in_damaged_frame(function, argument);
}

void misaligned_access() {
    // With the array aligned to 8, bytes + 1 is misaligned for the 4-byte load, which still stays
    // inside the array.
    alignas(8) static char bytes[16] = {};
    meshconv_test_misaligned_load(bytes + 1, &g_site);
}

namespace {

// Volatile, so the compiler cannot assume it stays false and treat the recursion as endless.
volatile bool g_stop_recursion = false;

// Each call uses at least 1 KiB, so an 8 MiB stack lasts fewer than 8192 calls. Reading pad[0]
// after the inner call keeps that call from becoming a jump that reuses the frame.
[[gnu::noinline]] int recurse(int depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (g_stop_recursion) return pad[0];
    return recurse(depth + 1) + pad[0];
}

}  // namespace

void unbounded_recursion() { g_site = static_cast<std::uintptr_t>(recurse(0)); }

#if defined(_WIN32)
void unknown_exception_code() { RaiseException(kUnknownExceptionCode, 0, 0, nullptr); }
#endif

}  // namespace fault_raisers
