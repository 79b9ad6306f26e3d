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
    // The race detector's options with its suppressions file copied beside the program (the
    // detector of a program run as another user must read it too); empty without such a file.
    std::string tsan_options;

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
        copy_suppressions(open_to_all);
    }
    ~ProgramForOtherUsers() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    ProgramForOtherUsers(const ProgramForOtherUsers&) = delete;
    ProgramForOtherUsers& operator=(const ProgramForOtherUsers&) = delete;

private:
    void copy_suppressions(std::filesystem::perms open_to_all) {
        const char* options = ::getenv("TSAN_OPTIONS");
        if (options == nullptr) return;
        const std::string all = options;
        const std::string key = "suppressions=";
        const std::size_t at = all.find(key);
        if (at == std::string::npos || (at != 0 && all[at - 1] != ':')) return;
        const std::size_t begin = at + key.size();
        const std::size_t end = all.find(':', begin);
        const std::filesystem::path source = all.substr(begin, end == std::string::npos ? end : end - begin);
        const std::filesystem::path copy = folder_ / "tsan.supp";
        std::error_code error;
        std::filesystem::copy_file(source, copy, error);
        if (!error) std::filesystem::permissions(copy, open_to_all, error);
        if (!error) tsan_options = all.substr(0, begin) + copy.string() + (end == std::string::npos ? "" : all.substr(end));
    }

    std::filesystem::path folder_;
};

inline const ProgramForOtherUsers& program_for_other_users() {
    static const ProgramForOtherUsers program;
    return program;
}

}  // namespace e2e
#endif
