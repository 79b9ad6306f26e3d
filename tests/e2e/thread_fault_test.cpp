// The exception frame of a second thread, nested in the main thread's as the conversion's
// reading thread runs: a fault raised there is reported as on the main thread, and once such
// a frame has ended the main thread's own frame still takes its faults. A fault while another
// thread holds the units is reported, and the run ends, without waiting for that thread.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <iostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/fault_helper_case.h"
#include "e2e/meshconv_case.h"
#include "e2e/reserved_room.h"
#if !defined(_WIN32)
#include "e2e/preloaded_library.h"
#endif
#include "support/sanitizers.h"

namespace {

using test_support::ProgramResult;

using e2e::kHelperRow;
using e2e::kListingHeader;
using e2e::native_build;

ProgramResult run_helper(const std::string& kind) {
    test_support::TempDir dir;
    return e2e::run_fault_helper(dir, {kind}, {}, std::chrono::seconds(60));
}

struct ThreadFaultCase {
    const char* kind;
    int status;
    const char* line;
};


class ThreadFault : public testing::TestWithParam<ThreadFaultCase> {
protected:
    void SetUp() override {
        if (!native_build()) GTEST_SKIP() << "the fault helper runs natively only";
    }
};

TEST_P(ThreadFault, IsReportedWithItsRowOnEitherThread) {
    const ThreadFaultCase& c = GetParam();
    for (const std::string where : {"thread:", "after-thread:"}) {
        const ProgramResult run = run_helper(where + c.kind);
        EXPECT_TRUE(run.exited_with(c.status)) << where << c.kind << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.out, "");
        // The report line, the listing's header, and the faulting instruction in the helper.
        std::vector<std::string> lines;
        for (std::size_t start = 0, lf; (lf = run.err.find('\n', start)) != std::string::npos && lines.size() < 3;
             start = lf + 1) {
            lines.push_back(run.err.substr(start, lf + 1 - start));
        }
        ASSERT_EQ(lines.size(), 3u) << where << c.kind << ":\n" << run.err;
        EXPECT_EQ(lines[0], c.line) << where;
        EXPECT_EQ(lines[1], kListingHeader) << where;
        // Under ThreadSanitizer each call of the recursion enters the sanitizer's runtime as
        // well, so the stack may run out inside it: the faulting instruction is then the runtime's.
        static const std::regex kSanitizerRow("libtsan\\.so[.0-9]* +[0-9A-F]{16}  Unknown {15}Unknown  Unknown\r\n");
        const bool in_sanitizer = test_support::kThreadSanitizer && std::string_view(c.kind) == "recursion" &&
                                  std::regex_match(lines[2], kSanitizerRow);
        EXPECT_TRUE(std::regex_match(lines[2], kHelperRow) || in_sanitizer) << where << lines[2];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ThreadFault,
    testing::Values(
        ThreadFaultCase{"null-write", 157, "forrtl: severe (157): Program Exception - access violation\r\n"},
        ThreadFaultCase{"divide-by-zero", 164, "forrtl: severe (164): Program Exception - integer divide by zero\r\n"},
        ThreadFaultCase{"recursion", 170, "forrtl: severe (170): Program Exception - stack overflow\r\n"},
        // An error row: the thread's frame is left, and the run ends normally with the number.
        ThreadFaultCase{"float-divide-by-zero", 73, "forrtl: error (73): floating divide by zero\r\n"}),
    [](const testing::TestParamInfo<ThreadFaultCase>& info) {
        std::string name = info.param.kind;
        for (char& ch : name) ch = ch == '-' ? '_' : ch;
        return name;
    });

// A second thread holds unit 1's and unit 2's locks for good (asleep, or blocked in a write to
// a FIFO that is never read) when the main thread faults: the units it holds are passed over,
// and the report and the status come at once.
TEST(UnitsHeldElsewhere, AFaultIsReportedWithoutWaitingForTheHolder) {
    if (!native_build()) GTEST_SKIP() << "the fault helper runs natively only";
#if defined(_WIN32)
    const char* const kinds[] = {"units-held-asleep:null-write"};  // the FIFO of the other is a POSIX one
#else
    const char* const kinds[] = {"units-held-asleep:null-write", "units-held-writing:null-write"};
#endif
    for (const char* kind : kinds) {
        test_support::TempDir dir;
        dir.write_file("mesh_export.txt", e2e::kWorkedExport);
#if !defined(_WIN32)
        int reader = -1;
        if (std::string_view(kind).starts_with("units-held-writing")) {
            ASSERT_EQ(::mkfifo((dir.path() / "MESH").c_str(), 0600), 0);
            // Open for reading, so that the helper's open for writing does not wait, and never read.
            reader = ::open((dir.path() / "MESH").c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
        }
#endif
        test_support::ProgramRequest request;
        request.program = MESHCONV_FAULT_HELPER;
        request.arguments = {kind};
        request.working_directory = dir.path();
        request.environment = e2e::program_environment();
        request.environment.set("FOR_DISABLE_STACK_TRACE", "1");
        // The bound: a wait for the holder would last until the timeout ends the helper.
        request.timeout = std::chrono::seconds(20);
        const ProgramResult run = test_support::run_program(request);
#if !defined(_WIN32)
        if (reader >= 0) ::close(reader);
#endif
        EXPECT_TRUE(run.exited_with(157)) << kind << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.err, "forrtl: severe (157): Program Exception - access violation\r\n") << kind;
    }
}

// After a fault, a report file that names the connected export is passed over as after any
// other failure: the report stays on standard error and the export keeps its bytes.
TEST(UnitsHeldElsewhere, AFaultsReportKeepsOffTheExportNamedAsItsFile) {
    if (!native_build()) GTEST_SKIP() << "the fault helper runs natively only";
    for (const char* variable : {"FORT0", "FOR_DIAGNOSTIC_LOG_FILE"}) {
        test_support::TempDir dir;
        dir.write_file("mesh_export.txt", e2e::kWorkedExport);
        test_support::ProgramRequest request;
        request.program = MESHCONV_FAULT_HELPER;
        request.arguments = {"units-held-asleep:null-write"};
        request.working_directory = dir.path();
        request.environment = e2e::program_environment();
        request.environment.set("FOR_DISABLE_STACK_TRACE", "1");
        request.environment.set(variable, "mesh_export.txt");
        request.timeout = std::chrono::seconds(20);
        const ProgramResult run = test_support::run_program(request);
        EXPECT_TRUE(run.exited_with(157)) << variable << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.err, "forrtl: severe (157): Program Exception - access violation\r\n") << variable;
        EXPECT_EQ(dir.read_file("mesh_export.txt"), e2e::kWorkedExport) << variable;
    }
}

