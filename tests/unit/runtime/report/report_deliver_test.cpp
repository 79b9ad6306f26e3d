/*
 * Runs whole reports through deliver_report against a recording io and compares the exact bytes
 * and the order of calls. The code under test asks the io for an area, composes the line, lets the
 * io append a listing, and sends the result to standard error and, if one is set, to a log file.
 * The returned value says how the run goes on. The run state carries over between deliveries and
 * remembers that standard error was redirected, so a test that needs a first report again needs a
 * new state.
 */
#include "runtime/report/report_deliver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

using runtime::EndOfReport;
using runtime::ReportArg;

// Records what a report does, in order; files and standard error are strings.
class FakeIo final : public runtime::ReportIo {
public:
    // One list for calls of different kinds, so a test can check their order, such as a redirect
    // before the first write.
    std::vector<std::string> events;
    std::string standard_error;
    std::map<std::string, std::string> files;
    std::set<std::string> unopenable;
    std::optional<std::string> platform_text = std::string("No space left on device\r\n");
    // Gets the requested size, so a test can refuse just the full area and still grant the smaller
    // one.
    std::function<bool(std::size_t)> refuse_area = [](std::size_t) { return false; };
    std::vector<std::size_t> area_requests;
    // Has bare line feeds, so the CRs in the expected output can only come from the code under
    // test.
    std::string listing = "Image              PC\nmeshconv           0000000000401000\n";
    std::vector<const platform::FaultRecord*> listing_faults;

    std::optional<std::string> error_text(platform::ErrorCode code) override {
        events.push_back("error_text " + std::to_string(code));
        return platform_text;
    }
    void write_standard_error(std::string_view bytes) override {
        events.push_back("stderr " + std::string(bytes));
        standard_error += bytes;
    }
    bool append_to_file(const char* path, std::string_view bytes) override {
        // Recorded before the refusal, so a failed attempt shows in the events while the files
        // stay untouched.
        events.push_back(std::string("append ") + path);
        if (unopenable.count(path)) return false;
        files[path] += bytes;
        return true;
    }
    bool redirect_standard_error(const char* path) override {
        events.push_back(std::string("redirect ") + path);
        return !unopenable.count(path);
    }
    void write_traceback(runtime::TextWriter& report, const platform::FaultRecord* fault, bool) override {
        events.push_back("traceback");
        // Null is recorded too; it marks a report that doesn't come from an exception.
        listing_faults.push_back(fault);
        // The writer takes only what fits, so a long listing is cut here without an error.
        report.append(listing);
    }
    // The rules of a fault's io: no area from the heap, few attempts at the lock.
    bool fault_rules = false;
    bool heap_allowed() const override { return !fault_rules; }
    int lock_attempts() const override { return fault_rules ? 20000 : runtime::ReportSpinLock::kMaxAttempts; }

    runtime::ReportArea allocate(std::size_t size) override {
        // Noted before the refusal, so area_requests also holds sizes that weren't granted.
        area_requests.push_back(size);
        if (refuse_area(size)) return {};
        // The full area has room for the CRs behind its text, as the run's own has.
        const std::size_t bytes = size == runtime::kReportAreaSize ? 2 * size : size;
        return runtime::ReportArea(std::make_unique<char[]>(bytes), bytes);
    }
};

class DeliverReport : public testing::Test {
protected:
    FakeIo io;
    runtime::ReportRunState state;
    runtime::ReportSettings settings;
    runtime::ExceptionContext context;  // created at start-up, not yet released

    EndOfReport deliver(int number, std::vector<ReportArg> args, platform::ErrorCode saved = 0,
                        const runtime::ExceptionContext* ctx = nullptr, bool use_context = true) {
        // A context passed in wins over the fixture's own; use_context = false sends null, which
        // stands for a context already released.
        runtime::ReportRequest request{number, args, saved, use_context ? (ctx ? ctx : &context) : nullptr};
        return runtime::deliver_report(request, settings, io, state);
    }
    static std::vector<ReportArg> unit2() { return {std::int64_t{2}, std::string_view("/w/MESH")}; }
    // Lives as long as the test, for requests built by hand outside deliver(), so their arguments
    // don't hang on a temporary vector.
    const std::vector<ReportArg> unit2_args = unit2();
};

