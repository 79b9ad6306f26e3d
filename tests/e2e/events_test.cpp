// Console events during a real conversion: meshconv reads mesh_export.txt from a FIFO, and
// once MESH holds the records of the lines written so far it is sent SIGINT, SIGQUIT or
// SIGHUP. The report of row 200 with the listing of the event thread, the exit status, and
// every completed record in MESH.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>

#include <filesystem>
#include <optional>
#include <regex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/meshconv_case.h"
#include "e2e/preloaded_library.h"
#include "e2e/reserved_room.h"
#include "e2e/program_for_other_users.h"

namespace {

using e2e::kListingHeader;

using test_support::ProgramResult;
using test_support::TempDir;

// Runs meshconv ($1) in place of the shell, so the signals reach it directly; a background
// part feeds the FIFO ($2), waits until MESH has $3 lines, sends the signals $4 a moment
// apart and keeps the FIFO open until meshconv has ended. $5, when not empty, is a signal
// meshconv starts with ignored. The FIFO is opened for reading and writing, which does not
// wait for meshconv to open it, and the part gives up once meshconv is gone or after $6 looks
// at it: a meshconv that ends early, or never starts, leaves no part behind it.
constexpr const char* kScript = R"sh(
[ -n "$5" ] && trap '' "$5"
(
  looks=0 most=$6
  alive() { looks=$((looks + 1)); [ "$looks" -le "$most" ] && kill -0 $$ 2>/dev/null; }
  exec 3<>mesh_export.txt
  printf '%s' "$2" >&3
  while [ "$(wc -l < MESH 2>/dev/null || echo 0)" -lt "$3" ]; do
    alive || exit
    sleep 0.02
  done
  for signal in $4; do kill -s "$signal" $$; sleep 0.2; done
  while alive; do sleep 0.02; done
) >/dev/null 2>&1 &
exec "$1"
)sh";

// The looks 20 ms apart (at least) that a background part takes within a run's timeout.
std::string looks_within(std::chrono::milliseconds timeout) {
    return std::to_string(timeout / std::chrono::milliseconds(20));
}

// Three elements announced, two given: meshconv waits for the third.
const std::string kExport =
    "3 1\n"
    "ELEMENTS\n"
    "1 1 1.0 2.5 0.0 -1.0 0.5\n"
    "105 2 1.0e3 0.0 1.5 2.5 -3.25\n";

const std::string kMeshSoFar = e2e::records({"ELEME", e2e::kElementOne, e2e::kElementTwo});

const std::regex kRow("[ -~]{17}  [0-9A-F]{16}  Unknown {15}Unknown  Unknown\r\n");

ProgramResult run_until_signal(const TempDir& dir, const char* signals,
                               std::vector<std::pair<std::string, std::string>> settings = {}, const char* ignored = "") {
    EXPECT_EQ(mkfifo((dir.path() / "mesh_export.txt").c_str(), 0600), 0);
    test_support::ProgramRequest request;
    request.program = "/bin/sh";
    request.timeout = std::chrono::seconds(60);
    request.arguments = {"-c", kScript, "sh", MESHCONV_EXE, kExport, "3", signals, ignored, looks_within(request.timeout)};
    request.working_directory = dir.path();
    request.environment = e2e::program_environment();
    for (const auto& [name, value] : settings) request.environment.set(name, value);
    return test_support::run_program(request);
}

class ConsoleEvent : public testing::Test {
protected:
    void SetUp() override {
        if (!test_support::launcher_words(MESHCONV_LAUNCHER).empty()) GTEST_SKIP() << "POSIX signals only";
    }
    TempDir dir_;
};

