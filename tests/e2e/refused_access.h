// Cases that need file modes to refuse access: the modes bind an ordinary user, but not root
// (CI runs as root), so under root the program runs as the user 65534 through setpriv.
// Whether that works here is found out once, by a probe.
#pragma once

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_for_other_users.h"
#include "e2e/program_under_test.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace e2e {

struct RefusingUser {
    bool available = false;
    std::vector<std::string> prefix;  // the words that run a program as that user
    std::string program;              // the program under test where that user can run it
    std::string why;                  // when not available: the reason, for the skip message
};

// The directory and everything in it readable and searchable for other users, as a case
// under another user needs them; the case's own modes are set after this.
inline void open_to_other_users(const test_support::TempDir& dir) {
    namespace fs = std::filesystem;
    constexpr auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read;
    fs::permissions(dir.path(), readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.is_regular_file()) fs::permissions(entry.path(), readable);
    }
}

inline RefusingUser find_refusing_user() {
    RefusingUser user;
#if defined(_WIN32)
    // Windows has no such modes; its read-only attribute has cases of its own (win32_meshconv_test).
    user.why = "file modes refuse no access on Windows";
#else
    const bool root = ::geteuid() == 0;
    const std::string who = root ? "the user 65534 (through setpriv)" : "the test's own user";
    user.program = MESHCONV_EXE;
    if (root) {
        const ProgramForOtherUsers& copy = program_for_other_users();
        if (copy.path.empty()) {
            user.why = copy.why;
            return user;
        }
        user.program = copy.path;
        user.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }

    test_support::TempDir probe;
    probe.write_file("refused", "x");
    probe.write_file("readable", "x");
    open_to_other_users(probe);
    std::filesystem::permissions(probe.path() / "refused", std::filesystem::perms::none);

    // 0: the user can run the program, can read a readable file in a case's directory and
    // cannot read the file of mode 000.
    test_support::ProgramRequest request;
    request.launcher = user.prefix;
    request.program = "/bin/sh";
    request.arguments = {"-c",
                         "[ -x \"$1\" ] || exit 4; cat -- \"$2\" >/dev/null 2>&1 || exit 5;"
                         " if cat -- \"$0\" >/dev/null 2>&1; then exit 3; fi",
                         (probe.path() / "refused").string(), user.program, (probe.path() / "readable").string()};
    request.working_directory = probe.path();
    request.environment = test_support::Environment::inherited();
    request.timeout = std::chrono::seconds(20);
    const test_support::ProgramResult run = test_support::run_program(request);

    if (run.exited_with(0)) {
        user.available = true;
    } else if (run.exited_with(3)) {
        user.why = "file modes do not refuse access to " + who + ": it holds a capability that overrides them";
    } else if (run.exited_with(4)) {
        user.why = "meshconv cannot be run by " + who + ": a directory on its path is closed to that user";
    } else if (run.exited_with(5)) {
        user.why = "the temporary directories of the cases are closed to " + who + " (" +
                   probe.path().parent_path().string() + ")";
    } else {
        user.why = std::string(root ? "running as root, and " : "") + "the program cannot be run as " + who + " (" +
                   run.describe_end() + ": " + run.err + ")";
    }
#endif
    return user;
}

// The probe's outcome, found at the first call.
inline const RefusingUser& refusing_user() {
    static const RefusingUser user = find_refusing_user();
    return user;
}

}  // namespace e2e