#if !defined(_WIN32)
// A processor fault on a thread of the buffered conversion in blocks, while the others read,
// parse and write: on the reading thread (the preloaded memchr faults there) and on a worker
// (memcpy, which a worker calls for every line of an export whose lines end with CR, the
// reading thread once a block: later than its blocks reach), each early and late. The run ends with the fault's report and status, MESH holds
// whole records of the run, and the export is as it was.
TEST(BlockThreadFault, IsReportedAndMeshKeepsWholeRecords) {
    const std::string why = e2e::why_no_preload();
    if (!why.empty()) GTEST_SKIP() << why;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    struct Case {
        const char* thread;
        const char* function;
        int processors;    // the fewest that start that thread
        bool cr_lines;     // the export's lines end with CR
        const char* after[2];  // the calls on that thread before the fault
    };
    const Case cases[] = {{"reading thread", "memchr", 3, false, {"1", "300"}},
                          {"worker", "memcpy", 2, true, {"300", "1000"}}};
    const e2e::GeneratedExport generated = e2e::generated_export(30000, 30000);
    for (const Case& c : cases) {
        if (processors < c.processors) {
            std::cout << "[ SKIPPED  ] the " << c.thread << " needs " << c.processors << " processors\n";
            continue;
        }
        std::string input = generated.input;
        if (c.cr_lines) std::replace(input.begin(), input.end(), '\n', '\r');
        for (const char* after : c.after) {
            const std::string label = std::string(c.thread) + " after " + after;
            test_support::TempDir dir;
            dir.write_file("mesh_export.txt", input);
            auto env = e2e::program_environment();
            e2e::preload(env, MESHCONV_BLOCK_FAULT);
            env.set("BLOCK_FAULT_IN", c.function);
            env.set("BLOCK_FAULT_AFTER", after);
            env.set("FORT_BUFFERED", "yes");
            if (c.cr_lines) env.set("FOR_FMT_TERMINATOR", "CRLF;CR:1");
            const ProgramResult run = e2e::run_meshconv(dir, env);
            const std::string report = "forrtl: severe (157): Program Exception - access violation\r\n";
            EXPECT_TRUE(run.exited_with(157)) << label << ": " << run.describe_end() << "\n" << run.err;
            EXPECT_EQ(run.err.substr(0, report.size() + kListingHeader.size()), report + std::string(kListingHeader))
                << label;
            const std::string mesh = dir.read_file("MESH").value_or("");
            EXPECT_LT(mesh.size(), generated.mesh.size()) << label;
            EXPECT_TRUE(generated.mesh.compare(0, mesh.size(), mesh) == 0) << label << ": not the records of the run";
            EXPECT_TRUE(mesh.empty() || mesh.ends_with("\r\n")) << label << ": MESH ends inside a record";
            e2e::expect_no_room_reserved_behind(dir.path() / "MESH", label);
            EXPECT_EQ(dir.read_file("mesh_export.txt"), input) << label;
        }
    }
}
#endif

}  // namespace