TEST_F(ConsoleEvent, EachEndsTheRunWithItsReportItsStatusAndTheRecordsSoFar) {
    struct Case {
        const char* signal;
        const char* word;
        int status;
    };
    const Case cases[] = {
        {"INT", "control-C", 200},  // not 0: an interrupted conversion must not pass for a complete one
        {"QUIT", "control-BREAK", 1},
        {"HUP", "window-CLOSE", 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const ProgramResult run = run_until_signal(dir, c.signal);
        EXPECT_TRUE(run.exited_with(c.status)) << c.signal << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.out, "");
        const std::string line = std::string("forrtl: error (200): program aborting due to ") + c.word + " event\r\n";
        ASSERT_EQ(run.err.substr(0, line.size()), line) << run.err;
        const std::string listing = run.err.substr(line.size());
        ASSERT_EQ(listing.substr(0, kListingHeader.size()), kListingHeader) << listing;
        // The event thread's own frames, in meshconv, then the thread's start in the libraries.
        std::size_t rows = 0;
        for (std::size_t at = kListingHeader.size(); at < listing.size(); at += 77, ++rows) {
            EXPECT_TRUE(std::regex_match(listing.substr(at, 77), kRow)) << listing.substr(at);
        }
        EXPECT_GE(rows, 3u);
        EXPECT_EQ(listing.substr(kListingHeader.size(), 19), "meshconv           ");
        EXPECT_EQ(dir.read_file("MESH"), kMeshSoFar) << c.signal;
    }
}

TEST_F(ConsoleEvent, WithoutStackTraceTheReportIsItsLine) {
    const ProgramResult run = run_until_signal(dir_, "INT", {{"FOR_DISABLE_STACK_TRACE", "yes"}});
    EXPECT_TRUE(run.exited_with(200)) << run.describe_end();
    EXPECT_EQ(run.err, "forrtl: error (200): program aborting due to control-C event\r\n");
    EXPECT_EQ(dir_.read_file("MESH"), kMeshSoFar);
}

// The ends from outside (a job scheduler's time limit, a kill): no report, the units closed,
// and the process ended by the very signal, as the parent expects.
TEST_F(ConsoleEvent, AnEndFromOutsideEndsTheProcessByItsSignal) {
    for (const char* signal : {"TERM", "USR1", "USR2", "ALRM"}) {
        TempDir dir;
        const ProgramResult run = run_until_signal(dir, signal);
        EXPECT_EQ(run.end, ProgramResult::End::Signalled) << signal << ": " << run.describe_end();
        EXPECT_EQ(run.signal, std::string_view(signal) == "TERM"   ? SIGTERM
                              : std::string_view(signal) == "USR1" ? SIGUSR1
                              : std::string_view(signal) == "USR2" ? SIGUSR2
                                                                   : SIGALRM)
            << signal;
        EXPECT_EQ(run.err, "") << signal;
        EXPECT_EQ(dir.read_file("MESH"), kMeshSoFar) << signal;
    }
}

// As under nohup: the hang-up the program was started without is not reported, and the
// conversion goes on until the interrupt ends it.
TEST_F(ConsoleEvent, AnEventIgnoredFromTheStartStaysIgnored) {
    const ProgramResult run = run_until_signal(dir_, "HUP INT", {{"FOR_DISABLE_STACK_TRACE", "yes"}}, "HUP");
    EXPECT_TRUE(run.exited_with(200)) << run.describe_end();
    EXPECT_EQ(run.err, "forrtl: error (200): program aborting due to control-C event\r\n");
}

// Runs the command $4... (meshconv, perhaps behind a command that limits it) in place of the
// shell on an export of $1 bytes in a plain file; a background part sends the signal $2 once
// the process has read a fifth of it, that is while the conversion is busy writing MESH, and
// then creates the file export_pause_release (which lets a run held by the pausing library
// read on). It looks without a pause and without starting a process (read, kill and test are
// the shell's own), so that it sees a run that nothing holds within a few microseconds. The
// part gives up when the process is gone (it ended before, or never started) and after $3
// looks at it, so that it never outlives its test.
constexpr const char* kBusyScript = R"sh(
(
  looks=0
  while kill -0 $$ 2>/dev/null && [ "$looks" -lt "$3" ]; do
    taken=0
    while read -r key value; do
      if [ "$key" = "rchar:" ]; then taken=$value; break; fi
    done < /proc/$$/io
    if [ "$taken" -ge $(($1 / 5)) ]; then
      kill -s "$2" $$
      : > export_pause_release
      exit
    fi
    looks=$((looks + 1))
  done
) >/dev/null 2>&1 &
shift 3
exec "$@"
)sh";

