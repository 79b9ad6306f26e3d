// A fault while a second thread holds one of the locks the system and the C runtime share
// between threads. Windows: the process heap (as any thread inside HeapAlloc holds it), the
// loader lock, the C runtime's exit lock and its malloc heap. POSIX: the loader's lock (a thread
// inside dlopen, in a library's constructor) and the lock of its list of objects (a thread
// inside dl_iterate_phdr, as an unwinder may be). With every destination of the report, the
// run ends with its report, its listing, MESH closed with the record collected before the
// fault, and the fault's status, within the fault helper's bound.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "e2e/fault_helper_case.h"

namespace e2e {
namespace {

using test_support::ProgramResult;
using test_support::TempDir;
using Settings = HelperSettings;

constexpr std::string_view kAccessViolation = "forrtl: severe (157): Program Exception - access violation\r\n";


constexpr int kLockNotHeld = 123;

// A fault path that waits for a held lock never ends: far less than the suite's limit tells it.
constexpr auto kBound = std::chrono::seconds(20);

ProgramResult run_helper(const TempDir& dir, const std::string& kind, const Settings& settings) {
    return run_fault_helper(dir, {kind}, settings, kBound);
}

struct Destination {
    const char* name;
    Settings settings;
};

const Destination kDestinations[] = {
    {"standard error", {}},
    {"FORT0", {{"FORT0", "fort0.txt"}}},
    {"the log copy", {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}}},
    {"verbose", {{"FOR_ENABLE_VERBOSE_STACK_TRACE", "yes"}}},
    {"no listing", {{"FOR_DISABLE_STACK_TRACE", "yes"}}},
};

class HeldLock : public testing::TestWithParam<const char*> {};

TEST_P(HeldLock, DoesNotStopTheReportTheListingOrTheClosingOfTheUnits) {
    for (const Destination& destination : kDestinations) {
        TempDir dir;
        Settings settings = destination.settings;
        // The record stays in the unit's buffer until the closing after the fault writes it.
        settings.emplace_back("FORT_BUFFERED", "yes");
        const auto started = std::chrono::steady_clock::now();
        const ProgramResult run =
            run_helper(dir, std::string("hold-") + GetParam() + ":record-then-null-write", settings);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(run.exited_with(kLockNotHeld)) << "the helper could not take the lock";
        const std::string_view where = destination.name;
        const bool redirected = where == "FORT0";
        const std::string err = redirected ? dir.read_file("fort0.txt").value_or("") : run.err;
        EXPECT_TRUE(run.exited_with(157)) << where << ": " << run.describe_end() << "\n" << err;
        EXPECT_LT(took, kBound) << where;
        EXPECT_TRUE(err.starts_with(kAccessViolation)) << where << ":\n" << err;
        const std::string listing = err.substr(std::min(err.size(), kAccessViolation.size()));
        if (where == "no listing") {
            EXPECT_EQ(listing, "") << where;
        } else if (where == "verbose") {
            EXPECT_TRUE(listing.starts_with("\r\nHex Dump Of Exception Record Context Information:\r\n")) << listing;
            EXPECT_NE(listing.find("Image:         " + std::string(kHelperImage) + "\r\n"), std::string::npos) << listing;
        } else {
            ASSERT_TRUE(listing.starts_with(kListingHeader)) << where << ":\n" << err;
            const std::string first_row = listing.substr(kListingHeader.size(), 77);
            EXPECT_TRUE(std::regex_match(first_row, kHelperRow)) << where << ": " << first_row;
        }
        if (redirected) {
            EXPECT_EQ(run.err, "") << where;
        }
        if (where == "the log copy") {
            EXPECT_EQ(dir.read_file("diag.log"), err);
        }
        EXPECT_EQ(dir.read_file("MESH"), "ELEME\r\n") << where;
    }
}

#if !defined(_WIN32)
// Module names come from the table taken at the start of the run: a frame in a library loaded
// since then is listed as such, the frames below it by their modules' names.
TEST(ModuleTable, AFrameInALibraryLoadedAfterTheStartIsListedAsLoadedLater) {
    const std::regex later_row("\\(loaded later\\)     [0-9A-F]{16}  Unknown {15}Unknown  Unknown\r\n");
    for (const bool verbose : {false, true}) {
        TempDir dir;
        const Settings settings =
            verbose ? Settings{{"FOR_ENABLE_VERBOSE_STACK_TRACE", "yes"}} : Settings{};
        const ProgramResult run = run_helper(dir, "later-library-null-write", settings);
        EXPECT_TRUE(run.exited_with(157)) << run.describe_end() << "\n" << run.err;
        ASSERT_TRUE(run.err.starts_with(kAccessViolation)) << run.err;
        const std::string listing = run.err.substr(kAccessViolation.size());
        if (verbose) {
            const std::size_t first = listing.find("Image:         ");
            ASSERT_NE(first, std::string::npos) << listing;
            EXPECT_EQ(listing.substr(first, 31), "Image:         (loaded later)\r\n") << listing;
            EXPECT_NE(listing.find("Image:         " + std::string(kHelperImage) + "\r\n", first), std::string::npos)
                << listing;
        } else {
            ASSERT_TRUE(listing.starts_with(kListingHeader)) << listing;
            EXPECT_TRUE(std::regex_match(listing.substr(kListingHeader.size(), 77), later_row)) << listing;
            EXPECT_TRUE(std::regex_match(listing.substr(kListingHeader.size() + 77, 77), kHelperRow)) << listing;
        }
    }
}
#endif

#if defined(_WIN32)
const char* const kLocks[] = {"process-heap", "loader-lock", "exit-lock", "crt-heap"};
#else
const char* const kLocks[] = {"loader-lock", "loader-list-lock"};
#endif

INSTANTIATE_TEST_SUITE_P(Locks, HeldLock, testing::ValuesIn(kLocks),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& ch : name) ch = ch == '-' ? '_' : ch;
                             return name;
                         });

}  // namespace
}  // namespace e2e
