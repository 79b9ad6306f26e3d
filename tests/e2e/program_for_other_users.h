// The program under test where any user can run it, for the cases that run it as another
// user: the build tree may lie in a folder that only its owner may enter (a clone in root's
// home, or in a folder of mode 700). A copy of the program, under its own name, in a folder of
// the temporary directory open to all, made at the first call and removed at the test
// program's exit.
#pragma once

#if !defined(_WIN32)
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "e2e/program_under_test.h"

namespace e2e {

struct ProgramForOtherUsers {
    std::string path;  // empty when no copy could be made
    std::string why;   // then the reason, for a skip message

    ProgramForOtherUsers() {
        namespace fs = std::filesystem;
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "meshconv-program-XXXXXX").string();
        if (error || ::mkdtemp(pattern.data()) == nullptr) {
            why = "no folder for a copy of the program in the temporary directory";
            return;
        }
        folder_ = pattern;
        for (fs::path above = folder_.parent_path(); !above.empty(); above = above.parent_path()) {
            if ((fs::status(above, error).permissions() & fs::perms::others_exec) == fs::perms::none) {
                why = "the temporary directory is closed to other users at " + above.string();
                return;
            }
            if (above == above.root_path()) break;
        }
        const fs::path source = MESHCONV_EXE;
        const fs::path copy = folder_ / source.filename();
        constexpr auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(folder_, open_to_all, error);
        if (!error) fs::copy_file(source, copy, error);
        if (!error) fs::permissions(copy, open_to_all, error);
        if (error) {
            why = "cannot copy " + source.string() + " to " + folder_.string() + ": " + error.message();
            return;
        }
        path = copy.string();
    }
    ~ProgramForOtherUsers() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    ProgramForOtherUsers(const ProgramForOtherUsers&) = delete;
    ProgramForOtherUsers& operator=(const ProgramForOtherUsers&) = delete;

private:
    std::filesystem::path folder_;
};

inline const ProgramForOtherUsers& program_for_other_users() {
    static const ProgramForOtherUsers program;
    return program;
}

}  // namespace e2e
#endif
