// A processor fault or platform exception, as the report machinery sees it.
#pragma once

#include <cstdint>

namespace platform {

// Exception codes in the Windows numbering, which both backends use so that one table maps
// codes to report numbers.
namespace fault_code {
inline constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;
inline constexpr std::uint32_t kBreakpoint = 0x80000003;
inline constexpr std::uint32_t kSingleStep = 0x80000004;
inline constexpr std::uint32_t kAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kInPageError = 0xC0000006;
inline constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t kNoncontinuableException = 0xC0000025;
inline constexpr std::uint32_t kInvalidDisposition = 0xC0000026;
inline constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
inline constexpr std::uint32_t kFloatDenormalOperand = 0xC000008D;
inline constexpr std::uint32_t kFloatDivideByZero = 0xC000008E;
inline constexpr std::uint32_t kFloatInexactResult = 0xC000008F;
inline constexpr std::uint32_t kFloatInvalidOperation = 0xC0000090;
inline constexpr std::uint32_t kFloatOverflow = 0xC0000091;
inline constexpr std::uint32_t kFloatStackCheck = 0xC0000092;
inline constexpr std::uint32_t kFloatUnderflow = 0xC0000093;
inline constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kIntegerOverflow = 0xC0000095;
inline constexpr std::uint32_t kPrivilegedInstruction = 0xC0000096;
inline constexpr std::uint32_t kStackOverflow = 0xC00000FD;
inline constexpr std::uint32_t kFloatMultipleFaults = 0xC00002B4;
inline constexpr std::uint32_t kFloatMultipleTraps = 0xC00002B5;
}  // namespace fault_code

// The x86-64 registers saved with a fault, in a form both backends can fill. Each group is
// marked present only when the platform's saved context holds it.
struct RegisterContext {
    struct Vector {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
    };
    // The fourteen general registers other than the stack and frame pointers, in this order.
    enum Integer { Rax, Rbx, Rcx, Rdx, Rsi, Rdi, R8, R9, R10, R11, R12, R13, R14, R15, kIntegerCount };

    bool has_control = false;   // flags, cs, ss, rip, rsp, rbp
    bool has_integer = false;
    bool has_segments = false;  // ds, es, fs, gs
    bool has_vectors = false;   // xmm0 to xmm15

    std::uint32_t flags = 0;
    std::uint16_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
    std::uint64_t rip = 0, rsp = 0, rbp = 0;
    std::uint64_t integer[kIntegerCount] = {};
    Vector xmm[16] = {};
};

struct FaultRecord {
    FaultRecord() = default;
    FaultRecord(std::uint32_t code_, std::uintptr_t address_, const void* context_)
        : code(code_), address(address_), context(context_) {}

    std::uint32_t code = 0;          // a fault_code value, or another platform code
    std::uintptr_t address = 0;      // the faulting instruction
    const void* context = nullptr;   // the backend's saved register context
    RegisterContext registers;       // the same context, for the register dump
};

}  // namespace platform
