// The launcher itself, against the system shell: what the end-to-end cases rely on.
#if !defined(_WIN32)

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <signal.h>

#include "e2e/launcher_checks.h"
#include "support/temp_dir.h"

namespace test_support {
namespace {

// The script is handed to the shell as one word after -c, so the quoting inside it is the shell's
// own. Callers that name no limit get 20 seconds.
ProgramResult shell(const std::string& script, Environment env = Environment::inherited(),
                    std::chrono::milliseconds timeout = std::chrono::seconds(20), std::filesystem::path dir = {}) {
    return run_child("/bin/sh", {"-c", script}, std::move(env), timeout, std::move(dir));
}

// The shell's printf turns the escapes into bytes: standard output is out, CR, LF, a zero byte and
// x, so a capture that stops at a zero byte or changes line ends shows.
TEST(RunProgram, CapturesBothStreamsAsBytesAndTheExitStatus) {
    expect_both_streams_and_status(shell("printf 'out\\r\\n\\000x'; printf 'err\\n' >&2; exit 24"));
}

// The child writes its streams one after the other, each past the usual pipe capacity. A launcher
// that waited for the exit first, or read one stream to its end before the other, would leave the
// child blocked.
TEST(RunProgram, CapturesOutputLargerThanAPipe) {
    expect_output_larger_than_a_pipe(shell("head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2"));
}

TEST(RunProgram, RunsInTheGivenDirectory) {
    TempDir dir;
    dir.write_file("here.txt", "found");
    const auto r = shell("cat here.txt", Environment::inherited(), std::chrono::seconds(20), dir.path());
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end() << r.err;
    EXPECT_EQ(r.out, "found");
}

TEST(RunProgram, StandardInputIsTheNullDevice) {
    // The null device ends at once, so cat adds nothing before the echo.
    const auto r = shell("cat; echo end");
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end();
    EXPECT_EQ(r.out, "end\n");
}

TEST(RunProgram, EnvironmentIsTheEditedCopy) {
    // The form ${NAME-unset} gives its word only when NAME is not set at all, so a variable left
    // empty instead of removed would show. The value a=b holds an equals sign itself.
    const auto r = shell("echo \"$RUN_PROGRAM_SET|${RUN_PROGRAM_GONE-unset}|${FOR_ONE-unset}${FOR_TWO-unset}\"",
                         edited_environment());
    EXPECT_EQ(r.out, "a=b|unset|unsetunset\n");
}

TEST(RunProgram, ReportsTheTerminatingSignal) {
    // $$ is the shell's own process, so the signal ends the child itself.
    const auto r = shell("kill -ABRT $$");
    EXPECT_EQ(r.end, ProgramResult::End::Signalled) << r.describe_end();
    EXPECT_EQ(r.signal, SIGABRT);
}

TEST(RunProgram, KillsTheChildAtTheTimeout) {
    // The background sleep keeps the output pipes open: the whole group must be ended.
    expect_killed_at_the_timeout(
        [](std::chrono::milliseconds limit) { return shell("sleep 30 & sleep 30", Environment::inherited(), limit); });
}

TEST(RunProgram, AMissingProgramIsALaunchFailure) {
    expect_launch_failure("/nonexistent/program");
}

// After -c and its script the shell takes the next words as $0 and $1, so prog is only printed,
// never started, and the output shows the order of launcher, program and arguments.
TEST(RunProgram, LauncherWordsComeBeforeTheProgram) {
    ProgramRequest request;
    request.launcher = launcher_words("sh|-c|echo \"$0 $1\"");
    request.program = "prog";
    request.arguments = {"arg"};
    request.environment = Environment::inherited();
    const auto r = run_program(request);
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end() << r.err;
    EXPECT_EQ(r.out, "prog arg\n");
}

// Only bars split, so a blank stays inside its word, and the empty pieces between two bars or
// after the last one are dropped.
TEST(RunProgram, LauncherWordsSplitAtBars) {
    EXPECT_TRUE(launcher_words("").empty());
    EXPECT_EQ(launcher_words("wine"), std::vector<std::string>{"wine"});
    EXPECT_EQ(launcher_words("/opt/my emu/run||--flag|"), (std::vector<std::string>{"/opt/my emu/run", "--flag"}));
}

}  // namespace
}  // namespace test_support

#endif  // !_WIN32