// The busy conversion of `input` in `dir`, sent `signal` while it writes.
ProgramResult run_busy_until_signal(const TempDir& dir, const std::string& input, const char* signal,
                                    const std::vector<std::pair<std::string, std::string>>& settings,
                                    const std::vector<std::string>& prefix = {},
                                    const std::string& program = MESHCONV_EXE) {
    dir.write_file("mesh_export.txt", input);
    test_support::ProgramRequest request;
    request.program = "/bin/sh";
    request.timeout = std::chrono::seconds(60);
    // At least 20 microseconds a look: the watcher gives up within the timeout's time, or
    // later on a loaded machine.
    const auto looks = request.timeout / std::chrono::microseconds(20);
    request.arguments = {"-c", kBusyScript, "sh", std::to_string(input.size()), signal, std::to_string(looks)};
    for (const std::string& word : prefix) request.arguments.push_back(word);
    request.arguments.push_back(program);
    request.working_directory = dir.path();
    request.environment = e2e::program_environment();
    request.environment.set("FOR_DISABLE_STACK_TRACE", "yes");
    for (const auto& [name, value] : settings) request.environment.set(name, value);
    // A sanitizer's leak check at the end starts a thread of its own, which a limit refuses.
    if (!prefix.empty()) e2e::without_leak_check(request.environment);
    // A run of all cores can end within the watcher's first looks: it is held at a fifth of
    // the export until the signal was sent. Not behind a limiting command, whose other user
    // may not reach the library; such a run has no threads and is slow enough.
    if (prefix.empty() && e2e::why_no_preload().empty()) {
        e2e::preload(request.environment, MESHCONV_EXPORT_PAUSE);
        request.environment.set("EXPORT_PAUSE_AT", std::to_string(input.size() / 5));
        request.environment.set("EXPORT_PAUSE_UNTIL", (dir.path() / "export_pause_release").string());
    }
    return test_support::run_program(request);
}

// MESH after an event: whole records, the first of them as an uninterrupted run writes
// them, and at least `least` bytes of them.
void expect_whole_records(const std::optional<std::string>& mesh, const std::string& full, std::size_t least,
                          const std::string& label) {
    ASSERT_TRUE(mesh.has_value()) << label;
    const std::size_t size = mesh->size();
    EXPECT_GE(size, least) << label << ": records written before the event are missing";
    ASSERT_LE(size, full.size()) << label;
    EXPECT_TRUE(full.compare(0, size, *mesh) == 0) << label << ": not the records of the run";
    EXPECT_TRUE(size == full.size() || full.compare(size - 2, 2, "\r\n") == 0)
        << label << ": MESH ends inside a record, at byte " << size;
}

// The event comes while the conversion writes, with records collected in a buffer larger
// than the whole MESH, in the default buffer, and each written at once: MESH holds the
// records written before the event, each whole.
TEST_F(ConsoleEvent, DuringALargeConversionMeshKeepsTheRecordsWrittenSoFar) {
    const e2e::GeneratedExport generated = e2e::generated_export(300000, 0);
    struct Mode {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Mode modes[] = {
        {"BufferLargerThanMesh", {{"FORT_BUFFERED", "yes"}, {"FORT_BLOCKSIZE", "67108864"}}},
        {"DefaultBuffer", {{"FORT_BUFFERED", "yes"}}},
        {"Unbuffered", {}},
    };
    for (const Mode& mode : modes) {
        TempDir dir;
        const ProgramResult run = run_busy_until_signal(dir, generated.input, "INT", mode.env);
        EXPECT_TRUE(run.exited_with(200)) << mode.name << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.err, "forrtl: error (200): program aborting due to control-C event\r\n") << mode.name;
        // The reading is at most a few thousand lines ahead of the records written.
        expect_whole_records(dir.read_file("MESH"), generated.mesh, generated.mesh.size() / 10, mode.name);
        e2e::expect_no_room_reserved_behind(dir.path() / "MESH", mode.name);
    }
}

