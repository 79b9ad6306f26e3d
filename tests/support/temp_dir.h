// A fresh temporary directory per test case, removed afterwards unless the case failed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
public:
    // Creates a new, empty directory under the system's temporary directory.
    TempDir();
    // Removes the directory and everything in it, unless the running test has failed: then
    // it is kept for inspection and its path is printed.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write_file(std::string_view name, std::string_view bytes) const;
    // The file's bytes, or nothing when it does not exist.
    std::optional<std::string> read_file(std::string_view name) const;
    bool has_file(std::string_view name) const;

    // The full path name that the program computes for `name` when it runs in this
    // directory: the platform layer's own resolution, done with this directory current.
    std::string full_path_of(std::string_view name) const;

private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes; nothing when it cannot be opened.
std::optional<std::string> read_bytes(const std::filesystem::path& file);

}  // namespace test_support
