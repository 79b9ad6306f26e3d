// Faults at the worst moments for the fault handling itself, raised by the fault helper: inside
// an allocation while the allocator holds its lock, under the unit table's lock, and with every
// use of the heap after the fault ending the process (on Windows every blocking acquisition of
// a critical section or an SRW lock too). Each run ends within seconds with its report, its
// status and the records collected before the fault in MESH.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/fault_helper_case.h"

namespace {

using test_support::ProgramResult;
using test_support::TempDir;

constexpr int kNoAllocator = 122;  // the helper was built without its allocator (a sanitizer build)
constexpr int kHeapUsed = 125;     // the heap was used after the fault
constexpr const char* kAccessViolation = "forrtl: severe (157): Program Exception - access violation\r\n";

using e2e::kListingHeader;
using e2e::native_build;
using Settings = e2e::HelperSettings;

// A fault path that waits for a lock the fault left held never ends: far less than the
// suite's limit tells it.
ProgramResult run_helper(const TempDir& dir, const std::string& kind, const Settings& settings = {}) {
    return e2e::run_fault_helper(dir, {kind}, settings, std::chrono::seconds(20));
}

class HeapFault : public testing::Test {
protected:
    void SetUp() override {
        if (!native_build()) GTEST_SKIP() << "the fault helper runs natively only";
    }
    TempDir dir_;
};

TEST_F(HeapFault, InsideAnAllocationThatHoldsTheAllocatorsLockIsReported) {
    for (const char* kind : {"fault-in-allocation", "fault-in-malloc-stats"}) {
        const ProgramResult run = run_helper(dir_, kind);
        if (run.exited_with(kNoAllocator)) GTEST_SKIP() << "built without the helper's allocator (glibc only, no sanitizer)";
        if (run.exited_with(121)) {
            // A sanitizer's malloc_stats() prints nothing, so its write never faults.
            EXPECT_STREQ(kind, "fault-in-malloc-stats");
            continue;
        }
        EXPECT_TRUE(run.exited_with(157)) << kind << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_EQ(run.err.substr(0, std::string(kAccessViolation).size() + std::string(kListingHeader).size()),
                  std::string(kAccessViolation) + std::string(kListingHeader))
            << kind;
    }
}

TEST_F(HeapFault, UnderTheUnitTablesLockEndsWithTheCollectedRecordsWritten) {
    for (const char* buffered : {"no", "yes"}) {
        TempDir dir;
        const ProgramResult run = run_helper(dir, "fault-under-unit-table-lock", {{"FORT_BUFFERED", buffered}});
        if (run.exited_with(kNoAllocator)) GTEST_SKIP() << "built without the helper's allocator";
        EXPECT_TRUE(run.exited_with(157)) << buffered << ": " << run.describe_end() << "\n" << run.err;
        EXPECT_TRUE(run.err.starts_with(kAccessViolation)) << run.err;
        EXPECT_EQ(dir.read_file("MESH"), "ELEME\r\n") << buffered;
    }
}

// Every kind of end after a fault, with every destination a report can have: no allocation
// and no release of memory (on Windows no blocking lock either) from the fault to the end of
// the process.
struct NoHeapCase {
    const char* kind;
    int status;
    const char* line;
};

class NoHeapAfterFault : public testing::TestWithParam<NoHeapCase> {
protected:
    void SetUp() override {
        if (!native_build()) GTEST_SKIP() << "the fault helper runs natively only";
    }
};

TEST_P(NoHeapAfterFault, ForEveryDestinationOfTheReport) {
    const NoHeapCase& c = GetParam();
    const Settings variants[] = {
        {},
        {{"FOR_ENABLE_VERBOSE_STACK_TRACE", "yes"}},
        {{"FORT0", "fort0.txt"}},
        {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}},
        {{"FORT_BUFFERED", "yes"}},
        {{"FORT_BUFFERED", "yes"}, {"FOR_ENABLE_VERBOSE_STACK_TRACE", "yes"}, {"FORT0", "fort0.txt"},
         {"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}},
    };
    for (const Settings& settings : variants) {
        std::string described;
        bool redirected = false;
        bool copied = false;
        for (const auto& [name, value] : settings) {
            described += " " + name + "=" + value;
            redirected = redirected || name == "FORT0";
            copied = copied || name == "FOR_DIAGNOSTIC_LOG_FILE";
        }
        TempDir dir;
        const ProgramResult run = run_helper(dir, std::string("no-heap:") + c.kind, settings);
#if defined(_WIN32)
        // The Windows watch needs no particular build: a helper that cannot set it is at fault.
        ASSERT_FALSE(run.exited_with(kNoAllocator)) << "the helper could not set its watch on ntdll";
#else
        if (run.exited_with(kNoAllocator)) GTEST_SKIP() << "built without the helper's allocator";
#endif
        const std::string err = redirected ? dir.read_file("fort0.txt").value_or("") : run.err;
        EXPECT_FALSE(run.exited_with(kHeapUsed)) << described << ": " << err;
        EXPECT_TRUE(run.exited_with(c.status)) << described << ": " << run.describe_end() << "\n" << err;
        EXPECT_TRUE(err.starts_with(c.line)) << described << ":\n" << err;
        if (redirected) {
            EXPECT_EQ(run.err, "") << described;
        }
        if (copied) {
            EXPECT_EQ(dir.read_file("diag.log"), err) << described;
        }
        if (std::string_view(c.kind) == "record-then-null-write") {
            EXPECT_EQ(dir.read_file("MESH"), "ELEME\r\n") << described;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NoHeapAfterFault,
    testing::Values(NoHeapCase{"null-write", 157, kAccessViolation},
                    NoHeapCase{"record-then-null-write", 157, kAccessViolation},
                    NoHeapCase{"thread:null-write", 157, kAccessViolation},
                    NoHeapCase{"divide-by-zero", 164, "forrtl: severe (164): Program Exception - integer divide by zero\r\n"},
                    NoHeapCase{"recursion", 170, "forrtl: severe (170): Program Exception - stack overflow\r\n"},
                    NoHeapCase{"float-divide-by-zero", 73, "forrtl: error (73): floating divide by zero\r\n"},
                    NoHeapCase{"thread:float-divide-by-zero", 73, "forrtl: error (73): floating divide by zero\r\n"}),
    [](const testing::TestParamInfo<NoHeapCase>& info) {
        std::string name = info.param.kind;
        for (char& ch : name) ch = ch == '-' || ch == ':' ? '_' : ch;
        return name;
    });

TEST_F(HeapFault, ACloseThatFailsAfterTheFaultIsReportedWithoutTheHeap) {
    // The collected record cannot be written: the fault's report, then the close failure's,
    // whose number is the exit status.
    e2e::mesh_links_to_full_device(dir_);
    if (IsSkipped()) return;
    const Settings settings = {{"FORT_BUFFERED", "yes"}, {"FOR_DISABLE_STACK_TRACE", "yes"}};
    ProgramResult run = run_helper(dir_, "no-heap:record-then-null-write", settings);
    // Without the helper's allocator, the same end with the heap unwatched.
    if (run.exited_with(kNoAllocator)) run = run_helper(dir_, "record-then-null-write", settings);
    EXPECT_TRUE(run.exited_with(28)) << run.describe_end() << "\n" << run.err;
    EXPECT_EQ(run.err, std::string(kAccessViolation) + "forrtl: severe (28): CLOSE error, unit 2, file \"Unknown\"\r\n");
}

}  // namespace
