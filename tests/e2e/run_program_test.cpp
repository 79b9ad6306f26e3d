// The launcher itself, against the system shell: what the end-to-end cases rely on.
#if !defined(_WIN32)

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <signal.h>

#include "support/temp_dir.h"

namespace test_support {
namespace {

// Runs short shell scripts through run_program and checks what comes back: the bytes of both
// streams, the exit status, a signal, a timeout or a failed launch. Most tests go through one
// helper, which hands the script to /bin/sh -c with a limit of 20 seconds unless the test gives
// its own. The tests of a missing program and of launcher words fill in the request themselves.
// The tests share no state and can run in any order.
ProgramResult shell(const std::string& script, Environment env = Environment::inherited(),
                    std::chrono::milliseconds timeout = std::chrono::seconds(20), std::filesystem::path dir = {}) {
    ProgramRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c", script};
    request.environment = std::move(env);
    request.timeout = timeout;
    request.working_directory = std::move(dir);
    return run_program(request);
}

TEST(RunProgram, CapturesBothStreamsAsBytesAndTheExitStatus) {
    const auto r = shell("printf 'out\\r\\n\\000x'; printf 'err\\n' >&2; exit 24");
    EXPECT_TRUE(r.exited_with(24)) << r.describe_end();
    // The length is given because the text holds a NUL: three letters, CR, LF, NUL and x make 7
    // bytes, while a plain literal would stop after 5.
    EXPECT_EQ(r.out, std::string("out\r\n\0x", 7));
    EXPECT_EQ(r.err, "err\n");
}

TEST(RunProgram, CapturesOutputLargerThanAPipe) {
    // The streams are filled one after the other, so a launcher that waits for the exit before
    // reading, or drains standard error first, would block with the child.
    const auto r = shell("head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2");
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end();
    EXPECT_EQ(r.out.size(), 1000000u);
    EXPECT_EQ(r.err.size(), 300000u);
}

TEST(RunProgram, RunsInTheGivenDirectory) {
    TempDir dir;
    dir.write_file("here.txt", "found");
    const auto r = shell("cat here.txt", Environment::inherited(), std::chrono::seconds(20), dir.path());
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end() << r.err;
    EXPECT_EQ(r.out, "found");
}

TEST(RunProgram, StandardInputIsTheNullDevice) {
    const auto r = shell("cat; echo end");
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end();
    EXPECT_EQ(r.out, "end\n");
}

TEST(RunProgram, EnvironmentIsTheEditedCopy) {
    auto env = Environment::inherited();
    env.set("RUN_PROGRAM_SET", "a=b").set("RUN_PROGRAM_GONE", "x").unset("RUN_PROGRAM_GONE");
    env.set("FOR_ONE", "1").set("FOR_TWO", "2").unset_prefix("FOR_");
    // The form ${NAME-unset} gives "unset" only for an absent variable; one left empty would print
    // nothing and fail the comparison.
    const auto r = shell("echo \"$RUN_PROGRAM_SET|${RUN_PROGRAM_GONE-unset}|${FOR_ONE-unset}${FOR_TWO-unset}\"", env);
    EXPECT_EQ(r.out, "a=b|unset|unsetunset\n");
}

TEST(RunProgram, ReportsTheTerminatingSignal) {
    const auto r = shell("kill -ABRT $$");
    EXPECT_EQ(r.end, ProgramResult::End::Signalled) << r.describe_end();
    EXPECT_EQ(r.signal, SIGABRT);
}

TEST(RunProgram, KillsTheChildAtTheTimeout) {
    const auto start = std::chrono::steady_clock::now();
    // The background sleep keeps the output pipes open: the whole group must be ended.
    const auto r = shell("sleep 30 & sleep 30", Environment::inherited(), std::chrono::milliseconds(300));
    EXPECT_EQ(r.end, ProgramResult::End::TimedOut) << r.describe_end();
    // The bound lies between the 300 ms limit and the 30 s sleeps, so waiting for the sleeps to
    // finish fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RunProgram, AMissingProgramIsALaunchFailure) {
    ProgramRequest request;
    request.program = "/nonexistent/program";
    request.environment = Environment::inherited();
    const auto r = run_program(request);
    EXPECT_EQ(r.end, ProgramResult::End::LaunchFailed);
    EXPECT_NE(r.failure.find("/nonexistent/program"), std::string::npos) << r.failure;
}

TEST(RunProgram, LauncherWordsComeBeforeTheProgram) {
    ProgramRequest request;
    // After -c and its script, sh takes the next words as $0 and $1, so "prog" is only printed and
    // need not exist.
    request.launcher = launcher_words("sh|-c|echo \"$0 $1\"");
    request.program = "prog";
    request.arguments = {"arg"};
    request.environment = Environment::inherited();
    const auto r = run_program(request);
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end() << r.err;
    EXPECT_EQ(r.out, "prog arg\n");
}

TEST(RunProgram, LauncherWordsSplitAtBars) {
    EXPECT_TRUE(launcher_words("").empty());
    EXPECT_EQ(launcher_words("wine"), std::vector<std::string>{"wine"});
    // A space stays inside its word, and the empty words between two bars and after the last one
    // are dropped.
    EXPECT_EQ(launcher_words("/opt/my emu/run||--flag|"), (std::vector<std::string>{"/opt/my emu/run", "--flag"}));
}

}  // namespace
}  // namespace test_support

#endif  // !_WIN32