// A job scheduler's SIGTERM (or SIGUSR1) while records are collected in a buffer: the
// process dies by that signal, and MESH ends with a whole record (killed at the signal's
// default action, a buffer's write would be cut at a page boundary inside a record).
TEST_F(ConsoleEvent, AnEndFromOutsideDuringABufferedConversionLeavesWholeRecords) {
    const e2e::GeneratedExport generated = e2e::generated_export(300000, 0);
    for (const auto& [signal, number] : {std::pair{"TERM", SIGTERM}, std::pair{"USR1", SIGUSR1}, std::pair{"TERM", SIGTERM},
                                         std::pair{"USR1", SIGUSR1}, std::pair{"TERM", SIGTERM}}) {
        TempDir dir;
        const ProgramResult run = run_busy_until_signal(dir, generated.input, signal, {{"FORT_BUFFERED", "yes"}});
        EXPECT_EQ(run.end, ProgramResult::End::Signalled) << signal << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.signal, number) << signal;
        EXPECT_EQ(run.err, "") << signal;
        expect_whole_records(dir.read_file("MESH"), generated.mesh, generated.mesh.size() / 10, signal);
        e2e::expect_no_room_reserved_behind(dir.path() / "MESH", signal);
    }
}

// A system that refuses new threads: RLIMIT_NPROC counts the threads of every process of the
// user. Root is not bound by it, so a root test runs meshconv as a user of its own (a number no
// other case uses at the same time), on a copy of meshconv that user can reach; an ordinary
// user's other processes already fill a limit of 1, and a limit of 2 cannot be set up for it.
std::vector<std::string> thread_limit_prefix(int threads, std::string& program, std::string& why_not) {
    program = MESHCONV_EXE;
    if (::geteuid() != 0) {
        if (threads != 1) why_not = "only root can give meshconv a user with no other process";
        return {"prlimit", "--nproc=" + std::to_string(threads) + ":" + std::to_string(threads)};
    }
    const e2e::ProgramForOtherUsers& copy = e2e::program_for_other_users();
    if (copy.path.empty()) why_not = copy.why;
    program = copy.path;
    const std::string user = std::to_string(200000 + ::getpid());
    return {"setpriv",  "--reuid=" + user, "--regid=" + user, "--clear-groups",
            "prlimit", "--nproc=" + std::to_string(threads) + ":" + std::to_string(threads)};
}

// The case's directory, open to meshconv's user for writing MESH.
void open_for_writing(const TempDir& dir) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
}

// The threads the run starts are refused: with a limit of 2 the event thread starts and the
// reading thread is refused; with a limit of 1 both are. Never failure 41: the export is read
// on the conversion's thread, the console events are taken in a signal handler there, and
// MESH, the reports and the statuses are those of a run with its threads.
class RefusedThreads : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!test_support::launcher_words(MESHCONV_LAUNCHER).empty()) GTEST_SKIP() << "POSIX resource limits only";
        std::string why_not;
        prefix_ = thread_limit_prefix(GetParam(), program_, why_not);
        if (!why_not.empty()) GTEST_SKIP() << why_not;
        open_for_writing(dir_);
    }

    ProgramResult convert(const std::string& input, std::vector<std::pair<std::string, std::string>> settings = {}) {
        dir_.write_file("mesh_export.txt", input);
        std::filesystem::remove(dir_.path() / "MESH");
        auto env = e2e::program_environment();
        env.set("FOR_DISABLE_STACK_TRACE", "yes");
        for (const auto& [name, value] : settings) env.set(name, value);
        // A sanitizer's leak check at the end starts a thread of its own, which the limit refuses.
        e2e::without_leak_check(env);
        test_support::ProgramRequest request;
        request.launcher = prefix_;
        request.program = program_;
        request.working_directory = dir_.path();
        request.environment = env;
        request.timeout = std::chrono::seconds(60);
        return test_support::run_program(request);
    }

    std::vector<std::string> prefix_;
    std::string program_;
    TempDir dir_;
};

TEST_P(RefusedThreads, TheConversionGivesTheSameMesh) {
    const e2e::GeneratedExport generated = e2e::generated_export(5000, 7000);
    for (const bool buffered : {false, true}) {
        const ProgramResult run = convert(generated.input, {{"FORT_BUFFERED", buffered ? "yes" : "no"}});
        EXPECT_TRUE(run.exited_with(0)) << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(dir_.read_file("MESH") == generated.mesh) << (buffered ? "buffered" : "unbuffered");
    }
}

