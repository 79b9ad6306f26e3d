// The Win32 guarded call: faults of the guarded body reach the filter with their code,
// address and registers, on a stack of the filter's own; Handled abandons the body;
// exceptions that the body handles itself, C++ ones above all, never reach the filter.
#include "platform/exceptions.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fault_helper/fault_raisers.h"
#include "platform/stack_walk.h"

namespace {

using platform::FaultAnswer;
using platform::FaultRecord;
namespace code = platform::fault_code;

// What the filter saw, for the test to check after run_guarded.
struct Seen {
    int calls = 0;
    FaultRecord fault;
    bool context_is_the_faults = false;
    std::uintptr_t filter_stack = 0;
    std::vector<std::uint64_t> walked_pcs;
};
Seen seen;

FaultAnswer record_and_handle(const FaultRecord& fault) {
    ++seen.calls;
    seen.fault = fault;
    seen.context_is_the_faults = fault.context != nullptr && static_cast<const CONTEXT*>(fault.context)->Rip == fault.address;
    int local = 0;
    seen.filter_stack = reinterpret_cast<std::uintptr_t>(&local);
    return FaultAnswer::Handled;
}

FaultAnswer walk_and_handle(const FaultRecord& fault) {
    record_and_handle(fault);
    platform::walk_stack(
        &fault,
        [](const platform::StackFrame& frame, void*) {
            seen.walked_pcs.push_back(frame.pc.offset);
            return seen.walked_pcs.size() < 64;
        },
        nullptr);
    return FaultAnswer::Handled;
}

void stack_overflow() { fault_raisers::unbounded_recursion(); }

TEST(Win32Guarded, FaultsReachTheFilterWithTheirCodeAndAddress) {
    const struct {
        void (*body)();
        std::uint32_t code;
    } cases[] = {
        {fault_raisers::null_write, code::kAccessViolation},
        {fault_raisers::integer_divide_by_zero, code::kIntegerDivideByZero},
        {fault_raisers::illegal_instruction, code::kIllegalInstruction},
        {fault_raisers::breakpoint, code::kBreakpoint},
        {fault_raisers::float_divide_by_zero, code::kFloatDivideByZero},
        {fault_raisers::float_overflow, code::kFloatOverflow},
        {fault_raisers::float_underflow, code::kFloatUnderflow},
        {fault_raisers::float_inexact, code::kFloatInexactResult},
        {fault_raisers::float_invalid, code::kFloatInvalidOperation},
    };
    const unsigned saved_csr = _mm_getcsr();
    for (const auto& c : cases) {
        seen = {};
        EXPECT_FALSE(platform::run_guarded(c.body, record_and_handle)) << std::hex << c.code;
        _mm_setcsr(saved_csr);
        EXPECT_EQ(seen.calls, 1) << std::hex << c.code;
        if (c.code == code::kFloatDivideByZero || c.code == code::kFloatOverflow || c.code == code::kFloatUnderflow ||
            c.code == code::kFloatInexactResult || c.code == code::kFloatInvalidOperation) {
            // x64 Windows reports a trap of the vector unit as "multiple traps"; Wine names it.
            EXPECT_TRUE(seen.fault.code == c.code || seen.fault.code == code::kFloatMultipleTraps) << std::hex << seen.fault.code;
        } else {
            EXPECT_EQ(seen.fault.code, c.code);
        }
        // The fault is where the raiser put it; a breakpoint is reported at the int3 itself,
        // one byte before the address the processor would resume at.
        const std::uintptr_t site = fault_raisers::last_site() - (c.code == code::kBreakpoint ? 1 : 0);
        EXPECT_EQ(seen.fault.address, site) << std::hex << c.code;
        EXPECT_TRUE(seen.context_is_the_faults) << std::hex << c.code;
        EXPECT_TRUE(seen.fault.registers.has_control);
        EXPECT_EQ(seen.fault.registers.rip, seen.fault.address);
    }
}

TEST(Win32Guarded, ABodyThatReturnsNeverMeetsTheFilter) {
    seen = {};
    EXPECT_TRUE(platform::run_guarded([] {}, record_and_handle));
    // Exceptions the body handles itself stay its own.
    EXPECT_TRUE(platform::run_guarded(
        [] {
            try {
                throw std::runtime_error("caught inside");
            } catch (const std::exception&) {
            }
        },
        record_and_handle));
    EXPECT_EQ(seen.calls, 0);
    // And the thread runs unguarded afterwards: no filter is left behind.
    EXPECT_EQ(platform::run_guarded(fault_raisers::null_write, record_and_handle), false);
    EXPECT_EQ(seen.calls, 1);
}

TEST(Win32Guarded, TheRegistersAreTheFaultingInstructions) {
    seen = {};
    EXPECT_FALSE(platform::run_guarded(
        [] {
            // Known values in registers that the faulting load leaves alone.
            asm volatile(
                "movabs $0x1111222233334444, %%rbx\n\t"
                "movabs $0x5555666677778888, %%r12\n\t"
                "movabs $0x99990000aaaabbbb, %%r15\n\t"
                "movabs $0x0123456789abcdef, %%rax\n\t"
                "movq %%rax, %%xmm3\n\t"
                "xorl %%ecx, %%ecx\n\t"
                "movq (%%rcx), %%rax\n\t"
                :
                :
                : "rax", "rbx", "rcx", "r12", "r15", "xmm3", "memory");
        },
        record_and_handle));
    ASSERT_EQ(seen.fault.code, code::kAccessViolation);
    const auto& r = seen.fault.registers;
    ASSERT_TRUE(r.has_integer);
    EXPECT_EQ(r.integer[platform::RegisterContext::Rbx], 0x1111222233334444u);
    EXPECT_EQ(r.integer[platform::RegisterContext::R12], 0x5555666677778888u);
    EXPECT_EQ(r.integer[platform::RegisterContext::R15], 0x99990000aaaabbbbu);
    EXPECT_EQ(r.integer[platform::RegisterContext::Rcx], 0u);
    ASSERT_TRUE(r.has_vectors);
    EXPECT_EQ(r.xmm[3].low, 0x0123456789abcdefu);
    EXPECT_EQ(r.xmm[3].high, 0u);
    ASSERT_TRUE(r.has_segments);
    EXPECT_NE(r.cs, 0u);
}

// The overflowing thread has no stack left: the filter runs on its own, and can still walk
// the stack that overflowed from the faulting instruction.
TEST(Win32Guarded, AStackOverflowIsFilteredOnAStackOfItsOwn) {
    seen = {};
    EXPECT_FALSE(platform::run_guarded(stack_overflow, walk_and_handle));
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.fault.code, code::kStackOverflow);
    // The filter's stack is not the thread's: it lies far from the faulting stack pointer.
    const std::uint64_t distance = seen.filter_stack > seen.fault.registers.rsp ? seen.filter_stack - seen.fault.registers.rsp
                                                                                : seen.fault.registers.rsp - seen.filter_stack;
    EXPECT_GT(distance, 1024u * 1024u);
    ASSERT_GE(seen.walked_pcs.size(), 8u);
    EXPECT_EQ(seen.walked_pcs.front(), seen.fault.address);
}

