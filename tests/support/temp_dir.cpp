/*
 * Gives a test case a scratch directory of its own and byte-exact file access inside it.
 * Construction claims a randomly named directory, reads and writes open files below it in binary
 * mode, and destruction removes the tree unless the running test has failed. The full-path lookup
 * differs from the rest: it switches the process's current directory for the length of the call.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/files.h"

namespace test_support {
namespace {

std::filesystem::path make_unique_directory() {
    const auto base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = base / ("meshconv-test-" + std::to_string(random()));
        std::error_code error;
        // For a directory that already exists this returns false with no error set, so a taken
        // name leads to another draw. A reported error throws at once, since another name would
        // seldom help.
        if (std::filesystem::create_directory(candidate, error)) return candidate;
        if (error) throw std::filesystem::filesystem_error("cannot create a temporary directory", candidate, error);
    }
    throw std::runtime_error("no unused temporary directory name found");
}

// Makes a directory current for its lifetime.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CurrentDirectory() { std::filesystem::current_path(saved_); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::filesystem::path saved_;
};

}  // namespace

TempDir::TempDir() : path_(make_unique_directory()) {}

TempDir::~TempDir() {
    if (::testing::Test::HasFailure()) {
        std::cerr << "kept the failed case's directory: " << path_.string() << "\n";
        return;
    }
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the whole test program.
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write_file(std::string_view name, std::string_view bytes) const {
    std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + (path_ / name).string());
}

std::optional<std::string> TempDir::read_file(std::string_view name) const { return read_bytes(path_ / name); }

bool TempDir::has_file(std::string_view name) const { return std::filesystem::exists(path_ / name); }

std::string TempDir::full_path_of(std::string_view name) const {
    // The current directory belongs to the whole process, so relative paths used by other threads
    // would resolve here meanwhile. The guard restores the old directory only after the return
    // value is computed.
    CurrentDirectory here(path_);
    return platform::full_path_name(name);
}

std::optional<std::string> read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_support
