// Running a program as a child process for end-to-end tests: a chosen working directory,
// an environment derived from the test's own, standard input from the null device (or fed
// through a pipe), both output streams captured as bytes, and a timeout that kills the child;
// on request closed standard streams, resource limits and ignored signals.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// An environment block: the test's own variables, edited per case.
class Environment {
public:
    // The variables of the running test process.
    static Environment inherited();

    Environment& set(const std::string& name, const std::string& value);
    Environment& unset(const std::string& name);
    // Removes every variable whose name begins with `prefix` (case sensitive).
    Environment& unset_prefix(std::string_view prefix);

    std::optional<std::string> get(const std::string& name) const;
    // "NAME=value" entries, sorted by name.
    std::vector<std::string> entries() const;

private:
    // Takes one "NAME=value" entry of the system's block; entries without a name (cmd.exe's
    // "=C:" per-drive directories) or without "=" are passed over.
    void add_entry(std::string_view entry);

    std::map<std::string, std::string> variables_;
};

// What the child finds around it at its start, for the tests of an unfriendly start. Fields
// marked POSIX are passed over on Windows.
struct Surroundings {
    // Standard streams (0, 1, 2) the child starts without: the descriptor closed (Windows: no
    // handle). What the child would write to a missing output stream is not captured.
    std::vector<int> closed_streams;
    // Standard error is a pipe whose reading end is already closed: every write to it fails.
    bool broken_standard_error = false;
    // Standard input through a pipe that a thread of the launcher feeds with these bytes and
    // then closes; without it standard input is the null device.
    std::optional<std::string> input;
    // POSIX: RLIMIT_AS and RLIMIT_FSIZE of the child (soft and hard), in bytes.
    std::optional<std::uint64_t> address_space_limit;
    std::optional<std::uint64_t> file_size_limit;
    // POSIX: signals the child starts with ignored; every other one starts with its default.
    std::vector<int> ignored_signals;
};

struct ProgramRequest {
    // Words put in front of the program (an emulator such as Wine); empty to run it directly.
    std::vector<std::string> launcher;
    std::string program;
    std::vector<std::string> arguments;
    std::filesystem::path working_directory;
    Environment environment;
    std::chrono::milliseconds timeout{60000};
    Surroundings surroundings;
};

struct ProgramResult {
    enum class End { Exited, Signalled, TimedOut, LaunchFailed };
    End end = End::LaunchFailed;
    int exit_status = -1;  // End::Exited
    int signal = 0;        // End::Signalled
    std::string out;       // standard output, byte for byte
    std::string err;       // standard error, byte for byte
    std::string failure;   // End::LaunchFailed: why the child could not be started or waited for

    bool exited_with(int status) const { return end == End::Exited && exit_status == status; }
    // "exit status 24", "signal 6", "timed out", "launch failed: ..." for test messages.
    std::string describe_end() const;
};

// The launcher words, the program and its arguments, in the order the child is started with.
std::vector<std::string> command_words(const ProgramRequest& request);

// Starts the program, waits for it to end (or kills it at the timeout) and collects what it wrote.
ProgramResult run_program(const ProgramRequest& request);

// Splits a launcher given as one compile-time text into its words. The build joins the words
// with '|' (a ';' would split the compile definition itself); empty words are dropped, so ""
// gives no launcher.
std::vector<std::string> launcher_words(std::string_view joined);

}  // namespace test_support
