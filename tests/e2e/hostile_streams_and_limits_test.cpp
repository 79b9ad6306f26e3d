// The program started in unfriendly surroundings: standard streams closed, the export or MESH
// a FIFO, MESH the export itself under another name, a file-size limit, a standard error whose
// reader has gone, a report file that is a FIFO nobody reads. Whatever happens, the export is
// never written, no report lands in a user's file, and the run ends with its own status.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "e2e/fifo_peer.h"
#include "e2e/meshconv_case.h"
#include "e2e/report_cases.h"
#include "e2e/preloaded_library.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

const std::string kWriteError = severe_report(38, "error during write", 2);
const std::string kReadOnlyWrite = severe_report(47, "write to READONLY file", 2);
const std::string kSyntax = severe_report(59, "list-directed I/O syntax error", 1);

// The second element line holds a stray ';': failure 59 after "ELEME" and the first record.
const std::string kMalformedExport =
    "2 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n105 2 1.0e3 0.0 1.5 2.5 -3;25\nh\n1 105 1 0.5 0.5 1.0 -1.0\n";
const std::string kMalformedMesh = records({"ELEME", kElementOne});

// Large enough that a report written into it, or a reading of its counts from a report line,
// could not go unnoticed.
const GeneratedExport kLarge = generated_export(300, 200);
// Several times what a pipe holds, so that the program's writes outlast the other end.
const GeneratedExport kPipeFilling = generated_export(2000, 1000);
// Announces one element more than it holds: failure 24 behind every element record.
const GeneratedExport kCut = generated_export(3000, 0, true);

const std::string kOverflowExport =
    "3 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n360000 2 1.0 1.0 1.0 1.0 1.0\n3 1 1 1 1 1 1\nh\n1 3 1 0.5 0.5 1.0 -1.0\n";

test_support::Surroundings closing(std::vector<int> streams) {
    test_support::Surroundings around;
    around.closed_streams = std::move(streams);
    return around;
}

// Closed standard streams: a closed descriptor is never taken by a file of the run, so a
// report to a closed standard error is lost and nothing else changes.
const MeshCase kClosedStreamCases[] = {
    {.name = "TerminatorWarningWithStandardErrorClosed",
     .input = kLarge.input,
     .env = {{"FOR_FMT_TERMINATOR", "bad"}},
     .mesh = kLarge.mesh,
     .surroundings = closing({2})},
    {.name = "MalformedExportWithStandardErrorClosed",
     .input = kMalformedExport,
     .status = 59,
     .mesh = kMalformedMesh,
     .surroundings = closing({2})},
    {.name = "MalformedExportWithBothOutputStreamsClosed",
     .input = kMalformedExport,
     .status = 59,
     .mesh = kMalformedMesh,
     .surroundings = closing({1, 2})},
    {.name = "MalformedExportWithEveryStandardStreamClosed",
     .input = kMalformedExport,
     .status = 59,
     .mesh = kMalformedMesh,
     .surroundings = closing({0, 1, 2})},
    {.name = "OverflowStopWithStandardErrorClosed",
     .input = kOverflowExport,
     .status = 90,
     .mesh = records({"ELEME", kElementOne}) + overflow_message("360000"),
     .surroundings = closing({2})},
    // The redirection replaces the standard error the run was started without, and nothing else.
    {.name = "RedirectedStandardErrorThatWasClosed",
     .input = kLarge.input,
     .env = {{"FOR_FMT_TERMINATOR", "bad"}, {"FORT0", "f0.txt"}},
     .mesh = kLarge.mesh,
     .files_after = {{"f0.txt", kTerminatorWarning}},
     .surroundings = closing({2})},
};

class ClosedStreams : public ::testing::TestWithParam<MeshCase> {};
TEST_P(ClosedStreams, NeverWriteIntoTheUsersFiles) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, ClosedStreams, ::testing::ValuesIn(kClosedStreamCases), case_name);