TEST_P(RefusedThreads, AReadFailureIsReportedBehindTheRecordsBeforeIt) {
    const e2e::GeneratedExport cut = e2e::generated_export(3000, 0, true);
    const ProgramResult run = convert(cut.input);
    EXPECT_TRUE(run.exited_with(24)) << run.describe_end() << "\n" << run.err;
    EXPECT_EQ(run.err, e2e::with_paths(e2e::severe_report(24, "end-of-file during read", 1), dir_));
    EXPECT_TRUE(dir_.read_file("MESH") == cut.mesh);
}

TEST_P(RefusedThreads, AnInterruptIsStillReportedAndAnEndFromOutsideLeavesWholeRecords) {
    const e2e::GeneratedExport generated = e2e::generated_export(300000, 0);
    {
        const ProgramResult run = run_busy_until_signal(dir_, generated.input, "INT", {}, prefix_, program_);
        EXPECT_TRUE(run.exited_with(200)) << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.err, "forrtl: error (200): program aborting due to control-C event\r\n");
        expect_whole_records(dir_.read_file("MESH"), generated.mesh, generated.mesh.size() / 10, "interrupt");
        e2e::expect_no_room_reserved_behind(dir_.path() / "MESH", "interrupt");
    }
    for (int round = 0; round < 3; ++round) {
        std::filesystem::remove(dir_.path() / "MESH");
        const ProgramResult run = run_busy_until_signal(dir_, generated.input, "TERM", {{"FORT_BUFFERED", "yes"}}, prefix_, program_);
        EXPECT_EQ(run.end, ProgramResult::End::Signalled) << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.signal, SIGTERM);
        EXPECT_EQ(run.err, "");
        expect_whole_records(dir_.read_file("MESH"), generated.mesh, generated.mesh.size() / 10, "SIGTERM");
        e2e::expect_no_room_reserved_behind(dir_.path() / "MESH", "SIGTERM");
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadLimit, RefusedThreads, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("NoThreadAtAll") : std::string("NoReadingThread");
                         });

// MESH is a FIFO that a background part opens for reading and leaves undrained, so that
// meshconv ($1) blocks writing a collected buffer into the full pipe. Half a second later it
// sends SIGINT; after $2 looks 10 ms apart at meshconv, or once meshconv is gone, it notes in
// "drained_while" whether meshconv was still running, drains the pipe into "received" and
// leaves "done". A writer's end is held while the reading end is opened, so that the open does
// not wait for a meshconv that never opens MESH.
constexpr const char* kStalledPipeScript = R"sh(
(
  exec 4<>MESH 3<MESH 4>&-
  sleep 0.5
  kill -s INT $$
  looks=0
  while [ "$looks" -lt "$2" ] && kill -0 $$ 2>/dev/null; do
    looks=$((looks + 1))
    sleep 0.01
  done
  if kill -0 $$ 2>/dev/null; then echo running; else echo ended; fi >drained_while
  cat <&3 >received
  : >done
) >/dev/null 2>&1 &
exec "$1"
)sh";

ProgramResult run_into_stalled_pipe(const TempDir& dir, const std::string& input, int drain_after_looks) {
    dir.write_file("mesh_export.txt", input);
    EXPECT_EQ(mkfifo((dir.path() / "MESH").c_str(), 0600), 0);
    test_support::ProgramRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c", kStalledPipeScript, "sh", MESHCONV_EXE, std::to_string(drain_after_looks)};
    request.working_directory = dir.path();
    request.environment = e2e::program_environment();
    request.environment.set("FOR_DISABLE_STACK_TRACE", "yes");
    request.environment.set("FORT_BUFFERED", "yes");
    request.timeout = std::chrono::seconds(60);
    return test_support::run_program(request);
}

// The background part's notes, once it is done (it drains at once when meshconv has ended).
std::optional<std::string> note_when_done(const TempDir& dir, std::string_view note) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!dir.has_file("done") && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return dir.read_file(note);
}