const char kLine38[] = "forrtl: severe (38): error during write, unit 2, file /w/MESH\r\n";
// The text of io.listing with each line feed turned into CR LF; the two have to change together.
const char kListingCrLf[] = "Image              PC\r\nmeshconv           0000000000401000\r\n";

TEST_F(DeliverReport, SevereReportGoesToStandardErrorWithItsListingInCrLfLines) {
    EXPECT_EQ(deliver(38, unit2()), EndOfReport::CloseAndExit);
    EXPECT_EQ(io.standard_error, std::string(kLine38) + kListingCrLf);
    // Once the full area is granted, no smaller one is asked for.
    EXPECT_EQ(io.area_requests, std::vector<std::size_t>{runtime::kReportAreaSize});
    EXPECT_EQ(io.listing_faults, std::vector<const platform::FaultRecord*>{nullptr});
    EXPECT_TRUE(io.files.empty());
}

TEST_F(DeliverReport, PlatformTextLineComesFirstAndStaysOutOfTheLog) {
    settings.log_file = "/logs/diag.log";
    EXPECT_EQ(deliver(38, unit2(), 28), EndOfReport::CloseAndExit);
    EXPECT_EQ(io.standard_error, std::string("forrtl: No space left on device\r\n") + kLine38 + kListingCrLf);
    EXPECT_EQ(io.files["/logs/diag.log"], std::string(kLine38) + kListingCrLf);
}

TEST_F(DeliverReport, WithoutPlatformTextRow504StandsOnALineOfItsOwn) {
    // With no text for the code, the line falls back to the row that prints the number itself,
    // here 123456.
    io.platform_text.reset();
    deliver(30, {std::int64_t{1}, std::string_view("/w/mesh_export.txt")}, 123456);
    EXPECT_TRUE(io.standard_error.starts_with(
        "forrtl: FormatMessage failed for sysmem message number 123456\r\n"
        "forrtl: severe (30): open failure, unit 1, file /w/mesh_export.txt\r\n"))
        << io.standard_error;
}

TEST_F(DeliverReport, DisplayOffKeepsOnlyThePlatformTextLineOnStandardError) {
    settings.display_off = true;
    settings.log_file = "/logs/diag.log";
    EXPECT_EQ(deliver(38, unit2(), 28), EndOfReport::CloseAndExit);
    EXPECT_EQ(io.standard_error, "forrtl: No space left on device\r\n");
    EXPECT_EQ(io.files["/logs/diag.log"], std::string(kLine38) + kListingCrLf);

    // With saved code 0 there is no platform text line either, so nothing at all reaches standard
    // error.
    FakeIo quiet;
    runtime::ReportRequest request{38, unit2_args, 0, &context};
    runtime::deliver_report(request, settings, quiet, state);
    EXPECT_EQ(quiet.standard_error, "");
}

TEST_F(DeliverReport, LogIsAppendedAnewForEveryReportAndSkippedWhenItCannotBeOpened) {
    settings.log_file = "/logs/diag.log";
    io.files["/logs/diag.log"] = "older\r\n";
    deliver(96, {std::string_view("FOR_FMT_TERMINATOR")});
    deliver(200, {std::string_view("control-C")});
    EXPECT_EQ(io.files["/logs/diag.log"],
              std::string("older\r\n") +
                  "forrtl: warning (96): FOR_FMT_TERMINATOR environment variable was ignored:erroneous syntax\r\n" +
                  "forrtl: error (200): program aborting due to control-C event\r\n" + kListingCrLf);
    // One append per report: the line and the listing of report 200 arrive in the same call.
    EXPECT_EQ(std::count(io.events.begin(), io.events.end(), "append /logs/diag.log"), 2);

    FakeIo refused;
    refused.unopenable.insert("/logs/diag.log");
    runtime::ReportRequest request{38, unit2_args, 0, &context};
    // A log that can't be opened changes neither the outcome nor what standard error gets.
    EXPECT_EQ(runtime::deliver_report(request, settings, refused, state), EndOfReport::CloseAndExit);
    EXPECT_EQ(refused.standard_error, std::string(kLine38) + kListingCrLf);
}