// MESH is the export under a second name: the second connection of the file is read-only, so
// the first record is refused and both names keep the export.
void mesh_hard_links_to_export(const TempDir& dir) {
    std::error_code error;
    fs::create_hard_link(dir.path() / "mesh_export.txt", dir.path() / "MESH", error);
    if (error) GTEST_SKIP() << "no hard link can be made here: " << error.message();
}
void mesh_links_to_export(const TempDir& dir) { symlink_or_skip("mesh_export.txt", dir.path() / "MESH"); }
void mesh_still_hard_link(const TempDir& dir) {
    EXPECT_TRUE(fs::equivalent(dir.path() / "MESH", dir.path() / "mesh_export.txt")) << "MESH is still the export";
    EXPECT_EQ(dir.read_file("MESH"), kWorkedExport);
}
void mesh_still_link(const TempDir& dir) {
    EXPECT_EQ(fs::read_symlink(dir.path() / "MESH"), "mesh_export.txt");
    EXPECT_EQ(dir.read_file("MESH"), kWorkedExport);
}

const MeshCase kMeshIsTheExport{.name = "MeshIsAHardLinkToTheExport",
                                .input = kWorkedExport,
                                .status = 47,
                                .err = kReadOnlyWrite,
                                .prepare = mesh_hard_links_to_export,
                                .check_mesh = mesh_still_hard_link};
const MeshCase kMeshLinksToTheExport{.name = "MeshIsASymbolicLinkToTheExport",
                                     .input = kWorkedExport,
                                     .status = 47,
                                     .err = kReadOnlyWrite,
                                     .prepare = mesh_links_to_export,
                                     .check_mesh = mesh_still_link};

const MeshCase kSameFileCases[] = {
    without_traceback(kMeshIsTheExport),
    without_traceback(buffered(kMeshIsTheExport)),
    without_traceback(kMeshLinksToTheExport),
    without_traceback(buffered(kMeshLinksToTheExport)),
};

class SameFileTwice : public ::testing::TestWithParam<MeshCase> {};
TEST_P(SameFileTwice, LeavesTheExportAsItWas) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, SameFileTwice, ::testing::ValuesIn(kSameFileCases), case_name);

// A standard error whose reader has gone: the failing run's report is lost, the run ends with
// its own status, and MESH keeps every record, collected ones included.
test_support::Surroundings broken_standard_error() {
    test_support::Surroundings around;
    around.broken_standard_error = true;
    return around;
}
const MeshCase kBrokenStandardError{.name = "BrokenStandardError",
                                    .input = kCut.input,
                                    .status = 24,
                                    .mesh = kCut.mesh,
                                    .surroundings = broken_standard_error()};
const MeshCase kBrokenStandardErrorCases[] = {kBrokenStandardError, buffered(kBrokenStandardError)};

class BrokenStandardError : public ::testing::TestWithParam<MeshCase> {};
TEST_P(BrokenStandardError, LosesOnlyTheReport) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, BrokenStandardError, ::testing::ValuesIn(kBrokenStandardErrorCases), case_name);

#if !defined(_WIN32)

void make_fifo(const TempDir& dir, const char* name) {
    ASSERT_EQ(::mkfifo((dir.path() / name).c_str(), 0600), 0) << name;
}

