// Runs of the fault helper: the run environment as meshconv has it, with a fault of the kind
// its arguments name, and the rows its call-stack listing shows for it.
#pragma once

#include <chrono>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/meshconv_case.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace e2e {

using HelperSettings = std::vector<std::pair<std::string, std::string>>;

// Runs the helper in `dir` with `arguments` and the settings added to the program's
// environment; a run that outlasts `timeout` is ended (a fault path that waits for ever).
inline test_support::ProgramResult run_fault_helper(const test_support::TempDir& dir, std::vector<std::string> arguments,
                                                    const HelperSettings& settings, std::chrono::seconds timeout) {
    test_support::ProgramRequest request;
    request.program = MESHCONV_FAULT_HELPER;
    request.arguments = std::move(arguments);
    request.working_directory = dir.path();
    request.environment = program_environment();
    for (const auto& [name, value] : settings) request.environment.set(name, value);
    request.timeout = timeout;
    return test_support::run_program(request);
}

// A listing's row of a frame in the helper: its name cut to the Image column.
inline const std::regex kHelperRow("meshconv_fault_he  [0-9A-F]{16}  Unknown {15}Unknown  Unknown\r\n");

// The helper's module name as the listing shows it.
#if defined(_WIN32)
inline constexpr std::string_view kHelperImage = "meshconv_fault_helper.exe";
#else
inline constexpr std::string_view kHelperImage = "meshconv_fault_helper";
#endif

}  // namespace e2e
