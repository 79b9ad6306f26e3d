// The platform's stack walk and module lookup, on this process's own stack.
#include "platform/stack_walk.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <memory>
#include <string>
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

// An address inside each executable segment of every object mapped now, with the loader's
// own name for it (without directory; the kernel's name for the executable).
struct Mapped {
    std::uint64_t address;
    std::string name;
};

int note_object(dl_phdr_info* info, std::size_t, void* state) {
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0 || segment.p_memsz == 0) continue;
        const std::uint64_t address = info->dlpi_addr + segment.p_vaddr + segment.p_memsz / 2;
        Dl_info found{};
        link_map* map = nullptr;
        if (dladdr1(reinterpret_cast<void*>(address), &found, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) continue;
        std::string name = map->l_name[0] == '\0' ? std::string(program_invocation_short_name) : found.dli_fname;
        name = name.substr(name.rfind('/') + 1);
        static_cast<std::vector<Mapped>*>(state)->push_back({address, name});
    }
    return 0;
}

// The names come from the table taken at the start; they are the names the loader gives.
TEST(ModuleFileName, AgreesWithTheLoaderForEveryObjectMappedAtTheStart) {
    platform::prepare_stack_walk();
    std::vector<Mapped> mapped;
    dl_iterate_phdr(note_object, &mapped);
    ASSERT_GE(mapped.size(), 3u);  // at least the executable, the C library and the loader
    char storage[256];
    for (const Mapped& object : mapped) {
        EXPECT_EQ(platform::module_file_name(object.address, storage), object.name) << std::hex << object.address;
    }
}

#if defined(MESHCONV_LATER_LIBRARY)
TEST(ModuleFileName, AnObjectLoadedAfterThePreparationIsNamedAsLoadedLater) {
    platform::prepare_stack_walk();
    if (dlopen(MESHCONV_LATER_LIBRARY, RTLD_NOW | RTLD_NOLOAD) != nullptr) GTEST_SKIP() << "loaded before the preparation";
    void* later = dlopen(MESHCONV_LATER_LIBRARY, RTLD_NOW);
    ASSERT_NE(later, nullptr) << dlerror();
    void* routine = dlsym(later, "later_library_null_write");
    ASSERT_NE(routine, nullptr);
    char storage[256];
    EXPECT_EQ(platform::module_file_name(reinterpret_cast<std::uint64_t>(routine), storage), "(loaded later)");
    EXPECT_EQ(platform::module_file_name(reinterpret_cast<std::uint64_t>(&collect), storage), "meshconv_unit_tests");
    dlclose(later);
}
#endif

TEST(ModuleFileName, IsCutToTheStorageGiven) {
    char storage[8];
    EXPECT_EQ(platform::module_file_name(reinterpret_cast<std::uint64_t>(&collect), storage), "meshconv");
}

}  // namespace
