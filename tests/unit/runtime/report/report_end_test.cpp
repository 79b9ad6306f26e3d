/*
 * Covers how a finished report decides whether the run goes on, in two steps. First end_of_report
 * turns a severity, the settings and the link to an exception into one outcome, tested as a plain
 * table. Then act_on carries an outcome out through a ProcessControl, tested in child processes
 * because the severe outcomes really end the process. The child's marks on standard error show
 * which steps ran and in what order.
 */
#include "runtime/report/report_end.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/process.h"

namespace {

using runtime::EndOfReport;
using runtime::Severity;

runtime::ReportSettings settings_with(bool attached, bool flag, bool dump) {
    runtime::ReportSettings s;
    s.debugger_attached = attached;
    // An attached debugger implies the flag, so rows below with attached true and flag false still
    // run with both set.
    s.debugger_flag = flag || attached;
    s.dump_on_severe = dump;
    return s;
}

TEST(EndOfReport, FollowsTheSeverityTheDebuggerAndTheDumpFlags) {
    struct Case {
        Severity severity;
        bool attached, flag, dump;
        runtime::ExceptionLink exception;
        EndOfReport expected;
    };
    const runtime::ExceptionLink none{};
    const runtime::ExceptionLink exception{true, false};
    const runtime::ExceptionLink to_debugger{true, true};
    // For an error, an exception suppresses the trap; for a severe report, one handed on to a
    // debugger turns the exit into a return. With a debugger attached and no exception, a severe
    // report traps before exiting whether or not dumping is on.
    const Case cases[] = {
        {Severity::Severe, false, false, false, none, EndOfReport::CloseAndExit},
        {Severity::Severe, false, false, true, none, EndOfReport::CloseAndAbort},
        {Severity::Severe, true, false, false, none, EndOfReport::CloseTrapAndExit},
        {Severity::Severe, true, false, true, none, EndOfReport::CloseTrapAndExit},
        // The variables alone never raise the trap, and the debugger flag outranks the dump flags.
        {Severity::Severe, false, true, false, none, EndOfReport::CloseAndExit},
        {Severity::Severe, false, true, true, none, EndOfReport::CloseAndExit},
        {Severity::Severe, false, false, false, exception, EndOfReport::CloseAndExit},
        {Severity::Severe, true, false, false, to_debugger, EndOfReport::Return},
        {Severity::Error, false, false, false, none, EndOfReport::Return},
        {Severity::Error, false, false, true, none, EndOfReport::Return},
        {Severity::Error, true, false, false, none, EndOfReport::TrapThenReturn},
        {Severity::Error, false, true, false, none, EndOfReport::Return},
        {Severity::Error, true, false, false, exception, EndOfReport::Return},
        {Severity::Warning, true, true, true, none, EndOfReport::Return},
        {Severity::Info, true, true, true, none, EndOfReport::Return},
        {Severity::Plain, false, false, true, none, EndOfReport::Return},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(runtime::end_of_report(c.severity, settings_with(c.attached, c.flag, c.dump), c.exception), c.expected)
            << "case " << i;
    }
}

// The real exit paths, with the closing of the units stood in for by a mark on standard error.
class MarkingProcess final : public runtime::ProcessControl {
public:
    void close_all_units() override { platform::write_standard_error("units closed\n"); }
    void breakpoint_trap() override { platform::write_standard_error("trap\n"); }
    [[noreturn]] void abnormal_termination() override { platform::abnormal_termination(); }
    [[noreturn]] void exit_process(int status) override { platform::exit_process(status); }
};

TEST(ActOnReport, SevereReportsCloseTheUnitsThenEndTheProcess) {
    // This style starts the test binary again for each death test instead of only forking, so the
    // child runs the test from its beginning.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MarkingProcess process;
    // The exit status is the report number, and the pattern is anchored at both ends, so a stray
    // trap mark would fail.
    EXPECT_EXIT(runtime::act_on(EndOfReport::CloseAndExit, 38, process), testing::ExitedWithCode(38), "^units closed\n$");
    EXPECT_EXIT(runtime::act_on(EndOfReport::CloseTrapAndExit, 29, process), testing::ExitedWithCode(29),
                "^units closed\ntrap\n$");
#ifdef _WIN32
    const auto aborted = testing::ExitedWithCode(3);  // abnormal termination on Windows
#else
    const auto aborted = testing::KilledBySignal(SIGABRT);
#endif
    // No $ at the end, so output after the mark is accepted when the process aborts.
    EXPECT_EXIT(runtime::act_on(EndOfReport::CloseAndAbort, 29, process), aborted, "^units closed\n");
}

TEST(ActOnReport, LowerSeveritiesReturnToTheCaller) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MarkingProcess process;
    // Status 0 comes only from the last statement, so it proves that both calls returned. Return
    // leaves no mark, TrapThenReturn leaves the trap, and neither closes the units.
    EXPECT_EXIT(
        {
            runtime::act_on(EndOfReport::Return, 96, process);
            runtime::act_on(EndOfReport::TrapThenReturn, 200, process);
            platform::write_standard_error("returned\n");
            platform::exit_process(0);
        },
        testing::ExitedWithCode(0), "^trap\nreturned\n$");
}

}  // namespace
