// The variables that steer a report: where it goes (FORT0, the diagnostic log, no display),
// whether the call-stack listing follows it, and how the run ends after it (the dump flags,
// a debugger assumed present).
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <csignal>
#include <regex>
#include <string>
#include <string_view>

#include "e2e/meshconv_case.h"
#include "e2e/report_cases.h"

namespace e2e {
namespace {

using test_support::ProgramResult;
using test_support::TempDir;

const std::string kEarlier = "AN EARLIER LINE OF THE FILE\r\n";
const std::string kNotFound = severe_report(29, "file not found", 1);
const std::string kWriteError = severe_report(38, "error during write", 2);

// A run with two reports: warning 96 at the first connection, then failure 24 in the elements.
const std::string kTruncated = "3 1\nh\n1 1 1.0 2.5 0.0 -1.0 0.5\n105 2 1.0e3 0.0 1.5";
const std::string kTruncatedMesh = records({"ELEME", kElementOne});
const std::pair<std::string, std::string> kIllFormedTerminator{"FOR_FMT_TERMINATOR", "lf"};

const MeshCase kDestinationCases[] = {
    // FORT0: standard error goes to the end of the file from the first report on.
    {.name = "Fort0AppendsTheReport",
     .env = {{"FORT0", "fort0.log"}},
     .status = 29,
     .files = {{"fort0.log", kEarlier}},
     .files_after = {{"fort0.log", kEarlier + kNotFound}}},
    {.name = "Fort0CreatesItsFile",
     .env = {{"FORT0", "fort0.log"}},
     .status = 29,
     .files_after = {{"fort0.log", kNotFound}}},
    {.name = "Fort0TakesTheSecondReportToo",
     .input = kTruncated,
     .env = {{"FORT0", "fort0.log"}, kIllFormedTerminator},
     .status = 24,
     .mesh = kTruncatedMesh,
     .files = {{"fort0.log", kEarlier}},
     .files_after = {{"fort0.log", kEarlier + kTwoReports}}},
    // A FORT0 file that cannot be opened leaves standard error where it was: no report is lost.
    {.name = "Fort0InAMissingDirectory",
     .env = {{"FORT0", "missing/fort0.log"}},
     .status = 29,
     .err = kNotFound,
     .files_after = {{"missing", std::nullopt}}},
    {.name = "Fort0InAMissingDirectoryTwoReports",
     .input = kTruncated,
     .env = {{"FORT0", "missing/fort0.log"}, kIllFormedTerminator},
     .status = 24,
     .mesh = kTruncatedMesh,
     .err = kTwoReports,
     .files_after = {{"missing", std::nullopt}}},
    {.name = "Fort0EmptyIsNoFile", .env = {{"FORT0", ""}}, .status = 29, .err = kNotFound},

    // FOR_DIAGNOSTIC_LOG_FILE: a copy of every report at the end of the log, display unchanged.
    {.name = "LogFileGainsTheReport",
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}},
     .status = 29,
     .err = kNotFound,
     .files = {{"diag.log", kEarlier}},
     .files_after = {{"diag.log", kEarlier + kNotFound}}},
    {.name = "LogFileCreated",
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}},
     .status = 29,
     .err = kNotFound,
     .files_after = {{"diag.log", kNotFound}}},
    {.name = "LogFileTakesTheSecondReportToo",
     .input = kTruncated,
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}, kIllFormedTerminator},
     .status = 24,
     .mesh = kTruncatedMesh,
     .err = kTwoReports,
     .files = {{"diag.log", kEarlier}},
     .files_after = {{"diag.log", kEarlier + kTwoReports}}},
    {.name = "LogFileInAMissingDirectoryIsPassedOver",
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "missing/diag.log"}},
     .status = 29,
     .err = kNotFound,
     .files_after = {{"missing", std::nullopt}}},
    {.name = "LogFileAndFort0",
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}, {"FORT0", "fort0.log"}},
     .status = 29,
     .files_after = {{"diag.log", kNotFound}, {"fort0.log", kNotFound}}},
    // A warning of a run that succeeds is logged as well.
    {.name = "LogFileTakesAWarning",
     .input = kWorkedExport,
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}, kIllFormedTerminator},
     .mesh = kWorkedExportMesh,
     .err = kTerminatorWarning,
     .files_after = {{"diag.log", kTerminatorWarning}}},

    // FOR_DISABLE_DIAGNOSTIC_DISPLAY: nothing of a report reaches standard error.
    {.name = "DisplayOffWithLogFile",
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}, {"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "yes"}},
     .status = 29,
     .files = {{"diag.log", kEarlier}},
     .files_after = {{"diag.log", kEarlier + kNotFound}}},
    {.name = "DisplayOffWithLogFileTwoReports",
     .input = kTruncated,
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}, {"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "1"}, kIllFormedTerminator},
     .status = 24,
     .mesh = kTruncatedMesh,
     .files_after = {{"diag.log", kTwoReports}}},
    {.name = "DisplayOffAlone", .env = {{"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "true"}}, .status = 29},
    {.name = "DisplayOffWarningOfASuccessfulRun",
     .input = kWorkedExport,
     .env = {{"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "Y"}, kIllFormedTerminator},
     .mesh = kWorkedExportMesh},
    // The FORT0 file is opened at the first report even when nothing is shown.
    {.name = "DisplayOffWithFort0",
     .env = {{"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "yes"}, {"FORT0", "fort0.log"}},
     .status = 29,
     .files = {{"fort0.log", kEarlier}},
     .files_after = {{"fort0.log", kEarlier}}},
    {.name = "DisplayOffNo", .env = {{"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "no"}}, .status = 29, .err = kNotFound},
    {.name = "DisplayOffBlankThenOne", .env = {{"FOR_DISABLE_DIAGNOSTIC_DISPLAY", " 1"}}, .status = 29, .err = kNotFound},
    {.name = "DisplayOffDoubleZero", .env = {{"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "00"}}, .status = 29, .err = kNotFound},

    // The platform-text line goes straight to standard error: redirected by FORT0 with the
    // rest, but neither copied to the log nor silenced.
    {.name = "PlatformTextWithFort0",
     .input = kWorkedExport,
     .env = {{"FORT0", "fort0.log"}},
     .status = 38,
     .files = {{"fort0.log", kEarlier}},
     .files_after = {{"fort0.log", kEarlier + kNoSpaceLine + kWriteError}},
     .prepare = mesh_links_to_full_device,
     .check_mesh = mesh_still_links_to_full_device},
    {.name = "PlatformTextNotInTheLog",
     .input = kWorkedExport,
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}},
     .status = 38,
     .err = kNoSpaceLine + kWriteError,
     .files_after = {{"diag.log", kWriteError}},
     .prepare = mesh_links_to_full_device,
     .check_mesh = mesh_still_links_to_full_device},
    // Nothing of the report is shown, but the platform-text line still follows FORT0 to its file.
    {.name = "PlatformTextNotSilencedFollowsFort0",
     .input = kWorkedExport,
     .env = {{"FORT0", "fort0.log"}, {"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "yes"}},
     .status = 38,
     .files = {{"fort0.log", kEarlier}},
     .files_after = {{"fort0.log", kEarlier + kNoSpaceLine}},
     .prepare = mesh_links_to_full_device,
     .check_mesh = mesh_still_links_to_full_device},
    {.name = "PlatformTextNotSilenced",
     .input = kWorkedExport,
     .env = {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}, {"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "yes"}},
     .status = 38,
     .err = kNoSpaceLine,
     .files_after = {{"diag.log", kWriteError}},
     .prepare = mesh_links_to_full_device,
     .check_mesh = mesh_still_links_to_full_device},

    // Without a debugger attached, the variables that assume one change nothing: the run still
    // ends with the failure number, never with 0.
    {.name = "DebuggerAssumed", .env = {{"FOR_DEBUGGER_IS_PRESENT", "y"}}, .status = 29, .err = kNotFound},
    {.name = "DebuggerAssumedOtherSpelling", .env = {{"FOR__IS_DEBUGGER_PRESENT", "1"}}, .status = 29, .err = kNotFound},
    {.name = "DebuggerAssumedWithRecords",
     .input = kTruncated,
     .env = {{"FOR_DEBUGGER_IS_PRESENT", "yes"}, {"FORT_BUFFERED", "yes"}},
     .status = 24,
     .mesh = kTruncatedMesh,
     .err = kEndOfFile},
    // The debugger flag comes before the dump flags.
    {.name = "DebuggerAssumedBeforeDumpFlag",
     .env = {{"FOR_DEBUGGER_IS_PRESENT", "y"}, {"quon_dump_flag", "y"}},
     .status = 29,
     .err = kNotFound},
    {.name = "NoErrorDialogs", .env = {{"FOR_NOERROR_DIALOGS", "y"}}, .status = 29, .err = kNotFound},
};

class ReportDestination : public ::testing::TestWithParam<MeshCase> {};

TEST_P(ReportDestination, ReportsGoWhereTheSettingsSay) { check_case(without_traceback(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Cases, ReportDestination, ::testing::ValuesIn(kDestinationCases), case_name);

// The terse listing: its header line of 88 characters with CR LF, then rows of this program's
// frames and the libraries', each "Unknown" in routine, line and source.
const std::regex kRow("[ -~]{17}  [0-9A-F]{16}  Unknown {15}Unknown  Unknown\r\n");
constexpr std::size_t kRowSize = 77;

void expect_listing(std::string_view listing) {
    ASSERT_EQ(kListingHeader.size(), 88u + 1);
    ASSERT_EQ(listing.substr(0, kListingHeader.size()), kListingHeader) << listing;
    listing.remove_prefix(kListingHeader.size());
    EXPECT_EQ(listing.size() % kRowSize, 0u) << listing;
    EXPECT_GE(listing.size() / kRowSize, 2u) << listing;
    for (std::size_t at = 0; at < listing.size(); at += kRowSize) {
        EXPECT_TRUE(std::regex_match(std::string(listing.substr(at, kRowSize)), kRow)) << listing.substr(at);
    }
    EXPECT_EQ(listing.substr(0, 8), "meshconv") << "the first frames are the program's own";
}

ProgramResult run_missing_export(const TempDir& dir, std::vector<std::pair<std::string, std::string>> settings) {
    auto env = program_environment();
    for (const auto& [name, value] : settings) env.set(name, value);
    return run_meshconv(dir, env);
}

struct StackTraceCase {
    const char* value;
    bool listing;
};

void PrintTo(const StackTraceCase& c, std::ostream* out) { *out << '"' << c.value << '"'; }

class StackTraceSetting : public ::testing::TestWithParam<StackTraceCase> {};

TEST_P(StackTraceSetting, ListingFollowsUnlessTheValueIsTrue) {
    TempDir dir;
    const ProgramResult run = run_missing_export(dir, {{"FOR_DISABLE_STACK_TRACE", GetParam().value}});
    EXPECT_TRUE(run.exited_with(29)) << run.describe_end();
    const std::string line = with_paths(kNotFound, dir);
    if (!GetParam().listing) {
        EXPECT_EQ(run.err, line);
        return;
    }
    ASSERT_EQ(run.err.substr(0, line.size()), line) << run.err;
    expect_listing(std::string_view(run.err).substr(line.size()));
}

INSTANTIATE_TEST_SUITE_P(Values, StackTraceSetting,
                         ::testing::Values(StackTraceCase{"0", true}, StackTraceCase{"no", true},
                                           StackTraceCase{"false", true}, StackTraceCase{"00", true},
                                           StackTraceCase{" 1", true}, StackTraceCase{"", true},
                                           StackTraceCase{"1", false}, StackTraceCase{"yes", false},
                                           StackTraceCase{"True", false}, StackTraceCase{"7", false}),
                         [](const ::testing::TestParamInfo<StackTraceCase>& info) {
                             return std::to_string(info.index) + (info.param.listing ? "_Listed" : "_Alone");
                         });

// The listing goes with its report wherever it goes, with the same CR LF line ends.
TEST(StackTraceDestinations, LogFileGetsTheSameBytesAsStandardError) {
    TempDir dir;
    dir.write_file("diag.log", kEarlier);
    const ProgramResult run = run_missing_export(dir, {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}});
    EXPECT_TRUE(run.exited_with(29)) << run.describe_end();
    const std::string line = with_paths(kNotFound, dir);
    ASSERT_EQ(run.err.substr(0, line.size()), line) << run.err;
    expect_listing(std::string_view(run.err).substr(line.size()));
    EXPECT_EQ(dir.read_file("diag.log"), kEarlier + run.err);
}

TEST(StackTraceDestinations, Fort0FileGetsTheListing) {
    TempDir dir;
    dir.write_file("fort0.log", kEarlier);
    const ProgramResult run = run_missing_export(dir, {{"FORT0", "fort0.log"}});
    EXPECT_TRUE(run.exited_with(29)) << run.describe_end();
    EXPECT_EQ(run.err, "");
    const std::string opening = kEarlier + with_paths(kNotFound, dir);
    const std::string file = dir.read_file("fort0.log").value_or("");
    ASSERT_EQ(file.substr(0, opening.size()), opening) << file;
    expect_listing(std::string_view(file).substr(opening.size()));
}

// A warning has no listing; the severe report after it has one.
TEST(StackTraceDestinations, OnlyTheSevereReportOfTwoHasAListing) {
    TempDir dir;
    dir.write_file("mesh_export.txt", kTruncated);
    auto env = program_environment();
    env.set(kIllFormedTerminator.first, kIllFormedTerminator.second);
    const ProgramResult run = run_meshconv(dir, env);
    EXPECT_TRUE(run.exited_with(24)) << run.describe_end();
    const std::string lines = with_paths(kTwoReports, dir);
    ASSERT_EQ(run.err.substr(0, lines.size()), lines) << run.err;
    expect_listing(std::string_view(run.err).substr(lines.size()));
}

// A failure met while the units are closed is reported without a listing: the closing has
// released the exception context.
TEST(StackTraceDestinations, TheCloseFailureAfterASevereReportHasNoListing) {
    TempDir dir;
    dir.write_file("mesh_export.txt", kTruncated);
    mesh_links_to_full_device(dir);
    if (::testing::Test::IsSkipped()) return;
    auto env = program_environment();
    env.set("FORT_BUFFERED", "yes");
    const ProgramResult run = run_meshconv(dir, env);
    EXPECT_TRUE(run.exited_with(28)) << run.describe_end();
    const std::string line = with_paths(kEndOfFile, dir);
    const std::string close_line = "forrtl: severe (28): CLOSE error, unit 2, file \"Unknown\"\r\n";
    ASSERT_GT(run.err.size(), line.size() + close_line.size()) << run.err;
    ASSERT_EQ(run.err.substr(0, line.size()), line) << run.err;
    ASSERT_EQ(run.err.substr(run.err.size() - close_line.size()), close_line) << run.err;
    expect_listing(std::string_view(run.err).substr(line.size(), run.err.size() - line.size() - close_line.size()));
}

// quon_dump_flag and vantrel_dump_flag: after the report and the closing of the units the
// process ends through abnormal termination. Records are collected, so the records before the
// failure reach MESH only if the units were really closed first.
const GeneratedExport kCut = generated_export(300, 0, true);

// No core file of an aborted program in the case's directory (Windows writes none).
void no_core_files() {
#if !defined(_WIN32)
    const rlimit none{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
#endif
}

// The platform's abnormal termination: SIGABRT on POSIX systems, exit status 3 on Windows.
testing::AssertionResult aborted(const ProgramResult& run) {
#if defined(_WIN32)
    if (run.exited_with(3)) return testing::AssertionSuccess();
#else
    if (run.end == ProgramResult::End::Signalled && run.signal == SIGABRT) return testing::AssertionSuccess();
#endif
    return testing::AssertionFailure() << run.describe_end();
}

struct DumpCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool aborts;
};

void PrintTo(const DumpCase& c, std::ostream* out) { *out << c.name; }

class DumpFlag : public ::testing::TestWithParam<DumpCase> {
protected:
    void SetUp() override {
        if (!test_support::launcher_words(MESHCONV_LAUNCHER).empty()) GTEST_SKIP() << "abnormal termination by POSIX signal only";
        no_core_files();
    }
};

TEST_P(DumpFlag, EndsAfterTheReportAndTheClose) {
    TempDir dir;
    dir.write_file("mesh_export.txt", kCut.input);
    auto env = program_environment();
    env.set("FORT_BUFFERED", "yes").set("FOR_DISABLE_STACK_TRACE", "1");
    for (const auto& [name, value] : GetParam().env) env.set(name, value);
    const ProgramResult run = run_meshconv(dir, env);
    if (GetParam().aborts) {
        EXPECT_TRUE(aborted(run));
    } else {
        EXPECT_TRUE(run.exited_with(24)) << run.describe_end();
    }
    EXPECT_EQ(run.err, with_paths(kEndOfFile, dir));
    EXPECT_EQ(dir.read_file("MESH"), kCut.mesh);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpFlag,
    ::testing::Values(DumpCase{"QuonY", {{"quon_dump_flag", "y"}}, true},
                      DumpCase{"Vantrel1", {{"vantrel_dump_flag", "1"}}, true},
                      DumpCase{"BothTrue", {{"quon_dump_flag", "TRUE"}, {"vantrel_dump_flag", "yes"}}, true},
                      DumpCase{"QuonNo", {{"quon_dump_flag", "no"}}, false},
                      DumpCase{"Vantrel0", {{"vantrel_dump_flag", "0"}}, false}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

// With the listing, the report is whole before the process is aborted.
TEST(DumpFlagListing, TheListingIsWrittenBeforeTheAbort) {
    if (!test_support::launcher_words(MESHCONV_LAUNCHER).empty()) GTEST_SKIP() << "abnormal termination by POSIX signal only";
    no_core_files();
    TempDir dir;
    const ProgramResult run = run_missing_export(dir, {{"quon_dump_flag", "y"}});
    EXPECT_TRUE(aborted(run));
    const std::string line = with_paths(kNotFound, dir);
    ASSERT_EQ(run.err.substr(0, line.size()), line) << run.err;
    expect_listing(std::string_view(run.err).substr(line.size()));
    EXPECT_FALSE(dir.has_file("MESH"));
}

// Under a tracer that hands every signal on to the program (strace), the platform sees a
// debugger attached, and a severe report raises its breakpoint trap after closing the units.
// The trap comes back to the program's own exception filter; the run must still end with the
// failure number and never with 0.
TEST(DebuggerAttached, TrapHandedBackStillEndsWithTheFailureNumber) {
    if (!test_support::launcher_words(MESHCONV_LAUNCHER).empty()) GTEST_SKIP() << "POSIX tracer only";
    TempDir dir;
    dir.write_file("mesh_export.txt", kTruncated);
    auto env = program_environment();
    env.set("FOR_DISABLE_STACK_TRACE", "1").set("FORT_BUFFERED", "yes");
    without_leak_check(env);
    const ProgramResult run = run_meshconv(dir, env, {"strace", "-qq", "-o", "/dev/null"});
    if (run.end == ProgramResult::End::LaunchFailed) GTEST_SKIP() << "needs strace as the tracer: " << run.failure;
    EXPECT_TRUE(run.exited_with(24)) << run.describe_end() << "\n" << run.err;
    EXPECT_EQ(run.err, with_paths(kEndOfFile, dir));
    EXPECT_EQ(dir.read_file("MESH"), kTruncatedMesh);
}

}  // namespace
}  // namespace e2e
