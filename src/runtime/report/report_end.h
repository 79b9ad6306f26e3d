// What follows a report: the decision taken from its severity and the settings, and the thin
// part that carries it out on the process.
#pragma once

#include "runtime/report/message_catalogue.h"
#include "runtime/report/report_settings.h"

namespace runtime {

enum class EndOfReport {
    Return,            // the caller goes on
    TrapThenReturn,    // a breakpoint trap for the attached debugger, then the caller goes on
    CloseAndExit,      // close the units, end the process with the report number
    CloseTrapAndExit,  // close the units, trap for the attached debugger, then end with the number
    CloseAndAbort,     // close the units, end through abnormal termination
};

// How the report belongs to a program exception.
struct ExceptionLink {
    bool belongs = false;    // the report is that of a program exception
    bool goes_to_debugger = false;  // the exception goes on to a debugger after its report
};

// The breakpoint trap is raised only when a debugger is really attached: the variables that
// pretend one is there must never let a severe failure end as if it had succeeded (without
// a debugger the trap would end the process with no failure status at all on some
// platforms); a severe failure always ends with its number.
EndOfReport end_of_report(Severity severity, const ReportSettings& settings, ExceptionLink exception);

// The operations that end or interrupt the process.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    virtual void close_all_units() = 0;  // releases the exception context as it begins
    virtual void breakpoint_trap() = 0;
    [[noreturn]] virtual void abnormal_termination() = 0;
    [[noreturn]] virtual void exit_process(int status) = 0;
};

// The platform's own. The units stand above the reports (they report their own failures), so
// there are none to close here; the run's control closes them (runtime/fault_path). A closing
// must claim the end of the run and release the exception context as it begins.
class PlatformProcessControl : public ProcessControl {
public:
    void close_all_units() override {}
    void breakpoint_trap() override;
    [[noreturn]] void abnormal_termination() override;
    [[noreturn]] void exit_process(int status) override;
};

// Carries out `end` for report `number`; returns only for Return and TrapThenReturn.
void act_on(EndOfReport end, int number, ProcessControl& process);

}  // namespace runtime