// The event comes while a write is blocked on the full pipe; the pipe is drained well within
// the wait for writes: the write ends whole before the units are closed. (Passed over at
// once, the process would end inside the write, at the pipe's capacity, in mid-record.)
TEST_F(ConsoleEvent, AWriteInProgressEndsWholeBeforeTheUnitsAreClosed) {
    const e2e::GeneratedExport generated = e2e::generated_export(3000, 0);
    const ProgramResult run = run_into_stalled_pipe(dir_, generated.input, 30);
    EXPECT_TRUE(run.exited_with(200)) << run.describe_end() << "\n" << run.err;
    EXPECT_EQ(run.err, "forrtl: error (200): program aborting due to control-C event\r\n");
    expect_whole_records(note_when_done(dir_, "received"), generated.mesh, 65536, "received");
}

// A write that stays blocked is waited for a bounded time only: the run ends with the
// event's status, about two seconds after the event, while the pipe is still undrained. The
// pipe is drained ten times as long after the event at the earliest (longer on a loaded
// machine), unless meshconv has ended.
TEST_F(ConsoleEvent, AWriteBlockedForGoodIsPassedOverAfterTheWait) {
    const e2e::GeneratedExport generated = e2e::generated_export(3000, 0);
    const ProgramResult run = run_into_stalled_pipe(dir_, generated.input, 2000);
    EXPECT_TRUE(run.exited_with(200)) << run.describe_end() << "\n" << run.err;
    EXPECT_EQ(note_when_done(dir_, "drained_while").value_or("no note"), "ended\n") << "ended only when the pipe was drained";
}


// Standard error is the FIFO "err", whose pipe the test has filled before meshconv starts,
// so that the names check's first finding blocks; once MESH is complete (the check is
// reporting) a background part sends the signal $2 and leaves "sent".
constexpr const char* kBlockedReportScript = R"sh(
(
  while [ "$(wc -l < MESH 2>/dev/null || echo 0)" -lt "$3" ]; do sleep 0.02; done
  sleep 0.2
  echo $$ >pid
  ls /proc/$$/task 2>/dev/null | wc -l >threads
  kill -s "$2" $$
  : >sent
) >/dev/null 2>&1 &
exec "$1" 2>err
)sh";

// An export of 100 elements all numbered 1 and 100 connections of element 5 to itself: the
// check's 63 report lines (20 of each kind and the three totals) are more than 4 KiB.
std::string export_with_findings() {
    std::string text = "100 100\nELEMENTS\n";
    for (int i = 0; i < 100; ++i) text += "1 1 1 1 1 1 1\n";
    text += "CONNECTIONS\n";
    for (int i = 0; i < 100; ++i) text += "5 5 1 1 1 1 1\n";
    return text;
}
constexpr const char* kMeshLinesWithFindings = "204";

// The test's own end of the FIFO "err": opened for reading and writing (so that meshconv's
// open finds a reader and the pipe never sees its reader go), and filled with NUL bytes until
// the pipe takes no more.
class FilledStandardError {
public:
    explicit FilledStandardError(const TempDir& dir) {
        const std::string path = (dir.path() / "err").string();
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        const std::string filler(4096, '\0');
        std::size_t filled = 0;
        for (ssize_t n; (n = ::write(fd_, filler.data(), filler.size())) > 0;) filled += static_cast<std::size_t>(n);
        EXPECT_GT(filled, 0u);
    }
    ~FilledStandardError() {
        if (fd_ >= 0) ::close(fd_);
    }
    FilledStandardError(const FilledStandardError&) = delete;
    FilledStandardError& operator=(const FilledStandardError&) = delete;

    // Whatever the pipe holds now, without the filler.
    std::string drain() {
        char area[4096];
        for (ssize_t n; (n = ::read(fd_, area, sizeof area)) > 0;) taken_.append(area, static_cast<std::size_t>(n));
        std::string text = taken_;
        text.erase(0, text.find_first_not_of('\0') == std::string::npos ? text.size() : text.find_first_not_of('\0'));
        return text;
    }

private:
    int fd_ = -1;
    std::string taken_;
};

