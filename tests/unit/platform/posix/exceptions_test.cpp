// Processor faults inside a guarded call: the exception code, the saved registers, the walk
// from the faulting instruction, and what follows each answer of the filter.
#include "platform/exceptions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <xmmintrin.h>

#include <cstdint>
#include <thread>

#include "fault_helper/fault_raisers.h"
#include "platform/stack_walk.h"
#include "support/sanitizers.h"

namespace {

using platform::FaultAnswer;
using platform::FaultRecord;
namespace code = platform::fault_code;
using namespace fault_raisers;

// What the filter saw: the record and the first frames of a walk from it.
struct Seen {
    int calls = 0;
    FaultRecord record;
    // Program counters in the order the walk reports them, so entry 0 belongs to the faulting
    // function. Entries from `walked` upwards keep their zeros.
    std::uint64_t walk[3] = {};
    int walked = 0;
    bool walk_started = false;
};
// The filter receives just the fault record and has no argument for test data, so its findings go
// through this global. Each test that reads it assigns a fresh `Seen` first.
Seen g_seen;

// Stores the frame at index `walked` and then counts it. The third frame gives 2 -> 3 and returns
// false to stop the walk; `walk` has room for three entries, so going on would write past its end.
bool keep_first_frames(const platform::StackFrame& frame, void*) {
    g_seen.walk[g_seen.walked++] = frame.pc.offset;
    return g_seen.walked < 3;
}

// Walks the stack while the fault is still being handled and keeps a copy of the record for the
// test to examine after `run_guarded` has returned. `walked` must go back to 0 before the walk,
// because `keep_first_frames` uses it as its write index and a test may raise more than one fault.
FaultAnswer capture(const FaultRecord& fault) {
    ++g_seen.calls;
    g_seen.record = fault;
    g_seen.walked = 0;
    g_seen.walk_started = platform::walk_stack(&fault, keep_first_frames, nullptr);
    return FaultAnswer::Handled;
}

FaultAnswer pass_on(const FaultRecord&) { return FaultAnswer::ContinueSearch; }

// Status 3 would betray that the filter was asked; the test using it expects death by a signal
// instead.
[[noreturn]] FaultAnswer exit_with_3(const FaultRecord&) { _exit(3); }

struct FaultCase {
    const char* name;
    void (*raise)();
    std::uint32_t code;
};

// GoogleTest finds this overload by argument lookup and prints the case by name instead of dumping
// the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Keeps the SSE control and status register as it was across each case. A raiser that faults is
// abandoned midway and cannot undo its own changes to that register, so the fixture puts the old
// value back before the next test computes anything.
class GuardedFault : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        g_seen = Seen{};
        saved_csr_ = _mm_getcsr();
    }
    void TearDown() override { _mm_setcsr(saved_csr_); }

private:
    unsigned saved_csr_ = 0;
};

// Runs one raiser under `capture` and then checks `g_seen`. The record's address, the saved
// instruction pointer and the first walked frame must all name the same instruction.
TEST_P(GuardedFault, ReachesTheFilterWithItsCodeAndTheListingStartsAtTheFault) {
    const FaultCase& c = GetParam();
    if (c.code == code::kDatatypeMisalignment && test_support::kThreadSanitizer) {
        // Its signal handler runs with the alignment-check flag still set and faults itself.
        GTEST_SKIP() << "ThreadSanitizer's runtime cannot take a trapped misaligned access";
    }
    const bool returned = platform::run_guarded(c.raise, capture);
    // Returning normally is accepted for this one kind, as the access may simply succeed. For the
    // other kinds, true fails the expectation below.
    if (returned && c.code == code::kDatatypeMisalignment) GTEST_SKIP() << "this processor does not trap misaligned access";
    EXPECT_FALSE(returned);
    ASSERT_EQ(g_seen.calls, 1);
    const FaultRecord& r = g_seen.record;
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.context, nullptr);
    EXPECT_EQ(r.address, r.registers.rip);
    // The overflow is not compared with a recorded site; its address is still checked against the
    // module name and the start of the walk.
    if (c.code != code::kStackOverflow) {
        EXPECT_EQ(r.address, last_site());
    }
    char storage[256];
    EXPECT_EQ(platform::module_file_name(r.address, storage), "meshconv_unit_tests");
    ASSERT_TRUE(g_seen.walk_started);
    // Two frames show that the walk got from the faulting function to a caller. It is an assertion
    // because `walk[0]` means nothing after an empty walk.
    ASSERT_GE(g_seen.walked, 2);
    EXPECT_EQ(g_seen.walk[0], r.address);
}

