// Connecting the two files as they are found: missing, a directory, unreadable, read-only, a
// link to a full device, an older and longer MESH; and the variables that must not change
// which files are connected.
#include <filesystem>
#include <string>
#include <string_view>

#include "e2e/meshconv_case.h"
#include "e2e/report_cases.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

const std::string kOldMesh = longer_old_mesh();
const std::string kDenied1 = severe_report(9, "permission to access file denied", 1);
const std::string kDenied2 = severe_report(9, "permission to access file denied", 2);
const std::string kReadOnlyWrite = severe_report(47, "write to READONLY file", 2);
const std::string kNotFound = severe_report(29, "file not found", 1);
const std::string kSyntax = severe_report(59, "list-directed I/O syntax error", 1);
const std::string kWriteError = severe_report(38, "error during write", 2);
const std::string kLinkLoopLine = "forrtl: Too many levels of symbolic links\r\n";
const std::string kCloseError = "forrtl: severe (28): CLOSE error, unit 2, file \"Unknown\"\r\n";

void export_is_directory(const TempDir& dir) { fs::create_directory(dir.path() / "mesh_export.txt"); }
void export_unreadable(const TempDir& dir) { fs::permissions(dir.path() / "mesh_export.txt", fs::perms::none); }
void mesh_read_only(const TempDir& dir) { fs::permissions(dir.path() / "MESH", kReadOnly); }

// A name that cannot be resolved to a file: a symbolic link to itself.
void export_links_to_itself(const TempDir& dir) { symlink_or_skip("mesh_export.txt", dir.path() / "mesh_export.txt"); }
void mesh_links_to_itself(const TempDir& dir) { symlink_or_skip("MESH", dir.path() / "MESH"); }
void mesh_still_links_to_itself(const TempDir& dir) { EXPECT_EQ(fs::read_symlink(dir.path() / "MESH"), "MESH"); }

// MESH is a directory holding one file, which the run must leave alone.
void mesh_is_directory(const TempDir& dir) {
    fs::create_directory(dir.path() / "MESH");
    dir.write_file("MESH/kept", "inside\n");
}
void mesh_still_directory(const TempDir& dir) {
    EXPECT_TRUE(fs::is_directory(dir.path() / "MESH"));
    EXPECT_EQ(dir.read_file("MESH/kept"), "inside\n");
}

const MeshCase kExportIsADirectory{.name = "ExportIsADirectory", .status = 9, .err = kDenied1, .prepare = export_is_directory};
const MeshCase kExportUnreadable{.name = "ExportUnreadable",
                                 .input = kWorkedExport,
                                 .status = 9,
                                 .err = kDenied1,
                                 .prepare = export_unreadable,
                                 .refused_access = true};
// Connected for reading only, MESH refuses its first record and keeps every byte.
const MeshCase kMeshReadOnly{.name = "MeshReadOnly",
                             .input = kWorkedExport,
                             .old_mesh = kOldMesh,
                             .status = 47,
                             .mesh = kOldMesh,
                             .err = kReadOnlyWrite,
                             .prepare = mesh_read_only,
                             .refused_access = true};
// The link is the unit's file: the report names it, not the device behind it.
const MeshCase kMeshLinksToFullDevice{.name = "MeshLinksToFullDevice",
                                      .input = kWorkedExport,
                                      .status = 38,
                                      .err = kNoSpaceLine + kWriteError,
                                      .prepare = mesh_links_to_full_device,
                                      .check_mesh = mesh_still_links_to_full_device};

const MeshCase kAccessCases[] = {
    kExportIsADirectory,
    leaving_old_mesh(kExportIsADirectory, kOldMesh),
    kExportUnreadable,
    leaving_old_mesh(kExportUnreadable, kOldMesh),
    kMeshReadOnly,
    buffered(kMeshReadOnly),
    // Any other refusal is an open failure, shown with the platform's own text.
    {.name = "ExportLinksToItself",
     .status = 30,
     .err = kLinkLoopLine + severe_report(30, "open failure", 1),
     .prepare = export_links_to_itself},
    {.name = "MeshLinksToItself",
     .input = kWorkedExport,
     .status = 30,
     .err = kLinkLoopLine + severe_report(30, "open failure", 2),
     .prepare = mesh_links_to_itself,
     .check_mesh = mesh_still_links_to_itself},
    // Unit 1 is connected when unit 2 fails, and the run's end closes it: nothing but the report.
    {.name = "MeshIsADirectory",
     .input = kWorkedExport,
     .status = 9,
     .err = kDenied2,
     .prepare = mesh_is_directory,
     .check_mesh = mesh_still_directory},
    kMeshLinksToFullDevice,
    buffered(kMeshLinksToFullDevice),
    // Buffers are handed over before the end: the first refused write ends the run.
    buffered({.name = "LargeMeshLinksToFullDevice",
              .input = generated_export(300, 0).input,
              .env = {{"FORT_BLOCKSIZE", "1024"}},
              .status = 38,
              .err = kNoSpaceLine + kWriteError,
              .prepare = mesh_links_to_full_device,
              .check_mesh = mesh_still_links_to_full_device}),
    // Records still collected when a read fails cannot be written at the close: failure 28,
    // without the platform's text, naming no file (the unit's name is released by then).
    buffered({.name = "CloseFailsForWantOfSpace",
              .input = "3 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n105 2 1.0e3 0.0 1.5",
              .status = 28,
              .err = kEndOfFile + kCloseError,
              .prepare = mesh_links_to_full_device,
              .check_mesh = mesh_still_links_to_full_device}),
};