TEST(Win32Guarded, ACxxExceptionLeavingTheBodyPassesToTheCallerNotToTheFilter) {
    seen = {};
    bool caught = false;
    try {
        platform::run_guarded([] { throw std::runtime_error("caught outside"); }, record_and_handle);
    } catch (const std::runtime_error&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(seen.calls, 0);
}

// The default handling ends the process with the exception code as its exit status (run with
// Wine's crash debugger switched off, as the CI does, it ends at once; with it, after its dump).
TEST(Win32GuardedDeathTest, ContinueSearchLeavesTheProcessToEndByTheException) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto pass_on = [](const FaultRecord&) { return FaultAnswer::ContinueSearch; };
    const struct {
        void (*body)();
        std::uint32_t code;
    } cases[] = {
        {fault_raisers::null_write, code::kAccessViolation},
        {fault_raisers::integer_divide_by_zero, code::kIntegerDivideByZero},
        {stack_overflow, code::kStackOverflow},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
                platform::run_guarded(c.body, pass_on);
            },
            ::testing::ExitedWithCode(static_cast<int>(c.code)), "")
            << std::hex << c.code;
    }
}

TEST(Win32GuardedDeathTest, FaultsOfOtherThreadsGetTheDefaultHandling) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
            platform::run_guarded([] { std::thread(fault_raisers::null_write).join(); },
                                  [](const FaultRecord&) {
                                      ExitProcess(77);
                                      return FaultAnswer::Handled;
                                  });
        },
        ::testing::ExitedWithCode(static_cast<int>(code::kAccessViolation)), "");
}

// The walker reads the stack through the system, never by a load of its own: a frame whose
// unwind information points at unmapped memory cannot make it fault. (Windows ends the walk
// there; Wine's walker finds its way past the frame.)
TEST(Win32Guarded, AWalkOverADamagedFrameEndsWithoutAFault) {
    struct Walk {
        bool started = false;
        int frames = 0;
    };
    static Walk walk;
    walk = {};
    seen = {};
    EXPECT_TRUE(platform::run_guarded(
        [] {
            fault_raisers::call_in_damaged_frame(
                [](void*) {
                    walk.started = platform::walk_stack(
                        nullptr, [](const platform::StackFrame&, void*) { return ++walk.frames < 64; }, nullptr);
                },
                nullptr);
        },
        record_and_handle));
    EXPECT_EQ(seen.calls, 0);
    EXPECT_TRUE(walk.started);
    EXPECT_GE(walk.frames, 2);  // at least walk_stack's caller and the damaged frame
}

TEST(Win32GuardedDeathTest, TheFilterMayEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(platform::run_guarded(stack_overflow,
                                      [](const FaultRecord& fault) {
                                          ExitProcess(fault.code == code::kStackOverflow ? 170 : 1);
                                          return FaultAnswer::Handled;
                                      }),
                ::testing::ExitedWithCode(170), "");
}

}  // namespace
