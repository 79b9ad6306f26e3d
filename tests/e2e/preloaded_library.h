// Libraries of the tests preloaded into meshconv (LD_PRELOAD) to stand for a system that
// behaves otherwise: whether the program under test takes one, and the environment that loads it.
#pragma once

#if !defined(_WIN32)
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "e2e/meshconv_case.h"

namespace e2e {

// True when the program at `path` is started by a program interpreter (the dynamic loader),
// the only kind of program that LD_PRELOAD reaches; a statically linked one has none.
inline bool has_program_interpreter(const char* path) {
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return false;
    for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + std::uint64_t{i} * header.e_phentsize));
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) return false;
        if (segment.p_type == PT_INTERP) return true;
    }
    return false;
}

// Why no library can be preloaded into the program under test; empty when one can.
inline std::string why_no_preload() {
    if (!native_build()) return "the library is preloaded into a native program";
    if (!has_program_interpreter(MESHCONV_EXE)) return "a statically linked program takes no preloaded library";
    return "";
}

// `library` preloaded into the run.
inline void preload(test_support::Environment& env, const char* library) {
    env.set("LD_PRELOAD", library);
    // A sanitizer's runtime wants to come first.
    const auto sanitizer = env.get("ASAN_OPTIONS");
    env.set("ASAN_OPTIONS", (sanitizer ? *sanitizer + ":" : std::string()) + "verify_asan_link_order=0");
}

}  // namespace e2e

#endif  // !_WIN32