std::string old_mesh_longer_than(const std::string& mesh) {
    std::string old;
    while (old.size() <= mesh.size()) old += kOldMesh;
    return old;
}

// An older, longer MESH after a failure, with each record written at once and with records
// collected: the buffer still holding records at the failure is handed to the file at the close.
const GeneratedExport kLargeCut = generated_export(1000, 0, true);
const MeshCase kOldMeshCases[] = {
    {.name = "FirstRecordFailsLeavesOldMesh",
     .input = "2.5x 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n",
     .old_mesh = kOldMesh,
     .status = 59,
     .mesh = kOldMesh,
     .err = kSyntax},
    {.name = "FirstRecordEmptyLeavesOldMesh", .input = "", .old_mesh = kOldMesh, .status = 24, .mesh = kOldMesh, .err = kEndOfFile},
    {.name = "FailureInTheElementsKeepsTheRecordsBeforeIt",
     .input = "3 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n105 2 1.0e3 0.0 1.5",
     .old_mesh = kOldMesh,
     .status = 24,
     .mesh = records({"ELEME", kElementOne}),
     .err = kEndOfFile},
    {.name = "FailureInTheConnectionsKeepsTheRecordsBeforeIt",
     .input = "1 2\nh\n105 2 1.0e3 0.0 1.5 2.5 -3.25\nh\n1 105 1 0.5 0.5 1.0 -1.0\n1 105 1 0.5 0.5 x",
     .old_mesh = kOldMesh,
     .status = 59,
     .mesh = records({"ELEME", kElementTwo, " ", "CONNE", kConnectionOne}),
     .err = kSyntax},
    // A thousand records: many buffers handed over before the failure, one left at the close.
    {.name = "FailureAfterAThousandRecords",
     .input = kLargeCut.input,
     .old_mesh = old_mesh_longer_than(kLargeCut.mesh),
     .status = 24,
     .mesh = kLargeCut.mesh,
     .err = kEndOfFile},
    // A normal run leaves nothing of the old MESH either.
    {.name = "CompleteRunReplacesOldMesh", .input = kWorkedExport, .old_mesh = kOldMesh, .mesh = kWorkedExportMesh},
};

// The variables that name the files of units connected without a name are not consulted.
const MeshCase kNamingCases[] = {
    {.name = "Fort1AndFort2AreIgnored",
     .input = kWorkedExport,
     .env = {{"FORT1", "other_export.txt"}, {"FORT2", "OTHER"}},
     .mesh = kWorkedExportMesh,
     .files = {{"other_export.txt", "0 0\nh\nh\n"}},
     .files_after = {{"other_export.txt", "0 0\nh\nh\n"}, {"OTHER", std::nullopt}}},
    {.name = "Fort1DoesNotStandInForAMissingExport",
     .env = {{"FORT1", "other_export.txt"}, {"FORT2", "OTHER"}},
     .status = 29,
     .err = kNotFound,
     .files = {{"other_export.txt", kWorkedExport}},
     .files_after = {{"other_export.txt", kWorkedExport}, {"OTHER", std::nullopt}}},
};

class Connection : public ::testing::TestWithParam<MeshCase> {};

TEST_P(Connection, ReportsAndLeavesTheFiles) { check_case(without_traceback(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Access, Connection, ::testing::ValuesIn(kAccessCases), case_name);
INSTANTIATE_TEST_SUITE_P(Naming, Connection, ::testing::ValuesIn(kNamingCases), case_name);

class OldMesh : public ::testing::TestWithParam<MeshCase> {};

TEST_P(OldMesh, RecordsWrittenAtOnce) { check_case(without_traceback(GetParam())); }

TEST_P(OldMesh, RecordsCollected) { check_case(without_traceback(buffered(GetParam()))); }

// A small buffer of one block, handed over every few records.
TEST_P(OldMesh, RecordsCollectedInSmallBlocks) {
    MeshCase c = buffered(GetParam());
    c.env.emplace_back("FORT_BLOCKSIZE", "512");
    check_case(without_traceback(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, OldMesh, ::testing::ValuesIn(kOldMeshCases), case_name);

// A report names the file by its full path while that has at most 256 characters, and by
// the name as given beyond.
TEST(ConnectionName, FullPathUpTo256CharactersElseTheGivenName) {
    for (const std::size_t full_length : {std::size_t{256}, std::size_t{257}}) {
        TempDir dir;
        const std::size_t base = dir.path().string().size() + std::string_view("/").size() +
                                 std::string_view("/mesh_export.txt").size();
        ASSERT_LT(base, full_length) << "the temporary directory's path is too long for this case";
        const fs::path here = dir.path() / std::string(full_length - base, 'd');
        fs::create_directory(here);
        // Made here rather than by the platform, which gives no full path beyond 256 characters
        // on Windows.
        const std::string full = (here / "mesh_export.txt").make_preferred().string();
        ASSERT_EQ(full.size(), full_length);

        test_support::ProgramRequest request;
        request.launcher = test_support::launcher_words(MESHCONV_LAUNCHER);
        request.program = MESHCONV_EXE;
        request.working_directory = here;
        request.environment = program_environment().set("FOR_DISABLE_STACK_TRACE", "1");
        const test_support::ProgramResult run = test_support::run_program(request);

        EXPECT_TRUE(run.exited_with(29)) << run.describe_end();
        const std::string shown = full_length <= 256 ? full : "mesh_export.txt";
        EXPECT_EQ(run.err, with_path(kNotFound, shown)) << full_length;
    }
}

}  // namespace
}  // namespace e2e
