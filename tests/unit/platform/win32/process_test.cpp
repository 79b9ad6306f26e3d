// The Win32 process backend: environment, command line, system texts, the standard error
// stream and its redirection, and the two ways the process ends.
#include "platform/process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// <excpt.h> defines abnormal_termination as a macro for its own use; this name is ours.
#undef abnormal_termination

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Named by the test alone: the child of a death test, another process, must find the same path.
fs::path scratch(const std::string& name) { return fs::temp_directory_path() / ("meshconv_w32p_" + name); }

TEST(Win32Process, EnvironmentVariablesTellUnsetFromEmpty) {
    ASSERT_TRUE(SetEnvironmentVariableA("MESHCONV_TEST_VALUE", nullptr));
    EXPECT_EQ(platform::environment_variable("MESHCONV_TEST_VALUE"), std::nullopt);

    ASSERT_TRUE(SetEnvironmentVariableA("MESHCONV_TEST_VALUE", ""));
    EXPECT_EQ(platform::environment_variable("MESHCONV_TEST_VALUE"), std::string());

    // Longer than the first guess at the size.
    const std::string long_value(5000, 'y');
    ASSERT_TRUE(SetEnvironmentVariableA("MESHCONV_TEST_VALUE", long_value.c_str()));
    EXPECT_EQ(platform::environment_variable("MESHCONV_TEST_VALUE"), long_value);

    ASSERT_TRUE(SetEnvironmentVariableA("MESHCONV_TEST_VALUE", " 0"));
    EXPECT_EQ(platform::environment_variable("MESHCONV_TEST_VALUE"), std::string(" 0"));
    SetEnvironmentVariableA("MESHCONV_TEST_VALUE", nullptr);
}

TEST(Win32Process, CommandLineWordsAreTheRuntimesArguments) {
    const auto words = platform::command_line_words();
    ASSERT_EQ(words.size(), static_cast<std::size_t>(__argc));
    for (int i = 1; i < __argc; ++i) EXPECT_EQ(words[i], __argv[i]) << i;
}

TEST(Win32Process, SystemTextsEndWithOneLineEnd) {
    for (platform::ErrorCode code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}) {
        const auto text = platform::error_text(code);
        ASSERT_TRUE(text) << code;
        ASSERT_GE(text->size(), 3u) << code;
        EXPECT_EQ(text->substr(text->size() - 2), "\r\n") << code;
        EXPECT_EQ(text->find_first_of("\r\n"), text->size() - 2) << *text;
    }
    // A code the system has no text for.
    EXPECT_EQ(platform::error_text(0x2000FFFFu), std::nullopt);
}

// Points descriptor 2 (and the standard error handle) at a file for one test, then back.
class StandardErrorCapture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = _dup(2);
        ASSERT_NE(saved_, -1);
        file_ = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove(file_);
    }
    void TearDown() override {
        _dup2(saved_, 2);
        _close(saved_);
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
        std::error_code ignored;
        fs::remove(file_, ignored);
    }
    int saved_ = -1;
    fs::path file_;
};

TEST_F(StandardErrorCapture, RedirectedStandardErrorTakesTheBytesAsGiven) {
    std::ofstream(file_, std::ios::binary) << "earlier report\r\n";
    ASSERT_TRUE(platform::redirect_standard_error(file_.string()));
    platform::write_standard_error("forrtl: severe (29): file not found\r\n");
    const std::string odd_bytes("bare\nlf\rcr\r\n\0z", 14);
    platform::write_standard_error(odd_bytes);
    // Whatever else writes to the C runtime's standard error lands behind it, in order.
    fputs("runtime", stderr);
    fflush(stderr);
    EXPECT_EQ(read_text(file_), "earlier report\r\nforrtl: severe (29): file not found\r\n" + odd_bytes + "runtime");
}

TEST_F(StandardErrorCapture, AFileThatCannotBeOpenedKeepsStandardError) {
    ASSERT_TRUE(platform::redirect_standard_error(file_.string()));
    const fs::path dir = scratch("a_directory");
    fs::create_directories(dir);
    EXPECT_FALSE(platform::redirect_standard_error(dir.string()));
    EXPECT_FALSE(platform::redirect_standard_error((dir / "missing" / "x.log").string()));
    platform::write_standard_error("still here\r\n");
    EXPECT_EQ(read_text(file_), "still here\r\n");
    fs::remove_all(dir);
}

TEST_F(StandardErrorCapture, AfterAFaultOnlyTheHandleMovesToTheFile) {
    std::ofstream(file_, std::ios::binary) << "earlier report\r\n";
    const intptr_t descriptor_handle = _get_osfhandle(2);
    // Only by a name prepared before the fault.
    EXPECT_FALSE(platform::redirect_standard_error_after_fault(file_.string().c_str()));
    platform::prepare_path_for_fault(file_.string().c_str());
    ASSERT_TRUE(platform::redirect_standard_error_after_fault(file_.string().c_str()));
    platform::write_standard_error("forrtl: severe (157): Program Exception - access violation\r\n");
    // The C runtime's descriptor 2 is left alone: its functions take locks the fault may hold.
    EXPECT_EQ(_get_osfhandle(2), descriptor_handle);
    const fs::path dir = scratch("a_directory_after_fault");
    fs::create_directories(dir);
    platform::prepare_path_for_fault(dir.string().c_str());
    EXPECT_FALSE(platform::redirect_standard_error_after_fault(dir.string().c_str()));
    platform::write_standard_error("still here\r\n");
    CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
    EXPECT_EQ(read_text(file_), "earlier report\r\nforrtl: severe (157): Program Exception - access violation\r\n"
                                "still here\r\n");
    fs::remove_all(dir);
}

// The child of a death test writes a mark file from an exit routine, if exit routines run.
fs::path exit_mark;
void write_exit_mark() { std::ofstream(exit_mark) << "ran"; }

TEST(Win32ProcessEnd, NormalExitRunsExitRoutinesWithTheStatus) {
    exit_mark = scratch("normal_exit_mark");
    fs::remove(exit_mark);
    EXPECT_EXIT(
        {
            std::atexit(write_exit_mark);
            platform::exit_process(29);
        },
        ::testing::ExitedWithCode(29), "");
    EXPECT_TRUE(fs::exists(exit_mark));
    fs::remove(exit_mark);
}

TEST(Win32ProcessEnd, AbnormalTerminationEndsWithStatusThreeAndNoExitRoutines) {
    exit_mark = scratch("abnormal_exit_mark");
    fs::remove(exit_mark);
    EXPECT_EXIT(
        {
            std::atexit(write_exit_mark);
            platform::disable_error_dialogs();
            platform::abnormal_termination();
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(fs::exists(exit_mark));
}

}  // namespace
