// A console event while the conversion's thread writes record after record into a buffer
// larger than all it writes: the run ends with the event's status, and MESH holds whole
// records, the collected ones included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "record_io/write/field_specs.h"
#include "record_io/write/record_writer.h"
#include "runtime/run.h"
#include "runtime/units/units.h"
#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/win32/console_routine.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

constexpr std::string_view kRecord = "RECORD\r\n";
constexpr int kRecordsBeforeEvent = 2000;
constexpr const char* kPathVariable = "MESHCONV_TEST_EVENT_MESH";

void set_variable(const char* name, const char* value) {
#if defined(_WIN32)
    SetEnvironmentVariableA(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

void unset_variable(const char* name) {
#if defined(_WIN32)
    SetEnvironmentVariableA(name, nullptr);
#else
    ::unsetenv(name);
#endif
}

// As the system brings an interrupt: on a thread other than the writing one.
void send_interrupt() {
#if defined(_WIN32)
    platform::win32::console_control_routine(CTRL_C_EVENT);
#else
    ::kill(::getpid(), SIGINT);
#endif
}

bool interrupt_ignored() {
#if defined(_WIN32)
    return false;
#else
    struct sigaction current = {};
    return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
#endif
}

[[noreturn]] void write_until_the_event_ends_the_run(const std::string& mesh) {
    set_variable("FORT_BUFFERED", "yes");
    set_variable("FORT_BLOCKSIZE", "1048576");
    set_variable("FOR_DISABLE_STACK_TRACE", "yes");
    runtime::start_run();
    runtime::Unit& unit = runtime::connect_unit(2, mesh, "FORMATTED", "UNKNOWN");
    // A hundred records per write, so that the unit is held nearly all the time.
    using namespace record_io::fields;
    static constexpr record_io::FieldSpec one[] = {literal("RECORD"), record_break()};
    static constexpr record_io::FieldSpec hundred[] = {group(99, one), literal("RECORD")};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; std::chrono::steady_clock::now() < give_up; i += 100) {
        if (i == kRecordsBeforeEvent) std::thread(send_interrupt).detach();
        record_io::write_records(unit.io, hundred, {});
    }
    std::_Exit(93);
}

TEST(ConsoleEventRecordsDeathTest, TheRecordsCollectedBeforeTheEventReachMesh) {
    if (interrupt_ignored()) GTEST_SKIP() << "the tests were started with the interrupt ignored";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child of the death test runs this body again: it takes the parent's MESH path.
    std::optional<test_support::TempDir> dir;
    std::string mesh;
    if (const char* given = std::getenv(kPathVariable)) {
        mesh = given;
    } else {
        dir.emplace();
        mesh = (dir->path() / "MESH").string();
        set_variable(kPathVariable, mesh.c_str());
    }

    EXPECT_EXIT(write_until_the_event_ends_the_run(mesh), ::testing::ExitedWithCode(200), "control-C event");

    const auto written = test_support::read_bytes(mesh);
    ASSERT_TRUE(written.has_value());
    const std::size_t records = written->size() / kRecord.size();
    EXPECT_GE(records, std::size_t{kRecordsBeforeEvent}) << "collected records were lost";
    EXPECT_EQ(written->size() % kRecord.size(), 0u) << "MESH ends inside a record";
    std::string expected;
    for (std::size_t i = 0; i < records; ++i) expected += kRecord;
    EXPECT_TRUE(written->compare(0, expected.size(), expected) == 0) << "not the records written";
    unset_variable(kPathVariable);
}

}  // namespace
