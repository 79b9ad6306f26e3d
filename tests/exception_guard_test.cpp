// Processor faults inside a guarded call: the exception code, the saved registers, the walk
// from the faulting instruction, and what follows each answer of the filter.
#include "platform/exceptions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <xmmintrin.h>

#include <cstdint>
#include <thread>

#include "platform/stack_walk.h"

namespace {

using platform::FaultAnswer;
using platform::FaultRecord;
namespace code = platform::fault_code;

// Each raiser stores the address of its faulting instruction here before executing it (for a
// trap, the address the processor resumes at, just behind the trapping instruction).
volatile std::uintptr_t g_site = 0;

// The marker values in r12, r13 and xmm5 are there for the test that reads the saved registers
// back. rax first carries the site address and is zeroed last, so it is also the null pointer of
// the faulting store. The movq clears the upper half of xmm5.
void null_write() {
    asm volatile(
        "lea 1f(%%rip), %%rax\n\t"
        "mov %%rax, %0\n\t"
        "movabs $0x1122334455667788, %%r12\n\t"
        "movabs $0x0102030405060708, %%r13\n\t"
        "movq %%r13, %%xmm5\n\t"
        "xor %%eax, %%eax\n"
        "1:\tmovl $1, (%%rax)"
        : "=m"(g_site)
        :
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

// The label stands behind int3 because the processor saves the address past this one-byte
// instruction. With the label on int3 itself, g_site would be one less than the saved rip.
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

// cltd extends the sign of eax into edx, so the dividend edx:eax is exactly 7. With a leftover edx
// the fault would still come, but the dividend would be arbitrary. rcx holds the site address
// before it becomes the zero divisor.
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

// With the exception masked, 1.0 / 0.0 would quietly give infinity, so its mask bit in MXCSR is
// cleared first. The numerator must not be zero: 0.0 / 0.0 raises the invalid-operation exception
// instead. The mask is not put back here; the fixture's TearDown does that.
void float_divide_by_zero() {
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

// Test routines in assembly, with call-frame information of their own, because they move
// the stack pointer in ways inline assembly cannot describe to the unwinder.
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

extern "C" void meshconv_test_misaligned_load(const void* address, volatile std::uintptr_t* site);
extern "C" void meshconv_test_call_in_damaged_frame(void (*function)(void*), void* argument);

// The array is aligned to 8, so bytes + 1 is an odd address and the four-byte load there is
// misaligned on every run.
void misaligned_access() {
    alignas(8) static char bytes[16] = {};
    meshconv_test_misaligned_load(bytes + 1, &g_site);
}

// Being volatile, it keeps the compiler from proving that the recursion has no end and treating it
// as undefined behaviour.
volatile bool g_stop_recursion = false;

// Each frame holds at least 1 KiB, so a stack of 8 MiB is used up in fewer than 8192 calls. The
// addition after the inner call keeps pad in use across it, which stops the compiler from turning
// the recursion into a loop that needs no stack.
[[gnu::noinline]] int recurse(int depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (g_stop_recursion) return pad[0];
    return recurse(depth + 1) + pad[0];
}

void unbounded_recursion() { g_site = static_cast<std::uintptr_t>(recurse(0)); }

// What the filter saw: the record and the first frames of a walk from it.
struct Seen {
    int calls = 0;
    FaultRecord record;
    std::uint64_t walk[3] = {};
    int walked = 0;
    bool walk_started = false;
};
// The filter gets nothing but the fault record, so its findings reach the test through this
// global. Tests that read it reset it first.
Seen g_seen;

// The false returned with the third frame has to end the walk, since a fourth call would write
// past the end of walk.
bool keep_first_frames(const platform::StackFrame& frame, void*) {
    g_seen.walk[g_seen.walked++] = frame.pc.offset;
    return g_seen.walked < 3;
}

// The record is copied because the tests read it after the guarded call has returned. walked goes
// back to 0 so that a second fault in the same test fills walk from its start again.
FaultAnswer capture(const FaultRecord& fault) {
    ++g_seen.calls;
    g_seen.record = fault;
    g_seen.walked = 0;
    g_seen.walk_started = platform::walk_stack(&fault, keep_first_frames, nullptr);
    return FaultAnswer::Handled;
}

FaultAnswer pass_on(const FaultRecord&) { return FaultAnswer::ContinueSearch; }

// Status 3 tells a run in which the filter was called from a death by signal.
[[noreturn]] FaultAnswer exit_with_3(const FaultRecord&) { _exit(3); }

struct FaultCase {
    const char* name;
    void (*raise)();
    std::uint32_t code;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct, which hold pointers.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class GuardedFault : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        g_seen = Seen{};
        g_site = 0;
        // Saved before the raiser runs, because a fault leaves the raiser midway and a changed
        // MXCSR would carry over into later tests.
        saved_csr_ = _mm_getcsr();
    }
    void TearDown() override { _mm_setcsr(saved_csr_); }

private:
    unsigned saved_csr_ = 0;
};

TEST_P(GuardedFault, ReachesTheFilterWithItsCodeAndTheListingStartsAtTheFault) {
    const FaultCase& c = GetParam();
    const bool returned = platform::run_guarded(c.raise, capture);
    // A normal return is accepted for misalignment alone; for the other kinds it fails the next
    // expectation.
    if (returned && c.code == code::kDatatypeMisalignment) GTEST_SKIP() << "this processor does not trap misaligned access";
    EXPECT_FALSE(returned);
    ASSERT_EQ(g_seen.calls, 1);
    const FaultRecord& r = g_seen.record;
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.context, nullptr);
    EXPECT_EQ(r.address, r.registers.rip);
    // A stack overflow has no fixed site: the fault comes at whichever instruction first touches
    // memory past the stack's end, and g_site is still 0 because the recursion never returned a
    // value to store.
    if (c.code != code::kStackOverflow) {
        EXPECT_EQ(r.address, g_site);
    }
    char storage[256];
    // The raisers are part of the test executable, so this expects the executable's name and must
    // change if that is renamed.
    EXPECT_EQ(platform::module_file_name(r.address, storage), "meshconv_unit_tests");
    ASSERT_TRUE(g_seen.walk_started);
    ASSERT_GE(g_seen.walked, 2);
    EXPECT_EQ(g_seen.walk[0], r.address);
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GuardedFault,
    testing::Values(FaultCase{"NullWrite", null_write, code::kAccessViolation},
                    FaultCase{"IllegalInstruction", illegal_instruction, code::kIllegalInstruction},
                    FaultCase{"Breakpoint", breakpoint, code::kBreakpoint},
                    FaultCase{"IntegerDivideByZero", integer_divide_by_zero, code::kIntegerDivideByZero},
                    FaultCase{"FloatDivideByZero", float_divide_by_zero, code::kFloatDivideByZero},
                    FaultCase{"Misalignment", misaligned_access, code::kDatatypeMisalignment},
                    FaultCase{"StackOverflow", unbounded_recursion, code::kStackOverflow}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(GuardedFaultRegisters, AreThoseAtTheFault) {
    g_seen = Seen{};
    ASSERT_FALSE(platform::run_guarded(null_write, capture));
    const platform::RegisterContext& r = g_seen.record.registers;
    EXPECT_TRUE(r.has_control);
    EXPECT_TRUE(r.has_integer);
    EXPECT_TRUE(r.has_segments);
    EXPECT_TRUE(r.has_vectors);
    // These values are set by null_write just before its store; rax is 0 because it is the
    // pointer.
    EXPECT_EQ(r.integer[platform::RegisterContext::R12], 0x1122334455667788u);
    EXPECT_EQ(r.integer[platform::RegisterContext::R13], 0x0102030405060708u);
    EXPECT_EQ(r.integer[platform::RegisterContext::Rax], 0u);
    EXPECT_EQ(r.xmm[5].low, 0x0102030405060708u);
    EXPECT_EQ(r.xmm[5].high, 0u);
    EXPECT_NE(r.cs, 0u);
    EXPECT_NE(r.rsp, 0u);
}

void no_fault() { g_site = 1; }

TEST(GuardedCall, ReturnsTrueWithoutFaultAndRestoresTheHandlersBefore) {
    struct sigaction before = {};
    // A null new action, like the null new stack below, only queries the current state.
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
    // Starts at 1 so that the 0 expected at the end must come from a frame the walk reported.
    std::uint64_t last_return = 1;
};
DamagedWalk g_damaged;

// Returns true for each frame, so the end of the walk is the walker's own doing.
bool count_frames(const platform::StackFrame& frame, void*) {
    ++g_damaged.frames;
    g_damaged.last_return = frame.return_address.offset;
    return true;
}

void walk_here(void*) { g_damaged.started = platform::walk_stack(nullptr, count_frames, nullptr); }

// The assembly routine sets rbx to 0x10 and declares the frame address as rbx + 16 = 0x20, which
// puts the return address at 0x18, in the unmapped first page. The code itself does not use that
// information, so the call still returns normally.
void walk_through_damaged_frame() { meshconv_test_call_in_damaged_frame(walk_here, nullptr); }

TEST(GuardedCall, AWalkOverADamagedFrameEndsThereInsteadOfFaulting) {
    g_damaged = DamagedWalk{};
    g_seen = Seen{};
    // True together with zero filter calls shows that the bad read did not surface as a fault of
    // the guarded call.
    EXPECT_TRUE(platform::run_guarded(walk_through_damaged_frame, capture));
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_TRUE(g_damaged.started);
    // walk_stack, walk_here and the damaged frame; nothing behind it.
    EXPECT_EQ(g_damaged.frames, 3);
    EXPECT_EQ(g_damaged.last_return, 0u);
}

TEST(GuardedCallDeathTest, ContinueSearchLeavesTheProcessToDieByTheSignal) {
    // This style runs the test binary anew for each death statement instead of continuing in a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(platform::run_guarded(null_write, pass_on), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(platform::run_guarded(breakpoint, pass_on), testing::KilledBySignal(SIGTRAP), "");
    EXPECT_EXIT(platform::run_guarded(integer_divide_by_zero, pass_on), testing::KilledBySignal(SIGFPE), "");
    EXPECT_EXIT(platform::run_guarded(unbounded_recursion, pass_on), testing::KilledBySignal(SIGSEGV), "");
}

// The fault happens on the new thread while the guarded thread waits in join, so the guard is
// active in the process but not on the faulting thread.
void fault_on_another_thread() { std::thread(null_write).join(); }

TEST(GuardedCallDeathTest, FaultsOfOtherThreadsGetTheDefaultHandling) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(platform::run_guarded(fault_on_another_thread, exit_with_3), testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