// Opens the FIFO for reading and waits until the program has opened it for writing and
// written (or closed it again); `ready` is called once it is open. -1 when it never came.
int open_fifo_reader(const fs::path& fifo, const std::function<void()>& ready) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ready();
    if (fd < 0) return -1;
    // A FIFO shows neither data nor hang-up before its first writer.
    pollfd written{fd, POLLIN, 0};
    const int waited = ::poll(&written, 1, static_cast<int>(std::chrono::milliseconds(kPeerPatience).count()));
    if (waited != 1 || !make_blocking(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes what the program takes; SIGPIPE is blocked on this thread, so a program that leaves
// before it has read everything makes the write fail instead of ending the test.
void write_all(int fd, std::string_view bytes) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads up to `most` bytes, or to the end of the data.
std::string read_up_to(int fd, std::size_t most) {
    std::string got;
    char block[4096];
    while (got.size() < most) {
        const ssize_t n = ::read(fd, block, std::min(sizeof block, most - got.size()));
        if (n <= 0) break;
        got.append(block, static_cast<std::size_t>(n));
    }
    return got;
}

// The peer that writes the export into the FIFO mesh_export.txt and closes it.
auto feeding_export(std::string bytes) {
    return [bytes](const TempDir& dir, std::string& seen, const std::function<void()>& ready) {
        ready();
        const int fd = open_fifo_writer(dir.path() / "mesh_export.txt");
        if (fd < 0) return;
        write_all(fd, bytes);
        ::close(fd);
        seen = "fed";
    };
}

// The peer that reads the FIFO `name` up to its end, or leaves after `most` bytes. Late, it
// opens the FIFO only after the program has started (a writer's open waits for it); else the
// FIFO has its reader before the program starts.
auto draining(const char* name, bool late, std::size_t most = std::string::npos) {
    return [name, late, most](const TempDir& dir, std::string& seen, const std::function<void()>& ready) {
        if (late) {
            ready();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const int fd = open_fifo_reader(dir.path() / name, ready);
        if (fd < 0) return;
        seen = read_up_to(fd, most);
        ::close(fd);
    };
}

// The peer of a report file that is a FIFO whose buffer is full when the program comes to
// write: it fills the FIFO itself, lets the program start, and drains it only after a while,
// so that the report's write has to wait for room. What it sees is what came behind its own
// bytes, up to the program's closing of the FIFO.
auto draining_slowly(const char* name) {
    return [name](const TempDir& dir, std::string& seen, const std::function<void()>& ready) {
        const fs::path fifo = dir.path() / name;
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int filler = fd < 0 ? -1 : ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        std::size_t filled = 0;
        if (filler >= 0) {
            const std::string block(4096, 'f');
            for (ssize_t n; (n = ::write(filler, block.data(), block.size())) > 0;) filled += static_cast<std::size_t>(n);
            // Then byte by byte, so that not even a short report finds room.
            for (ssize_t n; (n = ::write(filler, block.data(), 1)) > 0;) filled += static_cast<std::size_t>(n);
            ::close(filler);
        }
        ready();
        if (fd < 0 || filler < 0) {
            if (fd >= 0) ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // The FIFO has no writer until the program opens it (a read then finds its end at
        // once): the program's bytes are waited for until they come and the program closes it.
        std::string got;
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + kPeerPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 && got.size() > filled) break;
            if (n < 0 && errno != EAGAIN) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(fd);
        seen = got.size() >= filled && got.find_first_not_of('f') >= filled ? got.substr(filled) : "the filler was lost";
    };
}

void export_is_fifo(const TempDir& dir) { make_fifo(dir, "mesh_export.txt"); }
void mesh_is_fifo(const TempDir& dir) { make_fifo(dir, "MESH"); }
void f0_is_fifo(const TempDir& dir) { make_fifo(dir, "f0"); }
void log_is_fifo(const TempDir& dir) { make_fifo(dir, "log"); }
void mesh_still_fifo(const TempDir& dir) {
    struct stat st {};
    EXPECT_EQ(::stat((dir.path() / "MESH").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "MESH stays the FIFO";
}
// The export is the program's own standard input, through the link the system keeps for it.
void export_links_to_standard_input(const TempDir& dir) {
    symlink_or_skip("/proc/self/fd/0", dir.path() / "mesh_export.txt");
}

test_support::Surroundings feeding_input(std::string bytes) {
    test_support::Surroundings around;
    around.input = std::move(bytes);
    return around;
}

const std::string kWithoutLastLineEnd = kWorkedExport.substr(0, kWorkedExport.size() - 1);
const std::string kShortExport = kWorkedExport.substr(0, kWorkedExport.find("105"));

// Pipes and other files that are no disk files, opened in the direction they are used.
const MeshCase kFifoCases[] = {
    // The export FIFO ends when its writer closes it: the program is not its own writer.
    {.name = "ExportFifoWhoseWriterStopsEarly",
     .status = 24,
     .mesh = records({"ELEME", kElementOne}),
     .err = kEndOfFile,
     .prepare = export_is_fifo,
     .alongside = feeding_export(kShortExport),
     .seen = "fed"},
    {.name = "ExportFifoWithoutLastLineEnd",
     .mesh = kWorkedExportMesh,
     .prepare = export_is_fifo,
     .alongside = feeding_export(kWithoutLastLineEnd),
     .seen = "fed"},
    {.name = "ExportLinkedToShortStandardInput",
     .status = 24,
     .mesh = records({"ELEME", kElementOne}),
     .err = kEndOfFile,
     .prepare = export_links_to_standard_input,
     .surroundings = feeding_input(kShortExport)},
    {.name = "ExportLinkedToStandardInput",
     .mesh = kWorkedExportMesh,
     .prepare = export_links_to_standard_input,
     .surroundings = feeding_input(kWorkedExport)},
    // The MESH FIFO's open waits for the reader, which then receives the whole MESH.
    {.name = "MeshFifoWithALateReader",
     .input = kPipeFilling.input,
     .prepare = mesh_is_fifo,
     .check_mesh = mesh_still_fifo,
     .alongside = draining("MESH", true),
     .seen = kPipeFilling.mesh},
    // A reader that leaves early: the next write fails with the broken pipe, failure 38.
    {.name = "MeshFifoWhoseReaderQuits",
     .input = kPipeFilling.input,
     .status = 38,
     .err = "forrtl: Broken pipe\r\n" + kWriteError,
     .prepare = mesh_is_fifo,
     .check_mesh = mesh_still_fifo,
     .alongside = draining("MESH", true, 7),
     .seen = "ELEME\r\n"},
    // A report file that is a FIFO nobody reads is not waited for: it cannot be opened.
    {.name = "RedirectionToAFifoWithoutReader",
     .input = kMalformedExport,
     .env = {{"FORT0", "f0"}},
     .status = 59,
     .mesh = kMalformedMesh,
     .err = kSyntax,
     .prepare = f0_is_fifo},
    {.name = "LogCopyToAFifoWithoutReader",
     .input = kMalformedExport,
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "log"}},
     .status = 59,
     .mesh = kMalformedMesh,
     .err = kSyntax,
     .prepare = log_is_fifo},
    // With a reader, the redirection reaches it.
    {.name = "RedirectionToAFifoWithAReader",
     .input = kMalformedExport,
     .env = {{"FORT0", "f0"}},
     .status = 59,
     .mesh = kMalformedMesh,
     .prepare = f0_is_fifo,
     .alongside = draining("f0", false),
     .seen = kSyntax},
    // A reader that makes the report wait for room in a full FIFO still receives all of it.
    {.name = "RedirectionToAFullFifoDrainedLate",
     .input = kMalformedExport,
     .env = {{"FORT0", "f0"}},
     .status = 59,
     .mesh = kMalformedMesh,
     .prepare = f0_is_fifo,
     .alongside = draining_slowly("f0"),
     .seen = kSyntax},
    {.name = "LogCopyToAFullFifoDrainedLate",
     .input = kMalformedExport,
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "log"}},
     .status = 59,
     .mesh = kMalformedMesh,
     .err = kSyntax,
     .prepare = log_is_fifo,
     .alongside = draining_slowly("log"),
     .seen = kSyntax},
};

std::vector<MeshCase> fifo_cases() {
    std::vector<MeshCase> all;
    for (const MeshCase& c : kFifoCases) {
        MeshCase plain = without_traceback(c);
        all.push_back(plain);
        if (c.name.starts_with("MeshFifo")) all.push_back(without_traceback(buffered(c)));
    }
    return all;
}

class Fifos : public ::testing::TestWithParam<MeshCase> {};
TEST_P(Fifos, AreUsedInOneDirection) {
    const MeshCase& c = GetParam();
    check_case(c);
}
INSTANTIATE_TEST_SUITE_P(Cases, Fifos, ::testing::ValuesIn(fifo_cases()), case_name);

// Limits and signals: the write that meets a limit fails with its error, and the run ends
// with its own status.
test_support::Surroundings file_size_limit(std::uint64_t bytes) {
    test_support::Surroundings around;
    around.file_size_limit = bytes;
    return around;
}

// "ELEME" and 40 element records reach the limit exactly: the 41st record is refused whole.
constexpr std::size_t kRecordsBelowLimit = 40;
constexpr std::uint64_t kLimit = 7 + 82 * kRecordsBelowLimit;
const std::string kMeshAtLimit = kLarge.mesh.substr(0, kLimit);

const MeshCase kFileSizeLimit{.name = "FileSizeLimit",
                              .input = kLarge.input,
                              .status = 38,
                              .mesh = kMeshAtLimit,
                              .err = "forrtl: File too large\r\n" + kWriteError,
                              .surroundings = file_size_limit(kLimit)};

// Started with the signal ignored already, as under a shell that ignores it: the same end.
MeshCase with_size_signal_ignored(MeshCase c) {
    c.name += "WithTheSignalIgnored";
    c.surroundings.ignored_signals.push_back(SIGXFSZ);
    return c;
}

const MeshCase kLimitCases[] = {kFileSizeLimit, with_size_signal_ignored(kFileSizeLimit)};

class Limits : public ::testing::TestWithParam<MeshCase> {};
TEST_P(Limits, EndWithTheirReport) { check_case(without_traceback(GetParam())); }
INSTANTIATE_TEST_SUITE_P(Cases, Limits, ::testing::ValuesIn(kLimitCases), case_name);

// An address-space limit swept in steps from where the program cannot even load to well past
// where it succeeds, so that the runs meet the allocations of the run short of memory in turn:
// once the program has loaded, every run ends with status 0, 41 or (only for a record that
// outgrows the record buffer) 98 and its report, never by a signal.
#if !defined(MESHCONV_SANITIZED)
// Exit statuses met, with the number of runs that ended so. A run with room enough ends with
// `completed` (0, or 90 for the stop at an unnameable element) and `completed_err`. With
// `listing`, a report is its line and the call-stack listing behind it.
std::map<int, int> sweep_address_space(const std::string& input, const std::string& expected_mesh, int completed = 0,
                                       const std::string& completed_err = "", bool listing = false) {
    TempDir dir;
    dir.write_file("mesh_export.txt", input);
    auto env = program_environment();
    if (!listing) env.set("FOR_DISABLE_STACK_TRACE", "1");
    const std::string header =
        "Image              PC                Routine            Line        Source             \r\n";
    const auto expect_report = [&](const std::string& err, const std::string& line, const std::string& at) {
        if (listing) {
            EXPECT_EQ(err.substr(0, line.size() + header.size()), line + header) << at << "\n" << err;
        } else {
            EXPECT_EQ(err, line) << at;
        }
    };
    const std::string no_memory = "forrtl: severe (41): insufficient virtual memory\r\n";
    const std::string no_buffer =
        with_paths(severe_report(98, "cannot allocate memory for the file buffer - out of memory", 1), dir);

    bool loaded = false;
    std::map<int, int> ends;
    for (std::uint64_t limit = 1 << 20; limit <= (std::uint64_t{1} << 30) && ends[completed] < 8;
         limit += std::max<std::uint64_t>(64 * 1024, limit / 64)) {
        std::filesystem::remove(dir.path() / "MESH");
        test_support::Surroundings around;
        around.address_space_limit = limit;
        const auto run = run_meshconv(dir, env, {}, around);
        const std::string at = "with an address space of " + std::to_string(limit) + " bytes: " + run.describe_end();
        EXPECT_NE(run.end, test_support::ProgramResult::End::TimedOut) << at;
        EXPECT_FALSE(run.end == test_support::ProgramResult::End::Signalled && run.signal == SIGABRT) << at << "\n"
                                                                                                     << run.err;
        const bool numbered = run.exited_with(completed) || run.exited_with(41) || run.exited_with(98);
        // Before the program is loaded the system ends it (the loader's status 127, a signal).
        if (!loaded && !numbered) continue;
        loaded = true;
        EXPECT_TRUE(numbered) << at << "\n" << run.err;
        if (!numbered) continue;
        ++ends[run.exit_status];
        const std::string mesh = dir.read_file("MESH").value_or("");
        EXPECT_EQ(mesh, expected_mesh.substr(0, mesh.size())) << at << ": MESH is a prefix of its records";
        if (run.exit_status == completed) {
            EXPECT_EQ(run.err, completed_err) << at;
            EXPECT_EQ(mesh, expected_mesh) << at;
        } else if (run.exit_status == 41) {
            // The run's fixed report area is always there: never the notice that no area was.
            expect_report(run.err, no_memory, at);
        } else {
            expect_report(run.err, no_buffer, at);
        }
    }
    EXPECT_TRUE(loaded) << "no limit let the program load";
    EXPECT_GT(ends[completed], 0) << "no limit was large enough to convert";
    EXPECT_GT(ends[41], 0) << "no limit ran short of memory for a working area";
    EXPECT_EQ(dir.read_file("mesh_export.txt"), input);
    return ends;
}

// Records that fit the record buffer as it is allocated at the connection: never 98.
TEST(AddressSpaceLimit, ShortRecordsEndWithZeroOrFortyOne) {
    const auto ends = sweep_address_space(kWorkedExport, kWorkedExportMesh);
    EXPECT_EQ(ends.count(98), 0u) << "a record that fits the first buffer needs no larger one";
}

// With the call-stack listing, which is written into the fixed report area as well.
TEST(AddressSpaceLimit, EveryReportHasItsListing) {
    const auto ends = sweep_address_space(kWorkedExport, kWorkedExportMesh, 0, "", true);
    EXPECT_EQ(ends.count(98), 0u);
}

// The stop at an unnameable element renders its message for the console in memory too.
TEST(AddressSpaceLimit, TheStopAtAnUnnameableElementEndsWithItsMessageOrFortyOne) {
    const auto ends = sweep_address_space(kOverflowExport, records({"ELEME", kElementOne}) + overflow_message("360000"),
                                          90, overflow_message("360000"));
    EXPECT_EQ(ends.count(98), 0u);
}

// A header line of 600 KiB needs the record buffer doubled twice.
TEST(AddressSpaceLimit, ALongRecordMayEndWithNinetyEight) {
    const GeneratedExport plain = generated_export(3000, 3000);
    const std::size_t counts_end = plain.input.find('\n') + 1;
    const std::string input = plain.input.substr(0, counts_end) + std::string(600 * 1024, 'h') + "\n" +
                              plain.input.substr(plain.input.find('\n', counts_end) + 1);
    const auto ends = sweep_address_space(input, plain.mesh);
    EXPECT_GT(ends.count(98), 0u) << "no limit ran short of memory for the long record";
}

// A limit of the memory in use (a preloaded allocator with a quota), raised from nothing in
// steps of 4 KiB to past what the run needs, so that the failing allocation lands on each of
// the run's allocations in turn, the reserve's among them: once the program has loaded, every
// run ends with 0 or with the whole report of 41, never with an abort.
TEST(MemoryQuota, EveryRunEndsConvertedOrWithTheReportOfFortyOne) {
    const std::string why = why_no_preload();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const bool listing : {false, true}) {
        TempDir dir;
        dir.write_file("mesh_export.txt", kWorkedExport);
        auto env = program_environment();
        preload(env, MESHCONV_ALLOCATION_QUOTA);
        if (!listing) env.set("FOR_DISABLE_STACK_TRACE", "1");
        const std::string no_memory = "forrtl: severe (41): insufficient virtual memory\r\n";
        bool loaded = false;
        std::map<int, int> ends;
        for (std::uint64_t quota = 0; quota <= (std::uint64_t{64} << 20) && ends[0] < 4; quota += 4096) {
            std::filesystem::remove(dir.path() / "MESH");
            env.set("ALLOCATION_QUOTA", std::to_string(quota));
            const auto run = run_meshconv(dir, env);
            const std::string at = "with a quota of " + std::to_string(quota) + " bytes: " + run.describe_end();
            const bool numbered = run.exited_with(0) || run.exited_with(41);
            // Before main the C library itself may find no memory (it aborts, or its loader exits 127).
            if (!loaded && !numbered) continue;
            loaded = true;
            ASSERT_TRUE(numbered) << at << "\n" << run.err;
            ++ends[run.exit_status];
            const std::string mesh = dir.read_file("MESH").value_or("");
            EXPECT_EQ(mesh, kWorkedExportMesh.substr(0, mesh.size())) << at << ": MESH is a prefix of its records";
            if (run.exit_status == 0) {
                EXPECT_EQ(run.err, "") << at;
                EXPECT_EQ(mesh, kWorkedExportMesh) << at;
            } else if (listing) {
                ASSERT_EQ(run.err.substr(0, no_memory.size() + kListingHeader.size()),
                          no_memory + std::string(kListingHeader))
                    << at << "\n" << run.err;
            } else {
                ASSERT_EQ(run.err, no_memory) << at;
            }
        }
        EXPECT_TRUE(loaded) << "no quota let the program load";
        EXPECT_GT(ends[0], 0) << "no quota was large enough to convert";
        EXPECT_GT(ends[41], 0) << "no quota ran short of memory";
        EXPECT_EQ(dir.read_file("mesh_export.txt"), kWorkedExport);
    }
}
#endif

#else  // _WIN32

// What the Windows program has no counterpart of, named so that the run shows them skipped.
TEST(Fifos, AreUsedInOneDirection) { GTEST_SKIP() << "Windows has no FIFOs in its file system"; }
TEST(Limits, EndWithTheirReport) {
    GTEST_SKIP() << "Windows has no file-size limit and no signals for broken pipes or oversized files";
}
TEST(AddressSpaceLimit, EveryRunEndsWithItsReport) {
    GTEST_SKIP() << "the launcher sets no address-space limit on Windows (RLIMIT_AS is POSIX)";
}

#endif  // !_WIN32

}  // namespace
}  // namespace e2e