ProgramResult run_with_blocked_report(const TempDir& dir, const char* signal, bool stack_trace = true) {
    dir.write_file("mesh_export.txt", export_with_findings());
    test_support::ProgramRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c", kBlockedReportScript, "sh", MESHCONV_EXE, signal, kMeshLinesWithFindings};
    request.working_directory = dir.path();
    request.environment = e2e::program_environment();
    request.environment.set("MESHCONV_CHECK", "yes");
    if (!stack_trace) request.environment.set("FOR_DISABLE_STACK_TRACE", "yes");
    // A sanitizer writes its own findings to standard error too, and would stay blocked on
    // the full pipe: they go to files of the folder instead, which the cases show.
    for (const char* options : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const auto given = request.environment.get(options)) {
            request.environment.set(options, *given + ":log_path=" + (dir.path() / "sanitizer").string());
        }
    }
    request.timeout = std::chrono::seconds(60);
    return test_support::run_program(request);
}

// What a sanitizer found in the run, from its files in the folder; empty without findings.
std::string sanitizer_findings(const TempDir& dir) {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("sanitizer.")) {
            found += dir.read_file(entry.path().filename().string()).value_or("");
        }
    }
    return found;
}

const std::string kMeshWithFindings = [] {
    const std::string element = e2e::element("    1", "    1", "0.1000E+01", "0.1000E+01", "0.1000E+01", "0.1000E+01",
                                             "0.1000E+01");
    const std::string connection =
        e2e::connection("    5", "    5", "    1", "0.1000E+01", "0.1000E+01", "0.1000E+01", "0.1000E+01");
    std::string mesh = e2e::records({"ELEME"});
    for (int i = 0; i < 100; ++i) mesh += e2e::records({element});
    mesh += e2e::records({" ", "CONNE"});
    for (int i = 0; i < 100; ++i) mesh += e2e::records({connection});
    return mesh + e2e::records({" "});
}();

// Standard error a full pipe that nobody reads, and the event while the check reports: its
// report cannot be written, and the run still ends with the event's status by itself, with
// MESH complete (before, the process stayed blocked for good). The run program's timeout
// (60 s) is far beyond the end's own bound of a few seconds.
TEST_F(ConsoleEvent, AReportThatCannotBeWrittenStillEndsTheRunWithItsStatus) {
    struct Case {
        const char* signal;
        int status;
    };
    for (const Case& c : {Case{"INT", 200}, Case{"QUIT", 1}, Case{"HUP", 2}}) {
        TempDir dir;
        FilledStandardError err(dir);
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult run = run_with_blocked_report(dir, c.signal);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(run.exited_with(c.status)) << c.signal << ": " << run.describe_end() << " after " << took.count()
                                               << " ms";
        EXPECT_TRUE(dir.has_file("sent")) << c.signal << ": ended before the event was sent";
        EXPECT_EQ(sanitizer_findings(dir), "") << c.signal;
        EXPECT_EQ(dir.read_file("MESH"), kMeshWithFindings) << c.signal;
        // What the pipe took before it was full: the check's first findings, whole lines.
        const std::string taken = err.drain();
        EXPECT_TRUE(taken.empty() || taken.ends_with("\r\n")) << c.signal << ": " << taken;
    }
}

// The number of threads of process `pid` now, from /proc; nullopt where there is none.
std::optional<std::size_t> thread_count(const std::string& pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + pid + "/task", error);
    if (error) return std::nullopt;
    std::size_t count = 0;
    for (const auto& task : tasks) {
        (void)task;
        ++count;
    }
    return count;
}

