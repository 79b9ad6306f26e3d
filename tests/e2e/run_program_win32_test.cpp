// The Windows launcher itself, against a small child program: what the end-to-end cases rely on.
#if defined(_WIN32)

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/launcher_checks.h"
#include "support/temp_dir.h"

namespace test_support {
namespace {

// The first argument picks what the child program does, and the rest are that action's own.
// Callers that name no limit get 20 seconds.
ProgramResult child(std::vector<std::string> arguments, Environment env = Environment::inherited(),
                    std::chrono::milliseconds timeout = std::chrono::seconds(20), std::filesystem::path dir = {}) {
    return run_child(MESHCONV_TEST_CHILD, std::move(arguments), std::move(env), timeout, std::move(dir));
}

TEST(RunProgramWin32, CapturesBothStreamsAsBytesAndTheExitStatus) {
    expect_both_streams_and_status(child({"bytes"}));
}

// The same sizes as in the shell's case, so that both launchers face full pipes.
TEST(RunProgramWin32, CapturesOutputLargerThanAPipe) {
    expect_output_larger_than_a_pipe(child({"large", "1000000", "300000"}));
}

TEST(RunProgramWin32, RunsInTheGivenDirectoryWithTheNullDeviceAsInput) {
    TempDir dir;
    const auto r = child({"cwd"}, Environment::inherited(), std::chrono::seconds(20), dir.path());
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end() << r.err;
    // Compares the directories themselves and not their spelling, as Windows may give one
    // directory by a short or a long name.
    EXPECT_TRUE(std::filesystem::equivalent(r.out, dir.path())) << r.out;

    const auto input = child({"stdin"});
    EXPECT_EQ(input.out, "0");
}

TEST(RunProgramWin32, EnvironmentIsTheEditedCopy) {
    // The child answers with one line per name asked for, in the order of the names.
    const auto r = child({"env", "RUN_PROGRAM_SET", "RUN_PROGRAM_GONE", "FOR_ONE", "FOR_TWO"}, edited_environment());
    EXPECT_EQ(r.out, "a=b\nunset\nunset\nunset\n");
}

// Windows passes a child one command line, not a list, so the launcher has to quote words such
// that the child splits them back the same. An empty word needs quotes to exist at all, and
// backslashes count as escapes only before a quote: the last word, two backslashes, a quote and x,
// needs four backslashes and an escaped quote.
TEST(RunProgramWin32, ArgumentsArriveAsGiven) {
    const std::vector<std::string> words = {"plain", "two words", "", "quote\"inside", "C:\\dir\\", "tab\there", "\\\\\"x"};
    std::vector<std::string> arguments = {"args"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const auto r = child(arguments);
    std::string expected;
    // Each word ends its own line, so the empty word appears as a blank line and a lost one would
    // be noticed.
    for (const auto& w : words) expected += w + "\n";
    EXPECT_EQ(r.out, expected);
}

TEST(RunProgramWin32, KillsTheChildAtTheTimeout) {
    expect_killed_at_the_timeout(
        [](std::chrono::milliseconds limit) { return child({"sleep", "30000"}, Environment::inherited(), limit); });
}

TEST(RunProgramWin32, AMissingProgramIsALaunchFailure) {
    expect_launch_failure("C:\\nonexistent\\program.exe");
}

}  // namespace
}  // namespace test_support

#endif  // _WIN32
