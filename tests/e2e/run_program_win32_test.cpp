// The Windows launcher itself, against a small child program: what the end-to-end cases rely on.
#if defined(_WIN32)

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace test_support {
namespace {

// Starts a helper program through run_program and compares the streams, exit status and kind of
// ending with what each test expects. The first argument selects what the helper does, and the
// words after it are its operands. Only the test of a missing program builds its own request,
// since it must name another path. Each test makes its own request, so their order does not
// matter.
ProgramResult child(std::vector<std::string> arguments, Environment env = Environment::inherited(),
                    std::chrono::milliseconds timeout = std::chrono::seconds(20), std::filesystem::path dir = {}) {
    ProgramRequest request;
    request.program = MESHCONV_TEST_CHILD;
    request.arguments = std::move(arguments);
    request.environment = std::move(env);
    request.timeout = timeout;
    request.working_directory = std::move(dir);
    return run_program(request);
}

TEST(RunProgramWin32, CapturesBothStreamsAsBytesAndTheExitStatus) {
    const auto r = child({"bytes"});
    EXPECT_TRUE(r.exited_with(24)) << r.describe_end();
    // The explicit length keeps the NUL and the x behind it; CR LF must also arrive untranslated.
    EXPECT_EQ(r.out, std::string("out\r\n\0x", 7));
    EXPECT_EQ(r.err, "err\n");
}

TEST(RunProgramWin32, CapturesOutputLargerThanAPipe) {
    const auto r = child({"large", "1000000", "300000"});
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end();
    EXPECT_EQ(r.out.size(), 1000000u);
    EXPECT_EQ(r.err.size(), 300000u);
}

TEST(RunProgramWin32, RunsInTheGivenDirectoryWithTheNullDeviceAsInput) {
    TempDir dir;
    const auto r = child({"cwd"}, Environment::inherited(), std::chrono::seconds(20), dir.path());
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end() << r.err;
    // One directory can be spelled in several ways on Windows, such as by a short name or in
    // another letter case, so the directories are compared and not their texts.
    EXPECT_TRUE(std::filesystem::equivalent(r.out, dir.path())) << r.out;

    const auto input = child({"stdin"});
    EXPECT_EQ(input.out, "0");
}

TEST(RunProgramWin32, EnvironmentIsTheEditedCopy) {
    auto env = Environment::inherited();
    env.set("RUN_PROGRAM_SET", "a=b").set("RUN_PROGRAM_GONE", "x").unset("RUN_PROGRAM_GONE");
    env.set("FOR_ONE", "1").set("FOR_TWO", "2").unset_prefix("FOR_");
    const auto r = child({"env", "RUN_PROGRAM_SET", "RUN_PROGRAM_GONE", "FOR_ONE", "FOR_TWO"}, env);
    EXPECT_EQ(r.out, "a=b\nunset\nunset\nunset\n");
}

TEST(RunProgramWin32, ArgumentsArriveAsGiven) {
    // Windows passes a single command line that the child splits again, so spaces, tabs, quotes,
    // an empty word and backslashes before a quote survive only if the launcher quotes them
    // properly.
    const std::vector<std::string> words = {"plain", "two words", "", "quote\"inside", "C:\\dir\\", "tab\there", "\\\\\"x"};
    std::vector<std::string> arguments = {"args"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const auto r = child(arguments);
    std::string expected;
    // One line for each word makes a lost empty word visible as a missing blank line.
    for (const auto& w : words) expected += w + "\n";
    EXPECT_EQ(r.out, expected);
}

TEST(RunProgramWin32, KillsTheChildAtTheTimeout) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = child({"sleep", "30000"}, Environment::inherited(), std::chrono::milliseconds(300));
    EXPECT_EQ(r.end, ProgramResult::End::TimedOut) << r.describe_end();
    // The ending alone does not show that the call returned promptly; the 10 s bound does, with
    // room for a slow machine over the 300 ms limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RunProgramWin32, AMissingProgramIsALaunchFailure) {
    ProgramRequest request;
    request.program = "C:\\nonexistent\\program.exe";
    request.environment = Environment::inherited();
    const auto r = run_program(request);
    EXPECT_EQ(r.end, ProgramResult::End::LaunchFailed);
    // The message must name the path, so that a failed case shows which program could not be
    // started.
    EXPECT_NE(r.failure.find("C:\\nonexistent\\program.exe"), std::string::npos) << r.failure;
}

}  // namespace
}  // namespace test_support

#endif  // _WIN32