// Waits until the run in `dir` (pid and thread count before the event in its files "pid" and
// "threads") has taken the event: the event's thread claims the end of the run and then starts
// the end's deadline thread, the first thread the run gains while its finding is blocked. Where
// threads cannot be counted, a pause stands in for it.
void wait_for_the_event_taken(const TempDir& dir, const std::atomic<bool>& ended) {
    const std::string pid = dir.read_file("pid").value_or("");
    const std::string before = dir.read_file("threads").value_or("0");
    std::size_t threads = 0;
    std::from_chars(before.data(), before.data() + before.size(), threads);
    const std::string digits = pid.substr(0, pid.find('\n'));
    if (threads == 0 || !thread_count(digits)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return;
    }
    for (std::optional<std::size_t> now; !ended.load() && (now = thread_count(digits)) && *now <= threads;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A reader that takes standard error only once the event has been taken: the event's report
// waits for the finding being written, and no line of the check follows it.
TEST_F(ConsoleEvent, NothingOfTheCheckFollowsTheReportOfTheEvent) {
    for (const bool stack_trace : {false, true}) {
        TempDir dir;
        FilledStandardError err(dir);
        std::atomic<bool> ended{false};
        std::thread reader([&] {
            while (!ended.load() && !dir.has_file("sent")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            wait_for_the_event_taken(dir, ended);
            while (!ended.load()) {
                err.drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const ProgramResult run = run_with_blocked_report(dir, "INT", stack_trace);
        ended.store(true);
        reader.join();
        const std::string text = err.drain();
        EXPECT_TRUE(run.exited_with(200)) << run.describe_end() << "\n" << text;
        EXPECT_EQ(dir.read_file("MESH"), kMeshWithFindings);
        const std::string event_line = "forrtl: error (200): program aborting due to control-C event\r\n";
        const std::size_t at = text.find(event_line);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_TRUE(text.starts_with("forrtl: warning (91): ")) << text;  // the check had begun
        const std::string after = text.substr(at + event_line.size());
        if (stack_trace) {
            EXPECT_TRUE(after.starts_with(kListingHeader)) << after;
        } else {
            EXPECT_EQ(after, "");
        }
        EXPECT_EQ(after.find("forrtl"), std::string::npos) << "check lines after the event's report:\n" << after;
    }
}

// Under a tracer: strace runs meshconv ($1) in place of the shell, and the signal $4 goes to
// meshconv itself (the tracer's child of that name) once MESH has $3 lines. The part feeding
// the FIFO is started by a shell that ends at once, so that it is not the tracer's child: the
// tracer ends with meshconv's own status as soon as meshconv has ended, and the part, as in
// kScript, once the tracer is gone.
constexpr const char* kTracedScript = R"sh(
( (
  looks=0 most=$5
  alive() { looks=$((looks + 1)); [ "$looks" -le "$most" ] && kill -0 "$1" 2>/dev/null; }
  exec 3<>mesh_export.txt
  printf '%s' "$2" >&3
  while [ "$(wc -l < MESH 2>/dev/null || echo 0)" -lt "$3" ]; do
    alive $$ || exit
    sleep 0.02
  done
  traced=$(pgrep -x -P $$ meshconv)
  [ -n "$traced" ] || exit
  kill -s "$4" "$traced"
  while alive "$traced"; do sleep 0.02; done
) >/dev/null 2>&1 & )
exec strace -qq -o /dev/null "$1"
)sh";

bool can_trace() {
    test_support::ProgramRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c", "command -v pgrep >/dev/null && strace -qq -o /dev/null true"};
    request.environment = e2e::program_environment();
    return test_support::run_program(request).exited_with(0);
}

// A tracer sees a debugger's TracerPid: the report of an event raises its breakpoint trap,
// which the tracer hands back to the program. That must not change the end of the run.
TEST_F(ConsoleEvent, UnderATracerEachStillEndsWithItsStatus) {
    if (!can_trace()) GTEST_SKIP() << "strace (or pgrep) is missing or cannot trace here";
    struct Case {
        const char* signal;
        int status;
    };
    for (const Case& c : {Case{"INT", 200}, Case{"QUIT", 1}, Case{"HUP", 2}}) {
        TempDir dir;
        EXPECT_EQ(mkfifo((dir.path() / "mesh_export.txt").c_str(), 0600), 0);
        test_support::ProgramRequest request;
        request.program = "/bin/sh";
        request.timeout = std::chrono::seconds(60);
        request.arguments = {"-c", kTracedScript, "sh", MESHCONV_EXE, kExport, "3", c.signal, looks_within(request.timeout)};
        request.working_directory = dir.path();
        request.environment = e2e::program_environment();
        request.environment.set("FOR_DISABLE_STACK_TRACE", "yes");
        e2e::without_leak_check(request.environment);
        const ProgramResult run = test_support::run_program(request);
        EXPECT_TRUE(run.exited_with(c.status)) << c.signal << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_TRUE(run.err.starts_with("forrtl: error (200): program aborting due to ")) << run.err;
        EXPECT_EQ(dir.read_file("MESH"), kMeshSoFar) << c.signal;
    }
}

}  // namespace
