// The platform's stack walk and module lookup, on this process's own stack.
#include "platform/stack_walk.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using platform::AddressMode;
using platform::StackFrame;

struct Collected {
    std::vector<StackFrame> frames;
    // The stack words just below and at each frame address, read while the frames exist.
    std::vector<std::uint64_t> below_frame, at_frame;
    std::size_t limit = SIZE_MAX;
};

// 0 for the frame address of a frame whose caller is unknown.
std::uint64_t word_at(std::uint64_t address) {
    return address < 4096 || address > UINTPTR_MAX - 4096 ? 0 : *reinterpret_cast<const std::uint64_t*>(address);
}

bool collect(const StackFrame& frame, void* state) {
    auto& collected = *static_cast<Collected*>(state);
    collected.frames.push_back(frame);
    collected.below_frame.push_back(word_at(frame.frame.offset - 8));
    collected.at_frame.push_back(word_at(frame.frame.offset));
    return collected.frames.size() < collected.limit;
}

// Walks from here; `called_from` receives the return address into the caller.
[[gnu::noinline]] Collected walk_from_here(std::uint64_t& called_from, std::size_t limit = SIZE_MAX) {
    Collected collected;
    collected.limit = limit;
    called_from = reinterpret_cast<std::uint64_t>(__builtin_return_address(0));
    EXPECT_TRUE(platform::walk_stack(nullptr, collect, &collected));
    return collected;
}

TEST(StackWalk, FromTheCurrentContextDeliversChainedFramesToTheOutermost) {
    std::uint64_t called_from = 0;
    const Collected walk = walk_from_here(called_from);
    const auto& frames = walk.frames;
    ASSERT_GE(frames.size(), 4u);

    char storage[256];
    EXPECT_EQ(platform::module_file_name(frames[0].pc.offset, storage), "meshconv_unit_tests");
    bool caller_seen = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const StackFrame& f = frames[i];
        EXPECT_NE(f.pc.offset, 0u) << i;
        EXPECT_EQ(f.pc.mode, AddressMode::Flat);
        EXPECT_EQ(f.stack.mode, AddressMode::Flat);
        if (i + 1 < frames.size()) {
            // The frame address is where the stack pointer stood at the call into the frame:
            // above everything the frame pushed, just above its return address, and the
            // caller's stack pointer.
            EXPECT_LT(f.stack.offset, f.frame.offset) << i;
            EXPECT_EQ(walk.below_frame[i], f.return_address.offset) << i;
            EXPECT_EQ(f.return_address.offset, frames[i + 1].pc.offset) << i;
            EXPECT_EQ(frames[i + 1].stack.offset, f.frame.offset) << i;
            EXPECT_EQ(f.params[0], walk.at_frame[i]) << i;
        }
        caller_seen = caller_seen || f.pc.offset == called_from;
    }
    EXPECT_TRUE(caller_seen) << "the test body's frame is not in the walk";
    EXPECT_EQ(frames.back().return_address.offset, 0u);
}

TEST(StackWalk, StopsWhenTheVisitorSaysSo) {
    std::uint64_t called_from = 0;
    const Collected walk = walk_from_here(called_from, 2);
    ASSERT_EQ(walk.frames.size(), 2u);
    EXPECT_NE(walk.frames[1].return_address.offset, 0u);
}

TEST(ModuleFileName, NamesTheExecutableAndSharedLibrariesWithoutDirectory) {
    char storage[256];
    EXPECT_EQ(platform::module_file_name(reinterpret_cast<std::uint64_t>(&collect), storage), "meshconv_unit_tests");
    // A function of the C library that no sanitizer runtime stands in for.
    void* library_function = dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
    ASSERT_NE(library_function, nullptr);
    EXPECT_EQ(platform::module_file_name(reinterpret_cast<std::uint64_t>(library_function), storage), "libc.so.6");
}

TEST(ModuleFileName, IsEmptyWhereNoModuleHoldsTheAddress) {
    char storage[256];
    const auto heap = std::make_unique<char[]>(64);
    EXPECT_EQ(platform::module_file_name(0, storage), "");
    EXPECT_EQ(platform::module_file_name(reinterpret_cast<std::uint64_t>(heap.get()), storage), "");
}

TEST(ModuleFileName, IsCutToTheStorageGiven) {
    char storage[8];
    EXPECT_EQ(platform::module_file_name(reinterpret_cast<std::uint64_t>(&collect), storage), "meshconv");
}

}  // namespace
