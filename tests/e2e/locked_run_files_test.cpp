// Other writers of the run's files: a second run in the same folder (or any program that takes
// the system's advisory locks) while this one has them connected, and reports whose file is
// one of the run's own (FORT0 or FOR_DIAGNOSTIC_LOG_FILE naming the export or MESH).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fifo_peer.h"
#include "e2e/meshconv_case.h"
#include "e2e/report_cases.h"
#include "e2e/preloaded_library.h"

namespace e2e {
namespace {

using test_support::ProgramResult;
using test_support::TempDir;

// The export announces three elements and holds two and a half: failure 24 once MESH has
// "ELEME" and two records. FOR_FMT_TERMINATOR's warning comes before, at the export's
// connection, when MESH is not connected yet.
const GeneratedExport kCutExport = generated_export(2, 0, true);

void link_to_export(const TempDir& dir) { symlink_or_skip("mesh_export.txt", dir.path() / "export-link"); }
void hard_link_to_export(const TempDir& dir) {
    std::filesystem::create_hard_link(dir.path() / "mesh_export.txt", dir.path() / "export-copy");
}
void hard_link_to_mesh(const TempDir& dir) { std::filesystem::create_hard_link(dir.path() / "MESH", dir.path() / "mesh-copy"); }

MeshCase report_file_case(std::string name, const char* variable, const char* file, void (*prepare)(const TempDir&),
                          std::string err) {
    MeshCase c;
    c.name = std::move(name);
    c.input = kCutExport.input;
    c.old_mesh = longer_old_mesh();
    c.env = {{variable, file}, {"FOR_FMT_TERMINATOR", "bad"}, {"FOR_DISABLE_STACK_TRACE", "1"}};
    c.status = 24;
    c.mesh = kCutExport.mesh;
    c.err = std::move(err);
    c.prepare = prepare;
    return c;
}

// FORT_FMT_RECL that cannot be read ends the export's connection with 99 before the file is
// opened, with the report file naming the export.
MeshCase failed_connection_case(std::string name, const char* variable) {
    MeshCase c;
    c.name = std::move(name);
    c.input = kCutExport.input;
    c.env = {{variable, "mesh_export.txt"}, {"FORT_FMT_RECL", "abc"}, {"FOR_DISABLE_STACK_TRACE", "1"}};
    c.status = 99;
    c.err = "forrtl: severe (99): FORT_FMT_RECL environment variable has erroneous syntax\r\n";
    return c;
}

// FORT0 naming a MESH that does not exist before the run: only the connection itself can tell
// the report that MESH is the run's file.
MeshCase fort0_names_new_mesh_case() {
    MeshCase c;
    c.name = "Fort0IsMeshNotYetMade";
    c.input = kCutExport.input;
    c.env = {{"FORT0", "MESH"}, {"FOR_DISABLE_STACK_TRACE", "1"}};
    c.status = 24;
    c.mesh = kCutExport.mesh;
    c.err = kEndOfFile;
    return c;
}

// Neither the export nor MESH ever takes a report: such a file counts as one that cannot be
// opened, and the report stays on standard error. FORT0 naming MESH is taken while MESH is not
// yet connected (the warning's report goes to the older MESH); once MESH is connected standard
// error is pointed back, and the first record cuts off the older MESH with the warning in it.
const MeshCase kReportFileCases[] = {
    report_file_case("Fort0IsTheExport", "FORT0", "mesh_export.txt", nullptr, kTwoReports),
    report_file_case("Fort0LinksToTheExport", "FORT0", "export-link", link_to_export, kTwoReports),
    report_file_case("Fort0IsAHardLinkOfTheExport", "FORT0", "export-copy", hard_link_to_export,
                     kTwoReports),
    report_file_case("Fort0IsMesh", "FORT0", "MESH", nullptr, kEndOfFile),
    fort0_names_new_mesh_case(),
    report_file_case("LogIsTheExport", "FOR_DIAGNOSTIC_LOG_FILE", "mesh_export.txt", nullptr,
                     kTwoReports),
    report_file_case("LogLinksToTheExport", "FOR_DIAGNOSTIC_LOG_FILE", "export-link", link_to_export,
                     kTwoReports),
    report_file_case("LogIsAHardLinkOfMesh", "FOR_DIAGNOSTIC_LOG_FILE", "mesh-copy", hard_link_to_mesh,
                     kTwoReports),
    // The export's connection fails before its file is opened: its report keeps off it too.
    failed_connection_case("Fort0IsTheExportWhoseConnectionFails", "FORT0"),
    failed_connection_case("LogIsTheExportWhoseConnectionFails", "FOR_DIAGNOSTIC_LOG_FILE"),
};

class ReportFiles : public ::testing::TestWithParam<MeshCase> {};
TEST_P(ReportFiles, NeverWriteIntoTheRunsFiles) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, ReportFiles, ::testing::ValuesIn(kReportFileCases), case_name);

#if !defined(_WIN32)

// The lock library preloaded into the run (tests/programs/lock_refusal_preload.cpp), with the
// variables that steer it; it takes no memory, so it may come before a sanitizer's runtime.
void preload_lock_library(test_support::Environment& env,
                          const std::vector<std::pair<std::string, std::string>>& settings) {
    preload(env, MESHCONV_LOCK_REFUSAL);
    for (const auto& [name, value] : settings) env.set(name, value);
}

// How another process holds its lock: an open-file-description lock, or a flock.
enum class LockKind { OpenFileDescription, Flock };

// A lock on a file of the case, held by the test as another run holds it: exclusive as a
// writer's, shared as a reader's.
class HeldLock {
public:
    HeldLock(const std::filesystem::path& file, bool exclusive, LockKind kind = LockKind::OpenFileDescription) {
        fd_ = ::open(file.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd_ < 0) return;
        if (kind == LockKind::Flock) {
            taken_ = ::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
            return;
        }
        struct flock whole {};
        whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
        whole.l_whence = SEEK_SET;
        taken_ = ::fcntl(fd_, F_OFD_SETLK, &whole) == 0;
    }
    ~HeldLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool taken() const { return taken_; }

private:
    int fd_ = -1;
    bool taken_ = false;
};

// True when a lock that excludes writers is held on `file` (by another open of it).
bool locked_against_writers(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

const std::string kFileInUse = "forrtl: Device or resource busy\r\n";

// The system the run meets: as it is; without open-file-description locks (fcntl refuses them
// with EINVAL) but with flock, the other process holding a flock; or one that reports a lock
// held by another process with EACCES rather than EAGAIN.
enum class LockSystem { AsItIs, FlockOnly, ConflictAsEacces };

struct LockCase {
    const char* name;
    const char* held;  // the file whose lock another process holds
    bool exclusive;
    int status;
    std::string err;
    bool converted;  // MESH is the conversion's; otherwise the older MESH, unchanged
    LockSystem system = LockSystem::AsItIs;
    // The export is of mode 444 and the run is made by a user whom the mode binds, so that it
    // can open the export for reading only.
    bool read_only_export = false;
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

const std::string kMeshInUse = kFileInUse + severe_report(30, "open failure", 2);
const std::string kExportInUse = kFileInUse + severe_report(30, "open failure", 1);
const std::string kMeshReadOnly = severe_report(47, "write to READONLY file", 2);

// A file that another run writes is refused as the sharing of the Windows build refuses it,
// before a byte of it changes; one that another run only reads is read alongside, and a MESH
// that another run reads is connected for reading only.
const LockCase kLockCases[] = {
    {"MeshHeldByAWriter", "MESH", true, 30, kMeshInUse, false},
    {"MeshHeldByAReader", "MESH", false, 47, kMeshReadOnly, false},
    {"ExportHeldByAWriter", "mesh_export.txt", true, 30, kExportInUse, false},
    {"ExportHeldByAReader", "mesh_export.txt", false, 0, "", true},
    {"MeshHeldByAWriterWithFlockOnly", "MESH", true, 30, kMeshInUse, false, LockSystem::FlockOnly},
    {"MeshHeldByAReaderWithFlockOnly", "MESH", false, 47, kMeshReadOnly, false, LockSystem::FlockOnly},
    {"ExportHeldByAWriterWithFlockOnly", "mesh_export.txt", true, 30, kExportInUse, false, LockSystem::FlockOnly},
    {"MeshHeldByAWriterReportedAsEacces", "MESH", true, 30, kMeshInUse, false, LockSystem::ConflictAsEacces},
    {"ExportHeldByAWriterReportedAsEacces", "mesh_export.txt", true, 30, kExportInUse, false,
     LockSystem::ConflictAsEacces},
    {"ReadOnlyExportHeldByAWriter", "mesh_export.txt", true, 30, kExportInUse, false, LockSystem::AsItIs, true},
};

class FileLocks : public ::testing::TestWithParam<LockCase> {};

TEST_P(FileLocks, KeepOtherRunsOff) {
    const LockCase& c = GetParam();
    if (c.system != LockSystem::AsItIs) {
        const std::string why = why_no_preload();
        if (!why.empty()) GTEST_SKIP() << why;
    }
    std::vector<std::string> prefix;
    if (c.read_only_export) {
        const RefusingUser& user = refusing_user();
        if (!user.available) GTEST_SKIP() << user.why;
        prefix = user.prefix;
    }
    for (const bool buffered : {false, true}) {
        TempDir dir;
        dir.write_file("mesh_export.txt", kWorkedExport);
        dir.write_file("MESH", longer_old_mesh());
        if (c.read_only_export) open_to_other_users(dir);
        const HeldLock lock(dir.path() / c.held, c.exclusive,
                            c.system == LockSystem::FlockOnly ? LockKind::Flock : LockKind::OpenFileDescription);
        ASSERT_TRUE(lock.taken());
        if (c.read_only_export) {
            namespace fs = std::filesystem;
            fs::permissions(dir.path() / "mesh_export.txt", fs::perms::owner_read | fs::perms::group_read |
                                                                fs::perms::others_read);
            // MESH writable by the run's user: only the export's lock can stop the run.
            fs::permissions(dir.path() / "MESH", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                     fs::perms::group_write | fs::perms::others_read |
                                                     fs::perms::others_write);
        }
        auto env = program_environment();
        env.set("FOR_DISABLE_STACK_TRACE", "1");
        if (buffered) env.set("FORT_BUFFERED", "yes");
        if (c.system == LockSystem::FlockOnly) {
            preload_lock_library(env, {{"LOCK_REFUSAL_ERRNO", std::to_string(EINVAL)}, {"LOCK_REFUSAL_FLOCK", "system"}});
        } else if (c.system == LockSystem::ConflictAsEacces) {
            preload_lock_library(env, {{"LOCK_CONFLICT_ERRNO", std::to_string(EACCES)}});
        }
        const ProgramResult run = run_meshconv(dir, env, prefix);
        EXPECT_TRUE(run.exited_with(c.status)) << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.err, with_paths(c.err, dir));
        EXPECT_EQ(dir.read_file("MESH"), c.converted ? kWorkedExportMesh : longer_old_mesh());
        EXPECT_EQ(dir.read_file("mesh_export.txt"), kWorkedExport);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileLocks, ::testing::ValuesIn(kLockCases),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

// Two real runs in one folder: the first reads its export from a FIFO and is held in the middle
// of its conversion; the second, started then, fails to connect MESH, and MESH ends exactly as
// the first run's output.
TEST(TwoRuns, TheSecondOnTheSameMeshFailsAndTheFirstRunsOutputStands) {
    if (!native_build()) GTEST_SKIP() << "a native build runs its FIFOs";
    const GeneratedExport generated = generated_export(20000, 20000);
    const std::size_t half = generated.input.size() / 2;
    for (const bool buffered : {false, true}) {
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir.path() / "mesh_export.txt").c_str(), 0600), 0);
        dir.write_file("MESH", longer_old_mesh());
        auto env = program_environment();
        env.set("FOR_DISABLE_STACK_TRACE", "1");
        if (buffered) env.set("FORT_BUFFERED", "yes");

        ProgramResult first;
        std::thread first_run([&] { first = run_meshconv(dir, env); });
        // Opened once the first run has opened it for reading; a first run that ended before
        // leaves nothing to wait for.
        const int feed = open_fifo_writer(dir.path() / "mesh_export.txt");
        if (feed < 0) {
            first_run.join();
            FAIL() << "the first run never opened the export: " << first.describe_end() << "\n" << first.err;
        }
        ASSERT_EQ(::write(feed, generated.input.data(), half), static_cast<ssize_t>(half));
        for (int i = 0; i < 2000 && !locked_against_writers(dir.path() / "MESH"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(locked_against_writers(dir.path() / "MESH")) << "the first run holds MESH";

        const ProgramResult second = run_meshconv(dir, env);
        EXPECT_TRUE(second.exited_with(30)) << second.describe_end() << "\n" << second.err;
        EXPECT_EQ(second.err, with_paths(kFileInUse + severe_report(30, "open failure", 2), dir));

        const std::size_t rest = generated.input.size() - half;
        EXPECT_EQ(::write(feed, generated.input.data() + half, rest), static_cast<ssize_t>(rest));
        ::close(feed);
        first_run.join();
        EXPECT_TRUE(first.exited_with(0)) << first.describe_end() << "\n" << first.err;
        EXPECT_TRUE(dir.read_file("MESH") == generated.mesh) << "MESH is exactly the first run's output";
    }
}

// Where the file system keeps no advisory locks (ENOLCK: a network mount without a lock
// service; EOPNOTSUPP, EINVAL: some FUSE file systems), a preloaded library makes every lock
// request fail so: the run connects its files without a lock and converts as before, even while
// the test holds MESH locked.
TEST(UnlockedFileSystem, IsUsedWithoutLocks) {
    const std::string why = why_no_preload();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const int refusal : {ENOLCK, EOPNOTSUPP, EINVAL}) {
        TempDir dir;
        dir.write_file("mesh_export.txt", kWorkedExport);
        dir.write_file("MESH", longer_old_mesh());
        const HeldLock lock(dir.path() / "MESH", true);
        ASSERT_TRUE(lock.taken());
        auto env = program_environment();
        preload_lock_library(env, {{"LOCK_REFUSAL_ERRNO", std::to_string(refusal)}});
        const ProgramResult run = run_meshconv(dir, env);
        EXPECT_TRUE(run.exited_with(0)) << "errno " << refusal << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.read_file("MESH"), kWorkedExportMesh) << "errno " << refusal;
    }
}

// MESH a symbolic link to the export: without locks only the file's identity tells the run that
// MESH is the export it reads, and MESH is connected for reading only.
TEST(UnlockedFileSystem, MeshThatIsTheExportIsNotWritten) {
    const std::string why = why_no_preload();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const bool buffered : {false, true}) {
        TempDir dir;
        dir.write_file("mesh_export.txt", kWorkedExport);
        symlink_or_skip("mesh_export.txt", dir.path() / "MESH");
        auto env = program_environment();
        env.set("FOR_DISABLE_STACK_TRACE", "1");
        if (buffered) env.set("FORT_BUFFERED", "yes");
        preload_lock_library(env, {{"LOCK_REFUSAL_ERRNO", std::to_string(ENOLCK)}});
        const ProgramResult run = run_meshconv(dir, env);
        EXPECT_TRUE(run.exited_with(47)) << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.err, with_paths(kMeshReadOnly, dir));
        EXPECT_EQ(dir.read_file("mesh_export.txt"), kWorkedExport);
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "MESH"));
    }
}

#endif  // !_WIN32

}  // namespace
}  // namespace e2e
