// Refused write access needs a user that the file permissions bind: root passes them all, so
// these connections run in a child that drops to the unprivileged user 65534 first.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/units/connect_unit.h"
#include "runtime/units/unit_table.h"
#include "support/units_fixture.h"

namespace {

using platform::Creation;
using units_test::read_file;
using units_test::TempDir;
using units_test::write_file;
namespace fs = units_test::fs;

constexpr int kCannotDrop = 100;

record_io::RecordTerminator crlf(int) { return record_io::RecordTerminator::CrLf; }

struct Expectation {
    const char* name;
    Creation creation;
    int number;       // 0: connected
    bool read_only;
};

// Runs in the child: 0 when every connection came out as expected, else 1 + the failing case.
int check_connections(const std::string& dir, const Expectation* cases, int count) {
    const runtime::UnitSettings settings;
    for (int i = 0; i < count; ++i) {
        runtime::Unit unit;
        const runtime::ConnectionRules rules{settings, false, &crlf};
        const int number = runtime::establish_connection(unit, 2, dir + "/" + cases[i].name, cases[i].creation, rules);
        const bool as_expected = number == cases[i].number && unit.connected == (number == 0) &&
                                 unit.io.read_only == cases[i].read_only && unit.saved_error == 0;
        if (unit.connected) runtime::close_unit(unit);
        if (!as_expected) return 1 + i;
    }
    return 0;
}

int run_unprivileged(const std::string& dir, const Expectation* cases, int count) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(kCannotDrop);
        }
        ::_exit(check_connections(dir, cases, count));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ConnectReadOnly, RefusedWriteAccessFallsBackToReadingOnly) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    write_file(dir.file("readonly"), "kept\r\n");
    fs::permissions(dir.file("readonly"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    write_file(dir.file("unreadable"), "secret\r\n");
    fs::permissions(dir.file("unreadable"), fs::perms::none);
    fs::create_directory(dir.file("locked"));
    // Closed to writing for its owner too: the connections run as the test's own user when it is not root.
    fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                            fs::perms::others_exec);

    const Expectation cases[] = {
        {"readonly", Creation::OpenExisting, 0, true},
        {"readonly", Creation::OpenAlways, 0, true},
        {"unreadable", Creation::OpenExisting, 9, false},
        {"unreadable", Creation::OpenAlways, 9, false},
        // Creation refused in a directory that the user may not write: refused again read-only.
        {"locked/MESH", Creation::OpenAlways, 9, false},
    };
    const int result = run_unprivileged(dir.path().string(), cases, std::size(cases));
    if (result == kCannotDrop) GTEST_SKIP() << "cannot drop privileges to user 65534 in this environment";
    ASSERT_GE(result, 0) << "the child did not end normally";
    EXPECT_EQ(result, 0) << "case " << result - 1 << " (" << cases[result > 0 ? result - 1 : 0].name << ") differs";
    EXPECT_EQ(read_file(dir.file("readonly")), "kept\r\n");
    EXPECT_FALSE(fs::exists(dir.file("locked/MESH")));
}

}  // namespace
