// meshconv.exe and the Windows file system: reports that name drive-letter paths, files held
// open by another process, the read-only attribute, a directory in place of a file, and the
// report's redirection and copy to files.
#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e/meshconv_case.h"

namespace e2e {
namespace {

using test_support::ProgramResult;
using test_support::TempDir;

// One row under ELEMENTS and one under CONNECTIONS are enough for a run that succeeds. Tests
// compare the export with this text afterwards, so its CR LF line ends count too.
const std::string kExport = "1 1\r\nELEMENTS\r\n1 1 1.0 2.5 0.0 -1.0 0.5\r\nCONNECTIONS\r\n1 1 1 0.5 0.5 1.0 -1.0\r\n";
const std::string kOldMesh = "AN OLDER MESH\r\n";

// The CR LF is included, so comparing r.err whole also shows that nothing stands before or after
// the report. For 9, "permission to access file denied" and unit 2 it gives "forrtl: severe (9):
// permission to access file denied, unit 2, file " and the path.
std::string severe(int number, const std::string& text, int unit, const std::string& path) {
    return "forrtl: severe (" + std::to_string(number) + "): " + text + ", unit " + std::to_string(unit) + ", file " +
           path + "\r\n";
}

// Each call starts again from program_environment(), so the settings of one run do not reach the
// next. Without FOR_DISABLE_STACK_TRACE a failing run lists its frames after the report line,
// which exact comparisons would not accept.
ProgramResult run(const TempDir& dir, std::vector<std::pair<std::string, std::string>> settings = {}) {
    auto env = program_environment();
    for (const auto& [name, value] : settings) env.set(name, value);
    return run_meshconv(dir, env);
}

// Holds a file of the case open as another program would, with the given access and sharing.
class Held {
public:
    // OPEN_EXISTING means the test must write the file first. The sharing value limits later opens
    // while the handle lives: FILE_SHARE_READ admits readers only, 0 admits nobody.
    Held(const TempDir& dir, const char* name, DWORD access, DWORD sharing)
        : handle_(CreateFileA((dir.path() / name).string().c_str(), access, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~Held() {
        if (held()) CloseHandle(handle_);
    }
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null. Tests assert this before
    // the run, which would otherwise meet a free file and prove nothing about sharing.
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

TEST(Win32Meshconv, AMissingExportIsNamedByItsDriveLetterPathAndListedFromMeshconv) {
    TempDir dir;
    const ProgramResult r = run(dir);
    EXPECT_TRUE(r.exited_with(29)) << r.describe_end();
    const std::string path = dir.full_path_of("mesh_export.txt");
    EXPECT_TRUE(std::regex_match(path, std::regex(R"([A-Za-z]:\\[^/]*\\mesh_export\.txt)"))) << path;
    const std::string line = severe(29, "file not found", 1, path);
    // A mismatch must stop the test here, since a shorter err would make the next substr throw.
    ASSERT_EQ(r.err.substr(0, line.size()), line) << r.err;
    const std::string listing = r.err.substr(line.size());
    ASSERT_EQ(listing.substr(0, kListingHeader.size()), kListingHeader) << listing;
    // The first rows are meshconv's own frames; every row ends with CR LF.
    EXPECT_EQ(listing.substr(kListingHeader.size(), 19), "meshconv.exe       ") << listing;
    // A row is 77 bytes: 17 for the name, 2 blanks, 16 hex digits, 2 blanks, "Unknown" padded to
    // 22, "Unknown", 2 blanks, "Unknown" and CR LF.
    const std::regex row("[ -~]{17}  [0-9A-F]{16}  Unknown {15}Unknown  Unknown\r\n");
    std::size_t rows = 0;
    for (std::size_t at = kListingHeader.size(); at < listing.size(); at += 77, ++rows)
        EXPECT_TRUE(std::regex_match(listing.substr(at, 77), row)) << listing.substr(at);
    // With an empty listing the loop would check nothing and still pass.
    EXPECT_GE(rows, 3u);
    EXPECT_FALSE(dir.has_file("MESH"));
}

TEST(Win32Meshconv, ADirectoryNamedMeshIsRefusedAccess) {
    TempDir dir;
    dir.write_file("mesh_export.txt", kExport);
    // The directory takes the output's name, while the valid export lets the run get as far as
    // unit 2.
    std::filesystem::create_directory(dir.path() / "MESH");
    const ProgramResult r = run(dir, {{"FOR_DISABLE_STACK_TRACE", "1"}});
    EXPECT_TRUE(r.exited_with(9)) << r.describe_end();
    EXPECT_EQ(r.err, severe(9, "permission to access file denied", 2, dir.full_path_of("MESH")));
    EXPECT_EQ(dir.read_file("mesh_export.txt"), kExport);
}

TEST(Win32Meshconv, AMeshHeldByAWriterThatLetsOthersReadIsConnectedReadOnly) {
    TempDir dir;
    dir.write_file("mesh_export.txt", kExport);
    dir.write_file("MESH", kOldMesh);
    ProgramResult r;
    {
        // Other writers are refused but readers admitted, so MESH can still be opened for reading,
        // and the failure appears as 47 at the write rather than at the open. The inner scope
        // closes the handle before MESH is read back.
        Held writer(dir, "MESH", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
        ASSERT_TRUE(writer.held());
        r = run(dir, {{"FOR_DISABLE_STACK_TRACE", "1"}});
    }
    EXPECT_TRUE(r.exited_with(47)) << r.describe_end();
    EXPECT_EQ(r.err, severe(47, "write to READONLY file", 2, dir.full_path_of("MESH")));
    EXPECT_EQ(dir.read_file("MESH"), kOldMesh);
}

TEST(Win32Meshconv, AMeshHeldWithoutSharingIsAnOpenFailureAfterTheSystemsText) {
    TempDir dir;
    dir.write_file("mesh_export.txt", kExport);
    dir.write_file("MESH", kOldMesh);
    ProgramResult r;
    {
        // Sharing 0 refuses even a read-only open, so there is no fallback and the open itself
        // fails with 30, not 47.
        Held exclusive(dir, "MESH", GENERIC_READ, 0);
        ASSERT_TRUE(exclusive.held());
        r = run(dir, {{"FOR_DISABLE_STACK_TRACE", "1"}});
    }
    EXPECT_TRUE(r.exited_with(30)) << r.describe_end();
    // "forrtl: " and the system's own text for the sharing violation, then the report line.
    const std::string line = severe(30, "open failure", 2, dir.full_path_of("MESH"));
    // Guards the subtraction below, which is unsigned and would wrap if err were shorter than the
    // line.
    ASSERT_GT(r.err.size(), line.size());
    const std::string platform_line = r.err.substr(0, r.err.size() - line.size());
    EXPECT_EQ(r.err.substr(platform_line.size()), line);
    // Neither CR nor LF may occur inside the text, so exactly one line precedes the report.
    EXPECT_TRUE(std::regex_match(platform_line, std::regex("forrtl: [^\r\n]+\r\n"))) << platform_line;
    EXPECT_EQ(dir.read_file("MESH"), kOldMesh);
}

TEST(Win32Meshconv, AnExportHeldByAReaderConvertsAsUsual) {
    TempDir dir;
    dir.write_file("mesh_export.txt", kExport);
    ProgramResult r;
    {
        Held reader(dir, "mesh_export.txt", GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(reader.held());
        r = run(dir);
    }
    EXPECT_TRUE(r.exited_with(0)) << r.describe_end() << r.err;
    EXPECT_EQ(r.err, "");
    const auto mesh = dir.read_file("MESH");
    ASSERT_TRUE(mesh);
    // "ELEME" with CR LF takes 7 bytes and the element's record 82: 80 characters and CR LF.
    EXPECT_EQ(mesh->substr(0, 7 + 82), "ELEME\r\n" + kElementOne + "\r\n");
}

TEST(Win32Meshconv, AnExportHeldWithoutSharingTouchesNoMesh) {
    TempDir dir;
    dir.write_file("mesh_export.txt", kExport);
    ProgramResult r;
    {
        Held exclusive(dir, "mesh_export.txt", GENERIC_READ, 0);
        ASSERT_TRUE(exclusive.held());
        r = run(dir, {{"FOR_DISABLE_STACK_TRACE", "1"}});
    }
    EXPECT_TRUE(r.exited_with(30)) << r.describe_end();
    const std::string line = severe(30, "open failure", 1, dir.full_path_of("mesh_export.txt"));
    ASSERT_GT(r.err.size(), line.size());
    EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line);
    EXPECT_EQ(r.err.substr(0, 8), "forrtl: ");
    // A failure on unit 1 must come before MESH is created.
    EXPECT_FALSE(dir.has_file("MESH"));
}

TEST(Win32Meshconv, AReadOnlyMeshIsConnectedReadOnlyAndKept) {
    TempDir dir;
    dir.write_file("mesh_export.txt", kExport);
    dir.write_file("MESH", kOldMesh);
    const std::string mesh = (dir.path() / "MESH").string();
    ASSERT_TRUE(SetFileAttributesA(mesh.c_str(), FILE_ATTRIBUTE_READONLY));
    // Asks for write access without writing, to learn whether the attribute binds this user.
    HANDLE probe = CreateFileA(mesh.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        // Wine keeps the attribute as the Unix write permission, which a root user is not held to.
        CloseHandle(probe);
        SetFileAttributesA(mesh.c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "the read-only attribute is not enforced for this user";
    }
    const ProgramResult r = run(dir, {{"FOR_DISABLE_STACK_TRACE", "1"}});
    // Cleared before the checks, because DeleteFile refuses a file with this attribute and the
    // case's directory must stay removable.
    SetFileAttributesA(mesh.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(r.exited_with(47)) << r.describe_end();
    EXPECT_EQ(r.err, severe(47, "write to READONLY file", 2, dir.full_path_of("MESH")));
    EXPECT_EQ(dir.read_file("MESH"), kOldMesh);
}

// FORT0 takes the report off the console into the end of its file; FOR_DIAGNOSTIC_LOG_FILE
// gets a copy while the display is switched off. Both named by Windows paths.
TEST(Win32Meshconv, TheReportGoesToTheFilesTheVariablesName) {
    TempDir dir;
    dir.write_file("earlier.log", "earlier\r\n");
    const std::string line = severe(29, "file not found", 1, dir.full_path_of("mesh_export.txt"));

    const ProgramResult redirected =
        run(dir, {{"FORT0", (dir.path() / "earlier.log").string()}, {"FOR_DISABLE_STACK_TRACE", "1"}});
    EXPECT_TRUE(redirected.exited_with(29)) << redirected.describe_end();
    EXPECT_EQ(redirected.err, "");
    EXPECT_EQ(dir.read_file("earlier.log"), "earlier\r\n" + line);

    const ProgramResult copied = run(dir, {{"FOR_DIAGNOSTIC_LOG_FILE", (dir.path() / "copy.log").string()},
                                           {"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "yes"},
                                           {"FOR_DISABLE_STACK_TRACE", "1"}});
    EXPECT_TRUE(copied.exited_with(29)) << copied.describe_end();
    // The empty err comes from the display switch here; FORT0 was set for the first run only.
    EXPECT_EQ(copied.err, "");
    EXPECT_EQ(dir.read_file("copy.log"), line);
}

TEST(Win32Meshconv, TheDumpFlagEndsASevereFailureAbnormallyWithStatusThree) {
    TempDir dir;
    // The flag turns the usual status 29 into 3, the status abort() gives in the Windows C
    // runtime.
    const ProgramResult r = run(dir, {{"quon_dump_flag", "y"}, {"FOR_DISABLE_STACK_TRACE", "1"}});
    EXPECT_TRUE(r.exited_with(3)) << r.describe_end();
    // The report comes first; the C runtime may add its own notice of the abnormal end.
    const std::string line = severe(29, "file not found", 1, dir.full_path_of("mesh_export.txt"));
    EXPECT_EQ(r.err.substr(0, line.size()), line);
}

}  // namespace
}  // namespace e2e

#endif  // _WIN32