// The lambda makes each case's name part of the test's name, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GuardedFault,
    testing::Values(FaultCase{"NullWrite", null_write, code::kAccessViolation},
                    FaultCase{"IllegalInstruction", illegal_instruction, code::kIllegalInstruction},
                    FaultCase{"Breakpoint", breakpoint, code::kBreakpoint},
                    FaultCase{"IntegerDivideByZero", integer_divide_by_zero, code::kIntegerDivideByZero},
                    FaultCase{"FloatDivideByZero", float_divide_by_zero, code::kFloatDivideByZero},
                    FaultCase{"FloatOverflow", float_overflow, code::kFloatOverflow},
                    FaultCase{"FloatUnderflow", float_underflow, code::kFloatUnderflow},
                    FaultCase{"FloatInexact", float_inexact, code::kFloatInexactResult},
                    FaultCase{"FloatInvalid", float_invalid, code::kFloatInvalidOperation},
                    FaultCase{"Misalignment", misaligned_access, code::kDatatypeMisalignment},
                    FaultCase{"StackOverflow", unbounded_recursion, code::kStackOverflow}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The expected values are the constants shared with `null_write`: kR12 and kR13 in their
// registers, zero in RAX, and kR13 again in the low half of XMM5 with a zero high half. A context
// saved later, in handler code, would hardly hold all of them.
TEST(GuardedFaultRegisters, AreThoseAtTheFault) {
    g_seen = Seen{};
    ASSERT_FALSE(platform::run_guarded(null_write, capture));
    const platform::RegisterContext& r = g_seen.record.registers;
    EXPECT_TRUE(r.has_control);
    EXPECT_TRUE(r.has_integer);
    EXPECT_TRUE(r.has_segments);
    EXPECT_TRUE(r.has_vectors);
    EXPECT_EQ(r.integer[platform::RegisterContext::R12], kR12);
    EXPECT_EQ(r.integer[platform::RegisterContext::R13], kR13);
    EXPECT_EQ(r.integer[platform::RegisterContext::Rax], 0u);
    EXPECT_EQ(r.xmm[5].low, kR13);
    EXPECT_EQ(r.xmm[5].high, 0u);
    EXPECT_NE(r.cs, 0u);
    EXPECT_NE(r.rsp, 0u);
}

void no_fault() {}

TEST(GuardedCall, ReturnsTrueWithoutFaultAndRestoresTheHandlersBefore) {
    // With a null new action the call just reads the current one; `sigaltstack` below is used the
    // same way.
    struct sigaction before = {};
    sigaction(SIGSEGV, nullptr, &before);
    stack_t stack_before = {};
    sigaltstack(nullptr, &stack_before);
    g_seen = Seen{};
    EXPECT_TRUE(platform::run_guarded(no_fault, capture));
    EXPECT_EQ(g_seen.calls, 0);
    // A second guarded call after a handled fault catches again.
    EXPECT_FALSE(platform::run_guarded(null_write, capture));
    EXPECT_FALSE(platform::run_guarded(illegal_instruction, capture));
    EXPECT_EQ(g_seen.calls, 2);
    struct sigaction after = {};
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    stack_t stack_after = {};
    sigaltstack(nullptr, &stack_after);
    EXPECT_EQ(stack_after.ss_sp, stack_before.ss_sp);
    EXPECT_EQ(stack_after.ss_flags, stack_before.ss_flags);
}

struct DamagedWalk {
    bool started = false;
    int frames = 0;
    // Starts at 1 so that the 0 expected at the end can come only from `count_frames`.
    std::uint64_t last_return = 1;
};
DamagedWalk g_damaged;

// Asks for more every time, so the walk's end is decided by `walk_stack` and not by the callback.
bool count_frames(const platform::StackFrame& frame, void*) {
    ++g_damaged.frames;
    g_damaged.last_return = frame.return_address.offset;
    return true;
}

// A null record starts the walk at the current call instead of at a fault.
void walk_here(void*) { g_damaged.started = platform::walk_stack(nullptr, count_frames, nullptr); }

void walk_through_damaged_frame() { call_in_damaged_frame(walk_here, nullptr); }

// The guard serves as the detector here: a fault during the walk would reach `capture`, making
// `calls` 1 and the result false.
TEST(GuardedCall, AWalkOverADamagedFrameEndsThereInsteadOfFaulting) {
    g_damaged = DamagedWalk{};
    g_seen = Seen{};
    EXPECT_TRUE(platform::run_guarded(walk_through_damaged_frame, capture));
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_TRUE(g_damaged.started);
    // walk_stack, walk_here and the damaged frame; nothing behind it.
    EXPECT_EQ(g_damaged.frames, 3);
    EXPECT_EQ(g_damaged.last_return, 0u);
}

// Stack overflow and null write both end as SIGSEGV, although their fault codes differ.
TEST(GuardedCallDeathTest, ContinueSearchLeavesTheProcessToDieByTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(platform::run_guarded(null_write, pass_on), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(platform::run_guarded(breakpoint, pass_on), testing::KilledBySignal(SIGTRAP), "");
    EXPECT_EXIT(platform::run_guarded(integer_divide_by_zero, pass_on), testing::KilledBySignal(SIGFPE), "");
    EXPECT_EXIT(platform::run_guarded(unbounded_recursion, pass_on), testing::KilledBySignal(SIGSEGV), "");
}

// The guarded thread waits in the join while the new thread faults, so the guard is still in force
// at that moment.
void fault_on_another_thread() { std::thread(null_write).join(); }

TEST(GuardedCallDeathTest, FaultsOfOtherThreadsGetTheDefaultHandling) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(platform::run_guarded(fault_on_another_thread, exit_with_3), testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
