// The room MESH takes on its medium after a run. The conversion reserves room ahead of its
// writes (1 MiB at least) and gives back what it did not use at every end it reaches.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace e2e {

// MESH at `path`, when it is a plain file, takes no more room than its bytes need, give or
// take a few blocks of the file system's own bookkeeping.
inline void expect_no_room_reserved_behind(const std::filesystem::path& path, const std::string& label = "") {
#if defined(_WIN32)
    (void)path, (void)label;  // nothing is reserved on Windows
#else
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::uint64_t needed = (static_cast<std::uint64_t>(st.st_size) + 4095) / 4096 * 4096;
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, needed + (std::uint64_t{256} << 10))
        << label << ": MESH of " << st.st_size << " bytes keeps room reserved behind its end";
#endif
}

}  // namespace e2e