TEST_F(DeliverReport, StandardErrorIsRedirectedOnceBeforeAnythingIsWritten) {
    settings.standard_error_file = "/logs/fort0.txt";
    deliver(38, unit2(), 28);
    deliver(39, {std::int64_t{1}, std::string_view("/w/x")}, 5);
    deliver(96, {std::string_view("FOR_FMT_TERMINATOR")});
    ASSERT_GE(io.events.size(), 2u);
    // The text for the code is looked up first, which writes nothing; the redirect comes next,
    // ahead of the platform text line.
    EXPECT_EQ(io.events[0], "error_text 28");
    EXPECT_EQ(io.events[1], "redirect /logs/fort0.txt");
    EXPECT_EQ(std::count(io.events.begin(), io.events.end(), "redirect /logs/fort0.txt"), 1);

    // Without a platform-text line the redirection still precedes the report.
    FakeIo plain;
    // Needed because state already counts the redirection as done, and plain would then see no
    // redirect at all.
    runtime::ReportRunState fresh;
    runtime::ReportRequest request{29, unit2_args, 0, &context};
    runtime::deliver_report(request, settings, plain, fresh);
    ASSERT_FALSE(plain.events.empty());
    auto redirect = std::find(plain.events.begin(), plain.events.end(), "redirect /logs/fort0.txt");
    auto first_write = std::find_if(plain.events.begin(), plain.events.end(),
                                    [](const std::string& e) { return e.starts_with("stderr "); });
    // A missing redirect would be end(), which comes before nothing, so the check fails in that
    // case too.
    EXPECT_LT(redirect, first_write);
}

TEST_F(DeliverReport, ListingIsLeftOutWhenDisabledReleasedOrNotSevereEnough) {
    settings.no_traceback = true;
    deliver(38, unit2());
    // Switched back so that each of the three reports lacks just one condition: first the setting,
    // then the context, then the severity.
    settings.no_traceback = false;
    deliver(38, unit2(), 0, nullptr, /*use_context=*/false);
    deliver(96, {std::string_view("FOR_FMT_TERMINATOR")});
    EXPECT_EQ(std::count(io.events.begin(), io.events.end(), "traceback"), 0);
    EXPECT_EQ(io.standard_error,
              std::string(kLine38) + kLine38 +
                  "forrtl: warning (96): FOR_FMT_TERMINATOR environment variable was ignored:erroneous syntax\r\n");
}

TEST_F(DeliverReport, WithoutTheFullAreaTheReportFitsAnExactAreaWithoutListing) {
    io.refuse_area = [](std::size_t size) { return size == runtime::kReportAreaSize; };
    EXPECT_EQ(deliver(38, unit2()), EndOfReport::CloseAndExit);
    EXPECT_EQ(io.standard_error, kLine38);
    // The line is 63 bytes with its CR LF and 61 without, so the second request is for 61 + 21 =
    // 82 bytes.
    const std::size_t line_without_end = std::string_view(kLine38).size() - 2;
    EXPECT_EQ(io.area_requests, (std::vector<std::size_t>{runtime::kReportAreaSize, line_without_end + 21}));
}

TEST_F(DeliverReport, WithNoAreaAtAllANoticeStandsInForTheReport) {
    io.refuse_area = [](std::size_t) { return true; };
    settings.log_file = "/logs/diag.log";
    settings.standard_error_file = "/logs/fort0.txt";
    EXPECT_EQ(deliver(38, unit2()), EndOfReport::CloseAndExit);
    EXPECT_EQ(io.standard_error, "forrtl: not enough memory to compose report 38\r\n");
    // The notice goes to standard error alone; the log gets no entry although one is set.
    EXPECT_TRUE(io.files.empty());
    EXPECT_EQ(std::count(io.events.begin(), io.events.end(), "redirect /logs/fort0.txt"), 1);

    // The severity still decides what follows.
    FakeIo again;
    again.refuse_area = [](std::size_t) { return true; };
    const ReportArg name[] = {std::string_view("FOR_FMT_TERMINATOR")};
    runtime::ReportRequest request{96, name, 0, &context};
    // Report 96 is a warning, so the run goes on although its text was lost.
    EXPECT_EQ(runtime::deliver_report(request, settings, again, state), EndOfReport::Return);
}

