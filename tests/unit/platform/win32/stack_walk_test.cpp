// The Win32 stack walker and module lookup: frames chain up from the caller, the visitor
// stops the walk, a saved context starts it, and modules are named without their directory.
#include "platform/stack_walk.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

struct Collected {
    std::vector<platform::StackFrame> frames;
    std::size_t limit = 1000;
};

bool collect(const platform::StackFrame& frame, void* state) {
    auto& collected = *static_cast<Collected*>(state);
    collected.frames.push_back(frame);
    return collected.frames.size() < collected.limit;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string module_of(std::uint64_t address) {
    char storage[MAX_PATH];
    return std::string(platform::module_file_name(address, storage));
}

__attribute__((noinline)) Collected walk_here(std::size_t limit) {
    Collected collected;
    collected.limit = limit;
    EXPECT_TRUE(platform::walk_stack(nullptr, collect, &collected));
    return collected;
}

__attribute__((noinline)) Collected walk_two_calls_down(std::size_t limit) {
    Collected collected = walk_here(limit);
    asm volatile("");  // keeps the call from becoming a jump
    return collected;
}

TEST(Win32StackWalk, FramesChainFromTheCallerToTheOutermost) {
    const Collected walked = walk_two_calls_down(1000);
    ASSERT_GE(walked.frames.size(), 4u);
    for (std::size_t i = 0; i < walked.frames.size(); ++i) {
        const auto& frame = walked.frames[i];
        EXPECT_NE(frame.pc.offset, 0u) << i;
        EXPECT_EQ(frame.pc.mode, platform::AddressMode::Flat) << i;
        if (i + 1 < walked.frames.size()) {
            // Each frame returns to where the next one is, and the stack grows down.
            EXPECT_EQ(frame.return_address.offset, walked.frames[i + 1].pc.offset) << i;
            EXPECT_LT(frame.stack.offset, walked.frames[i + 1].stack.offset) << i;
        }
    }
    // The first frames are the test's own code.
    EXPECT_EQ(lower(module_of(walked.frames[0].pc.offset)), "meshconv_unit_tests.exe");
    EXPECT_EQ(lower(module_of(walked.frames[1].pc.offset)), "meshconv_unit_tests.exe");
    // The walk ends at the thread's start, in the system's modules.
    const std::string outermost = lower(module_of(walked.frames.back().pc.offset));
    EXPECT_TRUE(outermost == "ntdll.dll" || outermost == "kernel32.dll") << outermost;
}

TEST(Win32StackWalk, TheVisitorStopsTheWalk) {
    const Collected walked = walk_two_calls_down(2);
    EXPECT_EQ(walked.frames.size(), 2u);
}

TEST(Win32StackWalk, ASavedContextIsWhereTheWalkStarts) {
    CONTEXT saved{};
    RtlCaptureContext(&saved);
    platform::FaultRecord fault;
    fault.code = platform::fault_code::kAccessViolation;
    fault.address = saved.Rip;
    fault.context = &saved;
    Collected walked;
    ASSERT_TRUE(platform::walk_stack(&fault, collect, &walked));
    ASSERT_GE(walked.frames.size(), 2u);
    EXPECT_EQ(walked.frames[0].pc.offset, saved.Rip);
    EXPECT_EQ(walked.frames[0].stack.offset, saved.Rsp);
}

TEST(Win32ModuleName, NamesTheModuleWithoutItsDirectory) {
    EXPECT_EQ(lower(module_of(reinterpret_cast<std::uintptr_t>(&collect))), "meshconv_unit_tests.exe");
    const auto system_routine = reinterpret_cast<std::uintptr_t>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount"));
    ASSERT_NE(system_routine, 0u);
    // kernel32 may forward the routine to kernelbase.
    const std::string system_module = lower(module_of(system_routine));
    EXPECT_TRUE(system_module == "kernel32.dll" || system_module == "kernelbase.dll") << system_module;

    // No module holds the first page or a stack address.
    int local = 0;
    EXPECT_EQ(module_of(0), "");
    EXPECT_EQ(module_of(reinterpret_cast<std::uintptr_t>(&local)), "");

    char small[8];
    EXPECT_EQ(lower(platform::module_file_name(reinterpret_cast<std::uintptr_t>(&collect), small)), "meshconv");
}

// Names come from the table of the modules taken when the walk was prepared; a module loaded
// since then is named as such.
TEST(Win32ModuleName, AModuleLoadedAfterThePreparationIsNamedAsLoadedLater) {
    platform::prepare_stack_walk();
    if (GetModuleHandleA("winmm.dll") != nullptr) GTEST_SKIP() << "winmm.dll was loaded before the preparation";
    HMODULE later = LoadLibraryA("winmm.dll");
    ASSERT_NE(later, nullptr);
    const auto routine = reinterpret_cast<std::uintptr_t>(GetProcAddress(later, "timeGetTime"));
    ASSERT_NE(routine, 0u);
    EXPECT_EQ(module_of(routine), "(loaded later)");
    EXPECT_EQ(lower(module_of(reinterpret_cast<std::uintptr_t>(&collect))), "meshconv_unit_tests.exe");
    FreeLibrary(later);
}

}  // namespace
