// Connections on Windows: full path names with a drive letter, the read-only fall-backs
// against files held by others, and the refusals the system gives for real names.
#include "runtime/units/connect_unit.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/units/unit_table.h"
#include "support/units_fixture.h"

namespace {

using platform::Creation;
using record_io::RecordTerminator;
using units_test::InDirectory;
using units_test::read_file;
using units_test::TempDir;
using units_test::write_file;
namespace fs = units_test::fs;

RecordTerminator cr_lf(int) { return RecordTerminator::CrLf; }

class Win32Connect : public ::testing::Test {
protected:
    TempDir dir;
    InDirectory here{dir.path()};
    std::string cwd = current_directory();
    runtime::UnitSettings settings;

    static std::string current_directory() {
        char buffer[MAX_PATH];
        const DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
        return std::string(buffer, length);
    }

    int connect(runtime::Unit& unit, int number, std::string_view name, Creation creation) {
        const runtime::ConnectionRules rules{settings, false, &cr_lf};
        return runtime::establish_connection(unit, number, name, creation, rules);
    }

    // Holds `name` open as another program would, with the given access and sharing.
    static HANDLE hold(const std::string& name, DWORD access, DWORD sharing) {
        return CreateFileA(name.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(Win32Connect, UnitsAreNamedByTheirFullWindowsPath) {
    write_file("mesh_export.txt", "1 1\r\n");
    runtime::Unit input;
    ASSERT_EQ(connect(input, 1, "mesh_export.txt", Creation::OpenExisting), 0);
    EXPECT_EQ(input.file_name, cwd + "\\mesh_export.txt");
    ASSERT_GE(input.file_name.size(), 3u);
    EXPECT_EQ(input.file_name.substr(1, 2), ":\\") << "a drive letter and a backslash";
    EXPECT_TRUE(input.disk_file);
    EXPECT_TRUE(input.io.end_after_next_record);
    EXPECT_FALSE(input.io.read_only);
    runtime::close_unit(input);

    runtime::Unit missing;
    EXPECT_EQ(connect(missing, 1, "  MESH_missing  ", Creation::OpenExisting), 29);
    EXPECT_EQ(missing.file_name, cwd + "\\MESH_missing");
    EXPECT_FALSE(fs::exists("MESH_missing"));
}

TEST_F(Win32Connect, RealRefusalsMapToTheirFailures) {
    fs::create_directory("folder");
    write_file("plain", "x");
    const struct {
        const char* name;
        Creation creation;
        int number;
    } cases[] = {
        {"folder", Creation::OpenExisting, 9},
        {"folder", Creation::OpenAlways, 9},
        {"missing\\MESH", Creation::OpenAlways, 29},
        {"a<b>", Creation::OpenAlways, 43},
        {"MESH|x", Creation::OpenAlways, 43},
    };
    for (const auto& c : cases) {
        runtime::Unit unit;
        EXPECT_EQ(connect(unit, 2, c.name, c.creation), c.number) << c.name;
        EXPECT_FALSE(unit.connected) << c.name;
        EXPECT_FALSE(unit.file.valid()) << c.name;
        EXPECT_EQ(unit.saved_error, 0u) << c.name;
    }
}

// Another program has MESH open and lets others read it but not write it: MESH is connected
// for reading only, so that its first write fails with 47 and the file stays as it was.
TEST_F(Win32Connect, AFileHeldByAWriterIsConnectedForReadingOnly) {
    write_file("MESH", "old MESH\r\n");
    HANDLE other = hold("MESH", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    runtime::Unit unit;
    ASSERT_EQ(connect(unit, 2, "MESH", Creation::OpenAlways), 0);
    EXPECT_TRUE(unit.connected);
    EXPECT_TRUE(unit.io.read_only);
    EXPECT_EQ(unit.saved_error, 0u);
    runtime::close_unit(unit);
    CloseHandle(other);
    EXPECT_EQ(read_file("MESH"), "old MESH\r\n");
}

TEST_F(Win32Connect, AFileHeldByAReaderWhoSharesReadingIsConnectedForReadingOnly) {
    write_file("mesh_export.txt", "1 1\r\n");
    HANDLE other = hold("mesh_export.txt", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    runtime::Unit unit;
    // The holder lets nobody write: the first request (read and write) is refused for sharing,
    // and the repetition shares writing, which the holder, who only reads, allows.
    ASSERT_EQ(connect(unit, 1, "mesh_export.txt", Creation::OpenExisting), 0);
    EXPECT_TRUE(unit.io.read_only);
    runtime::close_unit(unit);
    CloseHandle(other);
}

TEST_F(Win32Connect, AFileHeldWithoutSharingIsAnOpenFailureWithTheSystemCode) {
    write_file("mesh_export.txt", "1 1\r\n");
    HANDLE other = hold("mesh_export.txt", GENERIC_READ, 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    runtime::Unit unit;
    EXPECT_EQ(connect(unit, 1, "mesh_export.txt", Creation::OpenExisting), 30);
    EXPECT_FALSE(unit.connected);
    EXPECT_EQ(unit.saved_error, static_cast<platform::ErrorCode>(ERROR_SHARING_VIOLATION));
    CloseHandle(other);
}

TEST_F(Win32Connect, ADeviceIsConnectedWithoutEndingItsFile) {
    runtime::Unit unit;
    ASSERT_EQ(connect(unit, 2, "NUL", Creation::OpenAlways), 0);
    EXPECT_FALSE(unit.disk_file);
    EXPECT_FALSE(unit.io.end_after_next_record);
    runtime::close_unit(unit);
}

}  // namespace
