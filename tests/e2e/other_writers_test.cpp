// Other writers of the run's files: a second run in the same folder (or any program that takes
// the system's advisory locks) while this one has them connected, and reports whose file is
// one of the run's own (FORT0 or FOR_DIAGNOSTIC_LOG_FILE naming the export or MESH).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fifo_peer.h"
#include "e2e/meshconv_case.h"

namespace e2e {
namespace {

using test_support::ProgramResult;
using test_support::TempDir;

// The export announces three elements and holds two and a half: failure 24 once MESH has
// "ELEME" and two records. FOR_FMT_TERMINATOR's warning comes before, at the export's
// connection, when MESH is not connected yet.
const GeneratedExport kCutExport = generated_export(2, 0, true);
const std::string kEndOfFile = severe_report(24, "end-of-file during read", 1);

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

// Neither the export nor MESH ever takes a report: such a file counts as one that cannot be
// opened, and the report stays on standard error. FORT0 naming MESH is taken while MESH is not
// yet connected (the warning's report goes to the older MESH); once MESH is connected standard
// error is pointed back, and the first record cuts off the older MESH with the warning in it.
const MeshCase kReportFileCases[] = {
    report_file_case("Fort0IsTheExport", "FORT0", "mesh_export.txt", nullptr, kTerminatorWarning + kEndOfFile),
    report_file_case("Fort0LinksToTheExport", "FORT0", "export-link", link_to_export, kTerminatorWarning + kEndOfFile),
    report_file_case("Fort0IsAHardLinkOfTheExport", "FORT0", "export-copy", hard_link_to_export,
                     kTerminatorWarning + kEndOfFile),
    report_file_case("Fort0IsMesh", "FORT0", "MESH", nullptr, kEndOfFile),
    report_file_case("LogIsTheExport", "FOR_DIAGNOSTIC_LOG_FILE", "mesh_export.txt", nullptr,
                     kTerminatorWarning + kEndOfFile),
    report_file_case("LogLinksToTheExport", "FOR_DIAGNOSTIC_LOG_FILE", "export-link", link_to_export,
                     kTerminatorWarning + kEndOfFile),
    report_file_case("LogIsAHardLinkOfMesh", "FOR_DIAGNOSTIC_LOG_FILE", "mesh-copy", hard_link_to_mesh,
                     kTerminatorWarning + kEndOfFile),
    // The export's connection fails before its file is opened: its report keeps off it too.
    failed_connection_case("Fort0IsTheExportWhoseConnectionFails", "FORT0"),
    failed_connection_case("LogIsTheExportWhoseConnectionFails", "FOR_DIAGNOSTIC_LOG_FILE"),
};

class ReportFiles : public ::testing::TestWithParam<MeshCase> {};
TEST_P(ReportFiles, NeverWriteIntoTheRunsFiles) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, ReportFiles, ::testing::ValuesIn(kReportFileCases), case_name);

#if !defined(_WIN32)

// An open-file-description lock on a file of the case, held by the test as another run holds
// it: exclusive as a writer's, shared as a reader's.
class HeldLock {
public:
    HeldLock(const std::filesystem::path& file, bool exclusive) {
        fd_ = ::open(file.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        struct flock whole {};
        whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
        whole.l_whence = SEEK_SET;
        taken_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &whole) == 0;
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

struct LockCase {
    const char* name;
    const char* held;  // the file whose lock another process holds
    bool exclusive;
    int status;
    std::string err;
    bool converted;  // MESH is the conversion's; otherwise the older MESH, unchanged
};

// A file that another run writes is refused as the sharing of the Windows build refuses it,
// before a byte of it changes; one that another run only reads is read alongside, and a MESH
// that another run reads is connected for reading only.
const LockCase kLockCases[] = {
    {"MeshHeldByAWriter", "MESH", true, 30, kFileInUse + severe_report(30, "open failure", 2), false},
    {"MeshHeldByAReader", "MESH", false, 47, severe_report(47, "write to READONLY file", 2), false},
    {"ExportHeldByAWriter", "mesh_export.txt", true, 30, kFileInUse + severe_report(30, "open failure", 1), false},
    {"ExportHeldByAReader", "mesh_export.txt", false, 0, "", true},
};

class FileLocks : public ::testing::TestWithParam<LockCase> {};

TEST_P(FileLocks, KeepOtherRunsOff) {
    const LockCase& c = GetParam();
    for (const bool buffered : {false, true}) {
        TempDir dir;
        dir.write_file("mesh_export.txt", kWorkedExport);
        dir.write_file("MESH", longer_old_mesh());
        const HeldLock lock(dir.path() / c.held, c.exclusive);
        ASSERT_TRUE(lock.taken());
        auto env = program_environment();
        env.set("FOR_DISABLE_STACK_TRACE", "1");
        if (buffered) env.set("FORT_BUFFERED", "yes");
        const ProgramResult run = run_meshconv(dir, env);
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
// True when the program at `path` is started by a program interpreter (the dynamic loader),
// the only kind of program that LD_PRELOAD reaches; a statically linked one has none.
bool has_program_interpreter(const char* path) {
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return false;
    for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + std::uint64_t{i} * header.e_phentsize));
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) return false;
        if (segment.p_type == PT_INTERP) return true;
    }
    return false;
}

TEST(UnlockedFileSystem, IsUsedWithoutLocks) {
    if (!native_build()) GTEST_SKIP() << "the library is preloaded into a native program";
    if (!has_program_interpreter(MESHCONV_EXE)) GTEST_SKIP() << "a statically linked program takes no preloaded library";
    for (const int refusal : {ENOLCK, EOPNOTSUPP, EINVAL}) {
        TempDir dir;
        dir.write_file("mesh_export.txt", kWorkedExport);
        dir.write_file("MESH", longer_old_mesh());
        const HeldLock lock(dir.path() / "MESH", true);
        ASSERT_TRUE(lock.taken());
        auto env = program_environment();
        env.set("LD_PRELOAD", MESHCONV_LOCK_REFUSAL);
        env.set("LOCK_REFUSAL_ERRNO", std::to_string(refusal));
        // A sanitizer's runtime wants to come first; the preloaded library takes no memory.
        const auto sanitizer = env.get("ASAN_OPTIONS");
        env.set("ASAN_OPTIONS", (sanitizer ? *sanitizer + ":" : std::string()) + "verify_asan_link_order=0");
        const ProgramResult run = run_meshconv(dir, env);
        EXPECT_TRUE(run.exited_with(0)) << "errno " << refusal << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.read_file("MESH"), kWorkedExportMesh) << "errno " << refusal;
    }
}

#endif  // !_WIN32

}  // namespace
}  // namespace e2e