TEST_F(DeliverReport, WithoutTheHeapOnlyTheStaticAreaIsAskedFor) {
    // The heap may be what faulted: without the full area the notice stands in at once.
    io.fault_rules = true;
    io.refuse_area = [](std::size_t size) { return size == runtime::kReportAreaSize; };
    settings.standard_error_file = "/logs/fort0.txt";
    runtime::ReportRequest request{157, {}, 0, &context};
    EXPECT_EQ(runtime::deliver_report(request, settings, io, state), EndOfReport::CloseAndExit);
    // The fake would have granted the exact size, so the single request shows that heap_allowed()
    // being false stops the second try.
    EXPECT_EQ(io.area_requests, std::vector<std::size_t>{runtime::kReportAreaSize});
    EXPECT_EQ(io.standard_error, "forrtl: not enough memory to compose report 157\r\n");
    // Through the io the report was given, once.
    EXPECT_EQ(std::count(io.events.begin(), io.events.end(), "redirect /logs/fort0.txt"), 1);

    // With the area, the report is the whole one, and its copy goes to the log through the
    // same io.
    FakeIo whole;
    whole.fault_rules = true;
    settings.log_file = "/logs/diag.log";
    EXPECT_EQ(runtime::deliver_report(request, settings, whole, state), EndOfReport::CloseAndExit);
    const std::string report = "forrtl: severe (157): Program Exception - access violation\r\n" + std::string(kListingCrLf);
    EXPECT_EQ(whole.standard_error, report);
    EXPECT_EQ(whole.files["/logs/diag.log"], report);
    EXPECT_EQ(std::count(whole.events.begin(), whole.events.end(), "append /logs/diag.log"), 1);
    EXPECT_EQ(whole.area_requests, std::vector<std::size_t>{runtime::kReportAreaSize});
}

TEST_F(DeliverReport, ExceptionReportsListFromTheFaultAndMayGoOnToADebugger) {
    // The context below only points at this record, so it has to outlive both deliveries.
    platform::FaultRecord fault{0xC0000005u, 0x401000, nullptr};
    runtime::ExceptionContext exception;
    exception.fault = &fault;
    EXPECT_EQ(deliver(157, {}, 0, &exception), EndOfReport::CloseAndExit);
    exception.hand_on_to_debugger = true;
    // With the context's mark and an attached debugger together, even a severe report returns to
    // its caller instead of ending the run.
    settings.debugger_flag = settings.debugger_attached = true;
    EXPECT_EQ(deliver(157, {}, 0, &exception), EndOfReport::Return);
    EXPECT_EQ(io.listing_faults, (std::vector<const platform::FaultRecord*>{&fault, &fault}));
    EXPECT_EQ(io.standard_error.substr(0, 61), "forrtl: severe (157): Program Exception - access violation\r\nI");
}

TEST_F(DeliverReport, StackOverflowReportHasCrLfLineEndsOnItsDirectWrites) {
    settings.log_file = "/logs/diag.log";
    deliver(170, {});
    const std::string expected = "forrtl: severe (170): Program Exception - stack overflow\r\n"
                                 "Image              PC\r\nmeshconv           0000000000401000\r\n";
    EXPECT_EQ(io.standard_error, expected);
    EXPECT_EQ(io.files["/logs/diag.log"], expected);
}

TEST_F(DeliverReport, ListingThatFillsTheAreaIsCutAtItsEnd) {
    // The part that fits holds no line feed, so no CRs are added to it and the output ends exactly
    // at the limit.
    io.listing = std::string(20000, 'x') + "\n";
    deliver(38, unit2());
    // The limit counts the report line as well; the listing gets what is left after its 63 bytes.
    EXPECT_EQ(io.standard_error.size(), runtime::kReportAreaSize);
    EXPECT_TRUE(io.standard_error.starts_with(kLine38));
}

}  // namespace
