/*
 * Checks the process-wide services: error texts, environment, command line, redirection of
 * standard error, debugger detection and the ways to end. What would change the test process
 * itself runs in a child, either forked by `run_forked`, which hands back an exit status, or
 * started by a death test. Files written by a child are read by the parent after it has ended, so
 * their content is complete by then.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

class PosixProcess : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name together keep test processes running at the same time out of
        // each other's directories.
        dir = fs::temp_directory_path() / ("meshconv_posix_" + std::to_string(::getpid()) + "_" + info->name());
        // Process ids are reused, so a directory left by an earlier run may be in the way.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next step opens it.
    static void write(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
};

// Runs `child` in a forked process and returns its exit status (-1 when it did not exit).
template <class Child>
int run_forked(Child child) {
    // The child leaves through `_exit`, so it neither runs the test program's exit routines nor
    // flushes output buffers copied from the parent.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(child());
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only then is it repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Zero, meaning no error, has no text either, and the largest unsigned value must not pass for a
// valid code.
TEST_F(PosixProcess, ErrorTextEndsWithCrLfAndUnknownCodesHaveNone) {
    EXPECT_EQ(platform::error_text(ENOSPC), "No space left on device\r\n");
    EXPECT_EQ(platform::error_text(ENOENT), "No such file or directory\r\n");
    for (platform::ErrorCode code : {0u, 9999u, 123456u, 4294967295u}) {
        EXPECT_EQ(platform::error_text(code), std::nullopt) << code;
    }
}

// A variable set to nothing gives an empty string and an unset one gives no value; the blanks
// around " yes " are kept.
TEST_F(PosixProcess, EnvironmentVariablesAreReadAsTheyStand) {
    ::setenv("MESHCONV_TEST_VARIABLE", " yes ", 1);
    EXPECT_EQ(platform::environment_variable("MESHCONV_TEST_VARIABLE"), " yes ");
    ::setenv("MESHCONV_TEST_VARIABLE", "", 1);
    EXPECT_EQ(platform::environment_variable("MESHCONV_TEST_VARIABLE"), "");
    ::unsetenv("MESHCONV_TEST_VARIABLE");
    EXPECT_EQ(platform::environment_variable("MESHCONV_TEST_VARIABLE"), std::nullopt);
}

TEST_F(PosixProcess, CommandLineWordsStartWithTheProgram) {
    auto words = platform::command_line_words();
    ASSERT_FALSE(words.empty());
    EXPECT_NE(words.front().find("meshconv_unit_tests"), std::string::npos) << words.front();
    for (const auto& w : words) EXPECT_EQ(w.find('\0'), std::string::npos);
}

// Redirecting replaces standard error for the whole process, hence the fork. The old line must
// survive, and the 200000 bytes given in one call must all arrive behind "first".
TEST_F(PosixProcess, RedirectedStandardErrorAppendsToTheFile) {
    const fs::path file = dir / "fort0.txt";
    write(file, "older line\r\n");
    const std::string big(200000, 'b');
    EXPECT_EQ(run_forked([&] {
                  bool ok = platform::redirect_standard_error(file.string());
                  platform::write_standard_error(ok ? "first\r\n" : "refused\r\n");
                  platform::write_standard_error(big);
                  return 0;
              }),
              0);
    EXPECT_EQ(read(file), "older line\r\nfirst\r\n" + big);

    // A file that does not exist yet is created.
    const fs::path fresh = dir / "new.txt";
    EXPECT_EQ(run_forked([&] {
                  platform::redirect_standard_error(fresh.string());
                  platform::write_standard_error("created\r\n");
                  return 0;
              }),
              0);
    EXPECT_EQ(read(fresh), "created\r\n");
}

// The child's status tells the outcomes apart: 2 when its own setup failed, 1 when a bad target
// was reported as redirected, 0 when both were refused. The text in console.txt then shows that
// the descriptor still leads there.
TEST_F(PosixProcess, UnopenableRedirectionLeavesStandardErrorWhereItWas) {
    const fs::path console = dir / "console.txt";
    EXPECT_EQ(run_forked([&] {
                  // The child's standard error stands for the console.
                  int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                  if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 2;
                  bool missing = platform::redirect_standard_error((dir / "no" / "such" / "dir.txt").string());
                  bool directory = platform::redirect_standard_error(dir.string());
                  platform::write_standard_error("still on the console\r\n");
                  return missing || directory ? 1 : 0;
              }),
              0);
    EXPECT_EQ(read(console), "still on the console\r\n");
}

TEST_F(PosixProcess, DebuggerIsSeenOnlyWhenTheProcessIsTraced) {
    EXPECT_EQ(run_forked([] { return platform::debugger_attached() ? 1 : 0; }), 0);
    // PTRACE_TRACEME makes the parent the tracer of this child alone. Status 2 is kept for a
    // system that forbids tracing, so that the test is skipped rather than failed.
    int traced = run_forked([] {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) return 2;
        return platform::debugger_attached() ? 0 : 1;
    });
    if (traced == 2) GTEST_SKIP() << "this machine allows no tracing";
    EXPECT_EQ(traced, 0);
}

// Without the fixture: a death test's child runs SetUp but never TearDown.
TEST(PosixProcessEnd, ProcessEndsWithStatusSignalOrTrap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is anchored at both ends: the exit routine must have run, exactly once, and
    // nothing else may stand on standard error.
    EXPECT_EXIT(
        {
            std::atexit([] { platform::write_standard_error("exit routines ran\n"); });
            platform::exit_process(38);
        },
        testing::ExitedWithCode(38), "^exit routines ran\n$");
    EXPECT_EXIT(platform::abnormal_termination(), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(platform::breakpoint_trap(), testing::KilledBySignal(SIGTRAP), "");
}

}  // namespace
