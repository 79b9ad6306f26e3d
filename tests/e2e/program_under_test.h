// The meshconv that the end-to-end cases run: the one this build made, or the program that
// MESHCONV_TEST_PROGRAM names (a packaged release program, say), which the same cases then
// check.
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
