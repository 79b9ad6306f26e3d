// The meshconv that the end-to-end cases run: the one this build made (MESHCONV_EXE as the
// build defines it), or the program that the environment variable MESHCONV_TEST_PROGRAM names
// (a packaged release program, say), which the same cases then check.
#pragma once

#include <cstdlib>
#include <string>

namespace e2e {

inline const char* program_under_test() {
    static const std::string path = [] {
        const char* given = std::getenv("MESHCONV_TEST_PROGRAM");
        return std::string(given != nullptr && *given != '\0' ? given : MESHCONV_EXE);
    }();
    return path.c_str();
}

}  // namespace e2e

// The cases name the program by MESHCONV_EXE; from here on that is the program under test, so
// that every case, present and future, runs the program the variable names.
#undef MESHCONV_EXE
#define MESHCONV_EXE (::e2e::program_under_test())
