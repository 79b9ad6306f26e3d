// Routines that raise each processor fault on purpose, for tests of the fault handling.
#pragma once

#include <cstdint>

namespace fault_raisers {

// Where the last raiser's faulting instruction is: each records it before executing that
// instruction (for a trap, the address execution resumes at, just behind the trapping one).
// 0 after a misaligned access that the processor did not trap.
std::uintptr_t last_site();

// Values that null_write puts in r12, r13 and the low half of xmm5 before it faults.
inline constexpr std::uint64_t kR12 = 0x1122334455667788u;
inline constexpr std::uint64_t kR13 = 0x0102030405060708u;

void null_write();
void misaligned_access();  // a load with the alignment-check flag set; returns when not trapped
void integer_divide_by_zero();
void float_divide_by_zero();  // unmasks the divide-by-zero trap first
// Each clears the floating-point status flags and unmasks its own trap first.
void float_overflow();   // the largest double squared
void float_underflow();  // the smallest normal double squared
void float_inexact();    // 1 / 3
void float_invalid();    // 0 / 0
void illegal_instruction();
void breakpoint();
void unbounded_recursion();

#if defined(_WIN32)
// Raises an exception whose code has bits above the low 16 (the code a C++ throw raises).
void unknown_exception_code();
inline constexpr std::uint32_t kUnknownExceptionCode = 0xE06D7363;
#endif

// Calls function(argument) from a frame whose call-frame information points the unwinder at
// unmapped memory, as a damaged stack would.
void call_in_damaged_frame(void (*function)(void*), void* argument);

}  // namespace fault_raisers
