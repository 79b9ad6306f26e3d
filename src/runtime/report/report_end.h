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

// The closing of the units that a severe report carries out. The units stand above the
// reports (they report their own failures), so the run installs the closing as it starts;
// until then there is no unit to close. Both must claim the end of the run and release the
// exception context as they begin.
struct UnitClosing {
    void (*close)() = nullptr;              // may wait for the units' locks
    void (*close_after_fault)() = nullptr;  // while a fault is handled: no lock waited for, no heap
};
void install_unit_closing(UnitClosing closing);

// The operations that end or interrupt the process.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    virtual void close_all_units() = 0;  // releases the exception context as it begins
    virtual void breakpoint_trap() = 0;
    [[noreturn]] virtual void abnormal_termination() = 0;
    [[noreturn]] virtual void exit_process(int status) = 0;
};

// The run environment's own: the installed closing of the units and the platform.
ProcessControl& platform_process_control();

// The same for a report made while a processor fault is handled: the units are closed without
// waiting for a lock or touching the heap, and the process ends without exit routines.
ProcessControl& fault_process_control();

// Carries out `end` for report `number`; returns only for Return and TrapThenReturn.
void act_on(EndOfReport end, int number, ProcessControl& process);

}  // namespace runtime
